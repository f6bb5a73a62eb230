#include "board/fossil.h"

#include "board/uart16550.h"

#include <algorithm>

namespace pc {

namespace {
// The driver's own waits (transmit with the buffer full, receive with none
// waiting) block until the line moves; this bounds each pass.
constexpr int64_t kWaitUs = 1000000;
} // namespace

FossilDriver::FossilDriver(Machine& m, std::array<Line*, 4> lines) : m_(m) {
    for (size_t i = 0; i < 4; ++i) ports_[i].line = lines[i];
    // A short jump over the signature word and the highest function number.
    const std::vector<uint8_t> stub = {0xEB, 0x07, 0x90, 0x90,        0x90,
                                       0x90, 0x54, 0x19, kMaxFunction};
    // The transmit without waiting, called once a byte, goes straight to
    // its port.
    m.set_vector(0x14, m.add_service(
                           [this](REGS& r) {
                               if (r.h.ah == 0x0B && !record && r.x.dx < 4 && ports_[r.x.dx].line)
                                   r.x.ax = ports_[r.x.dx].send(r.h.al);
                               else
                                   call(r);
                           },
                           stub));
}

bool FossilDriver::Port::held() const {
    return ((flow & 0x01) && xoff) || ((flow & 0x02) && !line->modem().cts);
}

void FossilDriver::Port::push_out() {
    while (!tx.empty() && !held() && line->room()) {
        line->write(tx.front());
        tx.pop_front();
    }
}

uint16_t FossilDriver::Port::send(uint8_t b) {
    if (!active) return 0;
    push_out();
    if (tx.empty() && !held() && line->room()) {
        line->write(b);
        return 1;
    }
    if (tx.size() >= kBufferSize) return 0;
    tx.push_back(b);
    return 1;
}

size_t FossilDriver::Port::send_block(const uint8_t* s, size_t n) {
    if (!active) return 0;
    size_t taken = 0;
    while (taken < n) {
        push_out();
        if (tx.empty() && !held() && line->room()) {
            // Straight to the line while it has room, up to anything that
            // changes it (an XOFF, a modem line).
            if (size_t k = line->write_run(s + taken, n - taken)) {
                taken += k;
                continue;
            }
        }
        if (tx.size() >= kBufferSize) break;
        tx.push_back(s[taken++]);
    }
    return taken;
}

void FossilDriver::Port::line_changed() {
    while (rx.size() < kBufferSize && line->available()) {
        uint8_t b = uint8_t(line->read());
        if ((flow & 0x01) && b == 0x13)
            xoff = true;
        else if ((flow & 0x01) && b == 0x11)
            xoff = false;
        else
            rx.push_back(b);
    }
    push_out();
}

uint16_t FossilDriver::Port::status() const {
    uint8_t ah = 0, al = 0x08;
    if (!rx.empty()) ah |= 0x01;
    if (tx.size() < kBufferSize) ah |= 0x20;
    if (tx.empty()) ah |= 0x40;
    if (line->modem().dcd) al |= 0x80;
    return uint16_t(ah << 8 | al);
}

void FossilDriver::call(REGS& r) {
    if (record) calls.push_back(Call{r.h.ah, r.h.al, r.x.bx, r.x.dx});
    if (r.x.dx >= 4 || !ports_[r.x.dx].line) {
        r.x.ax = 0; // no such port
        return;
    }
    Port& p = ports_[r.x.dx];
    Line& line = *p.line;
    switch (r.h.ah) {
    case 0x00: { // rate and format
        static constexpr uint16_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
        uint8_t al = r.h.al;
        uint8_t parity = (al >> 3) & 3; // 01 odd, 11 even, else none
        uint8_t lcr = uint8_t((al & 0x07) | (parity == 1 ? 0x08 : parity == 3 ? 0x18 : 0));
        line.set_format(uint16_t(115200 / kRates[al >> 5]), lcr);
        r.x.ax = p.status();
        break;
    }
    case 0x01: // transmit, waiting for room
        if (!p.active) {
            r.x.ax = p.status();
            break;
        }
        p.push_out();
        while (p.tx.size() >= kBufferSize && line.modem().dcd) {
            m_.wait_event_us(kWaitUs);
            p.push_out();
        }
        if (p.tx.size() < kBufferSize) {
            if (p.tx.empty() && !p.held() && line.room())
                line.write(r.h.al);
            else
                p.tx.push_back(r.h.al);
        } // else carrier is gone with the buffer full: the byte is dropped
        r.x.ax = p.status();
        break;
    case 0x09: // purge the output buffer
        p.tx.clear();
        break;
    case 0x0B: // transmit without waiting: AX 1 when the byte was taken
        r.x.ax = p.send(r.h.al);
        break;
    case 0x02: // receive, waiting for a byte
        if (p.active) p.line_changed();
        while (p.active && p.rx.empty() && line.modem().dcd) m_.wait_event_us(kWaitUs);
        if (!p.active || p.rx.empty()) {
            r.x.ax = 0x8000; // carrier lost with nothing received
            break;
        }
        r.h.al = p.rx.front();
        r.h.ah = 0;
        p.rx.pop_front();
        break;
    case 0x03: // status
        if (p.active) p.line_changed();
        r.x.ax = p.status();
        break;
    case 0x04: // initialise
        if (!p.active) {
            p.active = true;
            p.xoff = false;
            line.activate();
            line.attach(&p);
        }
        line.set_control(true, true);
        r.x.ax = 0x1954;
        r.h.bl = kMaxFunction;
        r.h.bh = 5;
        break;
    case 0x05: // deinitialise: the line goes back to the UART
        if (p.active) {
            p.push_out();
            p.tx.clear();
            p.rx.clear();
            p.active = false;
            m_.uart(int(r.x.dx)).attach_line(&line);
        }
        break;
    case 0x19: { // write block: CX bytes from ES:DI
        uint32_t at = FarAddr{m_.segments().es, r.x.di}.linear();
        size_t n = std::min<size_t>(r.x.cx, Machine::kMemorySize - at);
        r.x.ax = uint16_t(p.send_block(m_.mem(at), n));
        break;
    }
    case 0x0F: // flow control
        p.flow = r.h.al;
        if (p.active) p.push_out();
        break;
    default: break;
    }
}

FossilDriver& install_fossil(Machine& m) {
    std::array<Line*, 4> lines{};
    for (int i = 0; i < 4; ++i) lines[size_t(i)] = m.uart(i).line();
    return m.own<FossilDriver>(m, lines);
}

} // namespace pc
