// The machine for the sysop's tools (rtcheck, rtreport, tribbs_list,
// tribbs_fixture): programs of their own beside the door that read and write
// its files with the door's own code. Their main builds the machine with
// install_tool_machine and takes what the door's code writes on the local
// console with a ConsoleCapture; the door itself starts through dos_main
// (pc/entry.h) instead.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Builds and installs the tools' machine: the host clock, no serial line, no
// sysop's terminal (console text goes to video memory only, unless a
// ConsoleCapture takes it).
void install_tool_machine();

// While one lives, each character the DOS console writes (dos::printf,
// dos::putch; a line feed comes as CR LF) is also given to `sink`. The
// console's copy that was there before is put back at its end.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(std::function<void(uint8_t)> sink);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  private:
    std::function<void(uint8_t)> previous_;
};

} // namespace pc
