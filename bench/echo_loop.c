/* The key echo baseline: a C loop that sleeps in poll() on descriptor 3 (the
 * caller's line, as the door has it) and writes back each byte it reads,
 * until the caller hangs up. */
#include <poll.h>
#include <unistd.h>

int main(void) {
    char buf[256];
    struct pollfd p = {3, POLLIN, 0};
    for (;;) {
        if (poll(&p, 1, -1) < 0) return 1;
        ssize_t n = read(3, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(3, buf, (size_t)n) != n) return 1;
    }
}
