#include "board/uart16550.h"

namespace pc {

using namespace uart;

Uart16550::Uart16550(uint16_t base, IrqLine irq) : base_(base), irq_(irq) {}

void Uart16550::reset() {
    bool pins = mcr_ & (MCR_DTR | MCR_RTS) && !loopback();
    ier_ = lcr_ = mcr_ = fcr_ = 0;
    rx_.clear();
    tx_.clear();
    lsr_errors_ = 0;
    msr_ &= 0xF0;
    timeout_ = thre_pending_ = false;
    if (line_ && pins) line_->set_control(false, false);
    sample_modem();
    update_irq();
}

void Uart16550::attach_line(Line* line) {
    line_ = line;
    // The line's DTR, RTS, speed and format are left as they are until the
    // program writes them: a BBS hands the modem over with DTR up, and
    // lowering it here would hang up on the caller.
    if (line_) line_->attach(this);
    sample_modem();
    update_irq();
}

uint8_t Uart16550::trigger() const {
    static constexpr uint8_t levels[4] = {1, 4, 8, 14};
    return levels[fcr_ >> 6];
}

// ---------------------------------------------------------------- receive

void Uart16550::receive(uint8_t v) {
    if (rx_.count < capacity())
        rx_.push(v);
    else
        lsr_errors_ |= LSR_OE;
}

void Uart16550::pull_input() {
    if (!line_ || line_->client() != this || loopback()) {
        timeout_ = rx_.count > 0;
        return;
    }
    while (rx_.count < capacity() && line_->available()) rx_.push(uint8_t(line_->read()));
    // Nothing more on its way: the character timeout of FIFO mode.
    timeout_ = rx_.count > 0 && line_->available() == 0;
}

uint8_t Uart16550::read_rbr() {
    if (rx_.count == 0) return 0;
    uint8_t v = rx_.pop();
    pull_input();
    update_irq();
    return v;
}

// ---------------------------------------------------------------- transmit

void Uart16550::drain_tx() {
    if (tx_.count == 0) return;
    while (tx_.count && (!line_ || line_->room())) {
        uint8_t b = tx_.pop();
        if (line_) line_->write(b);
    }
    if (tx_.count == 0) raise_thre();
}

void Uart16550::raise_thre() {
    thre_pending_ = true;
    // Only the THR-empty source has changed, and it counts only while
    // enabled.
    if (ier_ & IER_ETBEI) update_irq();
}

void Uart16550::write_thr(uint8_t v) {
    // Writing THR takes back a THR-empty interrupt; the request line follows
    // once the byte is placed, so that a transmitter that empties at once
    // raises no new edge.
    thre_pending_ = false;
    if (loopback()) {
        receive(v);
        raise_thre();
        update_irq(); // the receive side has changed too
        return;
    }
    if (tx_.count == 0 && line_ && line_->room()) {
        // Straight through an empty transmitter, as drain_tx would.
        line_->write(v);
        raise_thre();
        return;
    }
    if (tx_.count < capacity()) {
        tx_.push(v);
        drain_tx();
    } // else: written over a full holding register; the byte is lost
    if (tx_.count && (ier_ & IER_ETBEI)) update_irq();
}

size_t Uart16550::out_string(uint16_t port, const uint8_t* s, size_t n) {
    if ((port & 7) != THR || (lcr_ & LCR_DLAB) || loopback() || tx_.count || !line_ ||
        !line_->room())
        return 0;
    size_t done = line_->write_run(s, n); // ends after a byte that changed the line
    raise_thre();
    return done;
}

// ---------------------------------------------------------------- status

uint8_t Uart16550::pending_source() const {
    if ((ier_ & IER_ELSI) && lsr_errors_) return IIR_RLS;
    if (ier_ & IER_ERBFI) {
        if (rx_.count >= (fifo_on() ? trigger() : 1)) return IIR_RDA;
        if (fifo_on() && timeout_) return IIR_TIMEOUT;
    }
    if ((ier_ & IER_ETBEI) && thre_pending_) return IIR_THRE;
    if ((ier_ & IER_EDSSI) && (msr_ & 0x0F)) return IIR_MODEM;
    return IIR_NONE;
}

uint8_t Uart16550::read_iir() {
    uint8_t src = pending_source();
    if (src == IIR_THRE) {
        thre_pending_ = false;
        update_irq();
    }
    return uint8_t(src | (fifo_on() ? IIR_FIFOS : 0));
}

uint8_t Uart16550::read_lsr() {
    drain_tx();
    uint8_t v = lsr_errors_;
    if (rx_.count) v |= LSR_DR;
    if (tx_.count == 0) v |= LSR_THRE | LSR_TEMT;
    if (lsr_errors_) {
        lsr_errors_ = 0;
        update_irq();
    }
    return v;
}

void Uart16550::sample_modem() {
    Line::ModemInputs m;
    if (loopback()) {
        m.cts = mcr_ & MCR_RTS;
        m.dsr = mcr_ & MCR_DTR;
        m.ri = mcr_ & MCR_OUT1;
        m.dcd = mcr_ & MCR_OUT2;
    } else if (line_) {
        m = line_->modem();
    }
    uint8_t now = uint8_t((m.cts ? MSR_CTS : 0) | (m.dsr ? MSR_DSR : 0) | (m.ri ? MSR_RI : 0) |
                          (m.dcd ? MSR_DCD : 0));
    uint8_t was = msr_ & 0xF0;
    if (now == was) return;
    uint8_t changed = now ^ was;
    uint8_t deltas = msr_ & 0x0F;
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if ((was & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI; // trailing edge only
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    msr_ = now | deltas;
}

// ---------------------------------------------------------------- control

void Uart16550::write_fcr(uint8_t v) {
    bool was_on = fifo_on();
    // Without FCR bit 0 the other bits are not written.
    fcr_ = (v & FCR_ENABLE) ? uint8_t(v & 0xC9) : 0;
    // Turning the FIFOs on or off empties both, as their reset bits do.
    bool toggled = was_on != fifo_on();
    if (toggled || (fifo_on() && (v & FCR_RX_RESET))) rx_.clear();
    if (toggled || (fifo_on() && (v & FCR_TX_RESET))) {
        // An emptied transmitter: THR empty, and its interrupt pending.
        tx_.clear();
        raise_thre();
    }
    pull_input();
    update_irq();
}

void Uart16550::write_mcr(uint8_t v) {
    uint8_t old = mcr_;
    // Writing what is there changes nothing (the transmit path raises DTR
    // and RTS again before every byte).
    if (uint8_t(v & 0x1F) == old) return;
    mcr_ = v & 0x1F;
    // DTR and RTS reach the line only outside loopback.
    auto pins = [](uint8_t m) { return (m & MCR_LOOP) ? 0 : (m & (MCR_DTR | MCR_RTS)); };
    if (line_ && pins(old) != pins(mcr_)) {
        if ((pins(mcr_) & MCR_DTR) && !(pins(old) & MCR_DTR)) line_->activate();
        line_->set_control(pins(mcr_) & MCR_DTR, pins(mcr_) & MCR_RTS);
    }
    if ((old ^ mcr_) & MCR_LOOP) pull_input();
    sample_modem();
    update_irq();
}

void Uart16550::update_irq() {
    irq_.set(!loopback() && (mcr_ & MCR_OUT2) && pending_source() != IIR_NONE);
}

void Uart16550::line_changed() {
    pull_input();
    drain_tx();
    sample_modem();
    update_irq();
}

// ---------------------------------------------------------------- bus

uint8_t Uart16550::in(uint16_t port) {
    bool dlab = lcr_ & LCR_DLAB;
    switch (port & 7) {
    case RBR: return dlab ? dll_ : read_rbr();
    case IER: return dlab ? dlm_ : ier_;
    case IIR: return read_iir();
    case LCR: return lcr_;
    case MCR: return mcr_;
    case LSR: return read_lsr();
    case MSR: {
        sample_modem();
        uint8_t v = msr_;
        msr_ &= 0xF0;
        update_irq();
        return v;
    }
    default: return scr_;
    }
}

void Uart16550::out(uint16_t port, uint8_t value) {
    bool dlab = lcr_ & LCR_DLAB;
    switch (port & 7) {
    case THR:
        if (!dlab) {
            write_thr(value);
            return;
        }
        dll_ = value;
        if (line_) line_->set_format(divisor(), lcr_ & 0x7F);
        return;
    case IER: {
        if (dlab) {
            dlm_ = value;
            if (line_) line_->set_format(divisor(), lcr_ & 0x7F);
            return;
        }
        // Enabling the THR-empty interrupt while THR is empty raises it.
        bool raise = !(ier_ & IER_ETBEI) && (value & IER_ETBEI) && tx_.count == 0;
        ier_ = value & 0x0F;
        if (raise) raise_thre();
        update_irq();
        return;
    }
    case FCR: write_fcr(value); return;
    case LCR:
        lcr_ = value;
        if (line_) line_->set_format(divisor(), lcr_ & 0x7F);
        return;
    case MCR: write_mcr(value); return;
    case SCR: scr_ = value; return;
    default: return; // LSR and MSR are read-only
    }
}

} // namespace pc
