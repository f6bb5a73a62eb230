/*
 * Serves the adapter's port accesses, deriving retrace status from a read counter, not from time.
 */
#include "board/cga.h"

namespace pc {

uint8_t ColourAdapter::in(uint16_t port) {
    if (port == kStatus) {
        ++status_reads_;
        // Successive reads after a reset give 0x01, 0x08, 0x09, 0x00, then repeat.
        uint8_t v = 0;
        if (status_reads_ & 1) v |= kStatusDisplayEnable;
        if (status_reads_ & 2) v |= kStatusVerticalRetrace;
        return v;
    }
    if (port == kModeControl) return mode_control_;
    return 0xFF;
}

void ColourAdapter::out(uint16_t port, uint8_t value) {
    if (port != kModeControl) return;
    mode_control_ = value;
    ++mode_writes_;
}

} // namespace pc
