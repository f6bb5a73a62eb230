// The colour graphics adapter's two registers that a text-mode program
// touches, as its manual names them:
//
//   3D8h  mode control register (write; the BIOS keeps a copy at 0040:0065)
//   3DAh  status register (read): bit 0 display enable (the horizontal
//         retrace), bit 3 vertical retrace
//
// The retrace bits cycle on every read of the status register, so a program
// that waits for a retrace edge before it writes video memory (the snow-free
// write paths) always sees one within a few reads. The text memory itself is
// the machine's (B800:0000).
#pragma once

#include "board/machine.h"

#include <cstdint>

namespace pc {

class ColourAdapter : public IoDevice {
  public:
    static constexpr uint16_t kModeControl = 0x3D8, kStatus = 0x3DA;
    static constexpr uint8_t kStatusDisplayEnable = 0x01, kStatusVerticalRetrace = 0x08;
    // Mode control as the BIOS leaves it in 80x25 colour text: 80 columns,
    // video on, blink.
    static constexpr uint8_t kModeControlAtStart = 0x29;

    ColourAdapter() { reset(); }
    void reset() {
        mode_control_ = kModeControlAtStart;
        mode_writes_ = 0;
        status_reads_ = 0;
    }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // State, for tests.
    uint8_t mode_control() const { return mode_control_; }
    int mode_writes() const { return mode_writes_; }

  private:
    uint8_t mode_control_ = kModeControlAtStart;
    int mode_writes_ = 0;
    unsigned status_reads_ = 0;
};

} // namespace pc
