// The operating system's random source of the DOS C runtime, with a test
// hook that replaces it.
#include "pc/crt.h"

#include <cerrno>
#include <sys/random.h>

namespace dos {

namespace {

RandomSource& stand_in() {
    static RandomSource source;
    return source;
}

} // namespace

int getrandom(void* buf, size_t size) {
    if (stand_in()) return stand_in()(buf, size) ? 0 : -1;
    auto* out = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t r = ::getrandom(out + done, size - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += size_t(r);
    }
    return 0;
}

void set_random_source(RandomSource source) {
    stand_in() = std::move(source);
}

} // namespace dos
