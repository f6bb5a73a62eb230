// The test machine and its scripted lines (pc/test_machine.h).
#include "pc/test_machine.h"

#include "board/uart16550.h"

#include <memory>
#include <utility>

namespace pc {

void MemoryLine::feed(const std::string& bytes) {
    // The buffer is emptied only once all of it has been read, so unread bytes keep their place
    // ahead of the new ones.
    if (head_ == in_.size()) {
        in_.clear();
        head_ = 0;
    }
    in_ += bytes;
    changed();
}

int MemoryLine::read() {
    if (head_ == in_.size()) return -1;
    // The cast makes byte 0xFF come back as 255, not as the -1 that means nothing is waiting.
    return uint8_t(in_[head_++]);
}

MemoryLine& attach_memory_line(Machine& m, int index) {
    MemoryLine& line = m.own<MemoryLine>();
    m.add_poller(&line);
    m.uart(index).attach_line(&line);
    return line;
}

Machine& install_test_machine(MachineConfig cfg) {
    install(std::make_unique<Machine>(std::move(cfg)));
    for (int i = 0; i < 4; ++i) attach_memory_line(machine(), i);
    return machine();
}

} // namespace pc
