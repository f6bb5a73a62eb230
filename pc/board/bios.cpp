// The BIOS and DOS services of the stand-in PC: video (INT 10h), keyboard
// (INT 16h), the DOS version and set-date probes and conventional memory
// (INT 21h), the multiplex interrupt (INT 2Fh), DESQview's INT 15h calls, and
// the default hardware interrupt routines.
#include "board/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace pc {

namespace {

// A pass of the wait for a key: a key or a hang-up of the terminal ends it
// sooner.
constexpr int64_t kKeyWaitUs = 1000000;

void set_zf(REGS& r, bool on) {
    if (on)
        r.x.flags |= FLAG_ZERO;
    else
        r.x.flags &= uint16_t(~FLAG_ZERO);
}

void clear_text_screen(Machine& m) {
    uint8_t* p = m.mem(uint32_t(m.video().segment()) << 4);
    for (int i = 0; i < 2000; ++i) {
        p[2 * i] = ' ';
        p[2 * i + 1] = 7;
    }
}

// INT 10h.
void video_service(Machine& m, REGS& r) {
    VideoState& v = m.video();
    switch (r.h.ah) {
    case 0x00: // set mode
        v.mode = r.h.al & 0x7F;
        v.cursor_row = v.cursor_col = 0;
        if (!(r.h.al & 0x80)) clear_text_screen(m);
        *m.mem(0x449) = v.mode;
        break;
    case 0x01: // cursor shape
        v.cursor_start = r.h.ch;
        v.cursor_end = r.h.cl;
        break;
    case 0x02: // cursor position
        if (r.h.bh == 0) {
            v.cursor_row = r.h.dh;
            v.cursor_col = r.h.dl;
        }
        break;
    case 0x03: // cursor position and shape
        r.h.dh = v.cursor_row;
        r.h.dl = v.cursor_col;
        r.h.ch = v.cursor_start;
        r.h.cl = v.cursor_end;
        break;
    case 0x05: // display page
        v.page = r.h.al;
        break;
    case 0x0E: { // teletype output on the whole 25-row screen
        uint8_t* scr = m.mem(uint32_t(v.segment()) << 4);
        uint8_t ch = r.h.al;
        auto scroll = [&] {
            std::memmove(scr, scr + 160, 24 * 160);
            for (int c = 0; c < 80; ++c) {
                scr[24 * 160 + 2 * c] = ' ';
                scr[24 * 160 + 2 * c + 1] = 7;
            }
        };
        if (ch == 7) {
            if (m.beep) m.beep();
        } else if (ch == 8) {
            if (v.cursor_col > 0) --v.cursor_col;
        } else if (ch == 10) {
            if (v.cursor_row >= 24)
                scroll();
            else
                ++v.cursor_row;
        } else if (ch == 13) {
            v.cursor_col = 0;
        } else {
            scr[v.cursor_row * 160 + v.cursor_col * 2] = ch;
            if (++v.cursor_col >= 80) {
                v.cursor_col = 0;
                if (v.cursor_row >= 24)
                    scroll();
                else
                    ++v.cursor_row;
            }
        }
        break;
    }
    case 0x0F: // current mode
        r.h.al = v.mode;
        r.h.ah = 80;
        r.h.bh = v.page;
        break;
    case 0x12: // EGA/VGA information
        if (r.h.bl == 0x10 && v.adapter == Adapter::VGA) {
            r.h.bh = v.mode == 7 ? 1 : 0;
            r.h.bl = 3; // 256 KiB
            r.h.ch = 0;
            r.h.cl = 9;
        }
        break;
    default: break;
    }
}

// INT 16h.
void keyboard_service(Machine& m, REGS& r) {
    switch (r.h.ah) {
    case 0x00:
    case 0x10:
        while (m.keys().empty()) {
            // A read for a key that can never come (the sysop's terminal is
            // gone) would hold the program for ever: it ends as a call does
            // whose line has dropped.
            if (m.console_lost) std::exit(0);
            // The host asked the program to end: no key, so that the
            // program can see the signal and end as it ends a call.
            if (m.end_signal && m.end_signal()) {
                r.x.ax = 0;
                return;
            }
            m.wait_event_us(kKeyWaitUs);
        }
        r.x.ax = m.keys().pop();
        break;
    case 0x01:
    case 0x11:
        if (m.keys().empty()) {
            set_zf(r, true);
        } else {
            set_zf(r, false);
            r.x.ax = m.keys().front();
        }
        break;
    case 0x02: r.h.al = 0; break;
    default: break;
    }
}

// The conventional memory DOS gives the program: paragraphs (16 bytes)
// from segment kFirst up to the video memory at A000, handed out first fit.
class DosMemory : public Machine::Owned {
  public:
    static constexpr uint32_t kFirst = 0x1000, kEnd = 0xA000;

    // The segment of a new block of `paras` paragraphs; 0 when none is free,
    // with `largest` the most that could be had.
    uint16_t allocate(uint16_t paras, uint16_t& largest) {
        largest = 0;
        uint32_t at = kFirst;
        for (auto it = blocks_.begin();; ++it) {
            uint32_t end = it == blocks_.end() ? kEnd : it->first;
            if (paras > 0 && end - at >= paras) {
                blocks_[uint16_t(at)] = paras;
                return uint16_t(at);
            }
            largest = std::max(largest, uint16_t(end - at));
            if (it == blocks_.end()) return 0;
            at = uint32_t(it->first) + it->second;
        }
    }
    bool release(uint16_t segment) { return blocks_.erase(segment) == 1; }

  private:
    std::map<uint16_t, uint16_t> blocks_; // segment -> paragraphs
};

// INT 21h: only the calls the system makes (its probes, and memory for the
// FOSSIL path's block writes).
void dos_service(Machine& m, DosMemory& memory, REGS& r) {
    Probes& p = m.probes();
    switch (r.h.ah) {
    case 0x48: { // allocate BX paragraphs: AX their segment
        uint16_t largest = 0;
        if (uint16_t seg = memory.allocate(r.x.bx, largest)) {
            r.x.ax = seg;
        } else {
            r.x.ax = 8; // not enough memory
            r.x.bx = largest;
            r.x.cflag = 1;
        }
        break;
    }
    case 0x49: // free the block at ES
        if (!memory.release(m.segments().es)) {
            r.x.ax = 9; // not a block
            r.x.cflag = 1;
        }
        break;
    case 0x30: // version
        r.h.al = p.dos_major;
        r.h.ah = p.dos_minor;
        r.x.bx = 0;
        r.x.cx = 0;
        break;
    case 0x2B: // set date; DESQview answers its own probe
        if (r.h.al == 0x01 && r.x.cx == 0x4445 && r.x.dx == 0x5351 && p.desqview) {
            r.h.al = 0x02;
            r.h.ah = 0x00;
        } else {
            r.h.al = 0xFF; // invalid date
        }
        break;
    default: r.x.cflag = 1; break;
    }
}

// INT 2Fh.
void multiplex_service(Machine& m, REGS& r) {
    Probes& p = m.probes();
    switch (r.x.ax) {
    case 0x1000: // file sharing installed?
        if (p.share_probe) {
            p.share_installed = p.share_probe();
            p.share_probe = nullptr;
        }
        r.h.al = p.share_installed ? 0xFF : 0x00;
        break;
    case 0x1600: // Windows enhanced mode?
        r.h.al = p.windows_1600_al;
        break;
    case 0x1680: // release the time slice
        ++p.multiplex_1680_releases;
        m.wait_us(10000);
        r.h.al = 0x00;
        break;
    default: break;
    }
}

// INT 15h: DESQview's stack switch and time-slice release.
void system_service(Machine& m, REGS& r) {
    Probes& p = m.probes();
    if (r.x.ax == 0x1000 && p.desqview) {
        ++p.desqview_releases;
        m.wait_us(10000);
    }
}

} // namespace

void Machine::install_bios() {
    Machine& m = *this;
    set_vector(0x10, add_service([&m](REGS& r) { video_service(m, r); }));
    set_vector(0x16, add_service([&m](REGS& r) { keyboard_service(m, r); }));
    DosMemory& memory = own<DosMemory>();
    set_vector(0x21, add_service([&m, &memory](REGS& r) { dos_service(m, memory, r); }));
    set_vector(0x2F, add_service([&m](REGS& r) { multiplex_service(m, r); }));
    set_vector(0x15, add_service([&m](REGS& r) { system_service(m, r); }));
    // INT 14h: the BIOS serial service, which the system never calls; no
    // FOSSIL signature at its entry.
    set_vector(0x14, add_service([](REGS&) {}));
    // Default hardware interrupt routines: end of interrupt and return.
    FarAddr master_eoi = add_service([&m](REGS&) { m.out(0x20, 0x20); });
    FarAddr slave_eoi = add_service([&m](REGS&) {
        m.out(0xA0, 0x20);
        m.out(0x20, 0x20);
    });
    for (int v = 0x08; v <= 0x0F; ++v)
        if (v != 0x08 && v != 0x09) set_vector(v, master_eoi);
    for (int v = 0x70; v <= 0x77; ++v) set_vector(v, slave_eoi);

    // BIOS data area: video mode, columns, CRT mode-control copy.
    *mem(0x449) = video_.mode;
    *mem(0x44A) = 80;
    *mem(0x465) = 0x29;
    clear_text_screen(m);
    update_bda();
}

} // namespace pc
