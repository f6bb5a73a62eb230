// The tools' machine (pc/tool.h).
#include "pc/tool.h"

#include "board/machine.h"

#include <memory>
#include <utility>

namespace pc {

void install_tool_machine() {
    install(std::make_unique<Machine>(MachineConfig{}, std::make_unique<HostClock>()));
}

// Nested captures must end in reverse order, since each puts back the echo it found.
ConsoleCapture::ConsoleCapture(std::function<void(uint8_t)> sink)
    : previous_(std::move(machine().console_echo)) {
    machine().console_echo = std::move(sink);
}

ConsoleCapture::~ConsoleCapture() {
    // With no machine installed any more, the saved echo is simply dropped.
    if (Machine* m = installed_machine()) m->console_echo = std::move(previous_);
}

} // namespace pc
