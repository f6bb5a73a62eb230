// A FOSSIL driver on interrupt 0x14, over the same lines as the UARTs. Its
// entry carries the signature 0x1954 6 bytes in and the highest function
// number after it. Ports are counted from 0 (DX = 0 is COM1).
//
//   AH 0x00  set rate and format (AL: rate in bits 7-5, format in bits 4-0)
//   AH 0x01  transmit AL, waiting for room
//   AH 0x02  receive into AL, waiting for a byte
//   AH 0x03  status: AH 0x01 data ready, 0x20 room, 0x40 output empty;
//            AL 0x80 carrier, 0x08 always
//   AH 0x04  initialise the port (AX = 0x1954 on success); raises DTR
//   AH 0x05  deinitialise the port (DTR is left alone)
//   AH 0x09  purge the output buffer
//   AH 0x0B  transmit AL without waiting: AX 1 when taken, 0 when full
//   AH 0x0F  flow control (AL bit 0: obey XON/XOFF on transmit; bit 1: CTS)
//   AH 0x19  write block: CX bytes from ES:DI, as AH 0x0B takes each in
//            turn; AX = how many were taken
//
// While a port is initialised the driver, not the UART, takes the line's
// received bytes; deinitialising gives the line back to the UART.
#pragma once

#include "board/line.h"
#include "board/machine.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace pc {

class FossilDriver : public Machine::Owned {
  public:
    // Installs the driver on INT 14h over COM1..COM4's lines (null: no port).
    FossilDriver(Machine& m, std::array<Line*, 4> lines);

    void call(REGS& r);

    // Every call made, when `record` is set (for tests).
    struct Call {
        uint8_t ah, al;
        uint16_t bx, dx;
    };
    bool record = false;
    std::vector<Call> calls;

    static constexpr uint8_t kMaxFunction = 0x1B;
    static constexpr size_t kBufferSize = 4096;

  private:
    struct Port : LineClient {
        Line* line = nullptr;
        bool active = false;
        uint8_t flow = 0;
        bool xoff = false;
        std::deque<uint8_t> rx, tx;
        void line_changed() override;
        bool held() const;
        void push_out();
        // Function 0x0B: 1 when the byte was taken (sent or queued).
        uint16_t send(uint8_t b);
        // Function 0x19: as send() for each of `s` in turn, up to the first
        // it does not take; returns how many it took.
        size_t send_block(const uint8_t* s, size_t n);
        uint16_t status() const;
    };

    Machine& m_;
    std::array<Port, 4> ports_;
};

// Loads the FOSSIL driver over COM1..COM4's lines as the UARTs have them.
FossilDriver& install_fossil(Machine& m);

} // namespace pc
