// A 16550A UART as its data sheet describes it, at one of the four standard
// bases (0x3F8, 0x2F8, 0x3E8, 0x2E8). Eight registers, offsets from the base:
//
//   +0  RBR (read) / THR (write); DLL while LCR.DLAB is set
//   +1  IER; DLM while LCR.DLAB is set
//   +2  IIR (read) / FCR (write)
//   +3  LCR    +4 MCR    +5 LSR    +6 MSR    +7 SCR
//
// Receive and transmit FIFOs of 16 bytes (one holding register each while
// FCR bit 0 is clear). The transmitter hands each byte to the line at once:
// a stream line is not paced to the programmed rate, and the line's own
// buffer gives the back pressure (THRE stays clear while the line has no
// room). The interrupt output (INTRPT, gated by OUT2) is an interrupt request
// line that the board wires to the 8259.
#pragma once

#include "board/irq.h"
#include "board/line.h"
#include "board/machine.h"

#include <array>
#include <cstdint>

namespace pc {

namespace uart {
// Register offsets.
constexpr uint16_t RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4,
                   LSR = 5, MSR = 6, SCR = 7;
// IER
constexpr uint8_t IER_ERBFI = 0x01, IER_ETBEI = 0x02, IER_ELSI = 0x04, IER_EDSSI = 0x08;
// IIR: bit 0 clear while an interrupt is pending; bits 1-3 its source.
constexpr uint8_t IIR_NONE = 0x01, IIR_MODEM = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04,
                  IIR_RLS = 0x06, IIR_TIMEOUT = 0x0C, IIR_FIFOS = 0xC0;
// FCR
constexpr uint8_t FCR_ENABLE = 0x01, FCR_RX_RESET = 0x02, FCR_TX_RESET = 0x04;
// LCR
constexpr uint8_t LCR_DLAB = 0x80;
// MCR
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
// LSR
constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                  LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERR = 0x80;
// MSR
constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08,
                  MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;
} // namespace uart

class Uart16550 : public IoDevice, public LineClient, public Machine::Owned {
  public:
    // `irq` is the request line the card is jumpered to.
    Uart16550(uint16_t base, IrqLine irq);

    // Master reset: IER, IIR (01h), FCR, LCR and MCR cleared, LSR 60h, the
    // MSR's delta bits cleared, the FIFOs emptied; RBR, the divisor latch and
    // SCR keep what they hold. DTR and RTS fall with MCR.
    void reset();

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    // THR in bulk, while the transmitter is empty and the line has room:
    // each byte straight through to the line, as write_thr sends it.
    size_t out_string(uint16_t port, const uint8_t* s, size_t n) override;

    // The line behind the port (null: nothing connected, every modem input
    // low). The UART becomes the line's client.
    void attach_line(Line* line);
    Line* line() const { return line_; }
    void line_changed() override;

    uint16_t base() const { return base_; }
    int irq_line() const { return irq_.input(); }
    // Moves the card to another request line (a jumper, for tests).
    void set_irq_line(int line) { irq_.move_to(line); }
    bool interrupt_out() const { return irq_.level(); }
    uint16_t divisor() const { return uint16_t(dll_ | dlm_ << 8); }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t ier() const { return ier_; }
    uint8_t fcr() const { return fcr_; }
    uint8_t scr() const { return scr_; }
    // What the receive and transmit FIFOs hold, and the LSR's error bits,
    // read without the side effects of reading the registers.
    uint8_t rx_count() const { return rx_.count; }
    uint8_t tx_count() const { return tx_.count; }
    uint8_t lsr_errors() const { return lsr_errors_; }

  private:
    // A 16-byte FIFO; with FIFOs off only one byte is used.
    struct Fifo {
        std::array<uint8_t, 16> b{};
        uint8_t head = 0, count = 0;
        void push(uint8_t v) { b[(head + count++) & 15] = v; }
        uint8_t pop() {
            uint8_t v = b[head];
            head = (head + 1) & 15;
            --count;
            return v;
        }
        void clear() { head = count = 0; }
    };

    bool fifo_on() const { return fcr_ & uart::FCR_ENABLE; }
    uint8_t capacity() const { return fifo_on() ? 16 : 1; }
    uint8_t trigger() const;
    bool loopback() const { return mcr_ & uart::MCR_LOOP; }
    uint8_t read_rbr();
    void write_thr(uint8_t v);
    uint8_t read_iir();
    uint8_t pending_source() const;
    uint8_t read_lsr();
    void write_fcr(uint8_t v);
    void write_mcr(uint8_t v);
    void receive(uint8_t v);
    void pull_input();
    void drain_tx();
    // The transmitter has emptied: the THR-empty interrupt is pending (until
    // an IIR read reports it or THR is written), and the request line follows.
    // Every way THR empties comes here.
    void raise_thre();
    void sample_modem();
    void update_irq();

    uint16_t base_;
    IrqLine irq_;
    Line* line_ = nullptr;

    Fifo rx_, tx_;
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, fcr_ = 0, scr_ = 0;
    uint8_t dll_ = 0x0C, dlm_ = 0; // 9600 until programmed
    uint8_t lsr_errors_ = 0;       // OE, PE, FE, BI: cleared by reading LSR
    uint8_t msr_ = 0;              // inputs in bits 4-7, deltas in bits 0-3
    bool timeout_ = false;         // character timeout (FIFO mode)
    bool thre_pending_ = false;    // THR-empty interrupt not yet acknowledged
};

} // namespace pc
