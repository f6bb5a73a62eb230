// The line side of a serial port: a byte stream to the far side with modem
// lines, what the card's connector leads to. A UART (board/uart16550.h) or the
// FOSSIL driver (board/fossil.h) is its client; one client at a time takes its
// received bytes. The host side (host/hostline.h) makes real ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class LineClient {
  public:
    virtual ~LineClient() = default;
    // Input arrived, the modem lines changed, or the line has room again.
    virtual void line_changed() = 0;
};

class Line {
  public:
    struct ModemInputs {
        bool cts = false, dsr = false, ri = false, dcd = false;
        friend bool operator==(ModemInputs, ModemInputs) = default;
    };

    virtual ~Line() = default;

    // Bytes from the far side.
    virtual size_t available() const = 0;
    virtual int read() = 0; // -1 when none is waiting
    // Bytes to the far side. room() is false while the line cannot take more
    // (the far side has stopped reading).
    virtual bool room() const = 0;
    virtual void write(uint8_t b) = 0;
    // Bytes to the far side in bulk: as write() for each of `s` in turn while
    // there is room, ending after a byte during which the line changed (told
    // its client: input, a modem line, room). Returns how many were taken.
    virtual size_t write_run(const uint8_t* s, size_t n) {
        uint32_t seen = changes_;
        size_t i = 0;
        while (i < n && room()) {
            write(s[i++]);
            if (changes_ != seen) break;
        }
        return i;
    }

    virtual ModemInputs modem() const = 0;
    // DTR and RTS; the speed as a divisor of 115200 and the line control
    // register's format bits (data bits, stop bits, parity; DLAB ignored).
    virtual void set_control(bool dtr, bool rts) = 0;
    virtual void set_format(uint16_t divisor, uint8_t lcr) = 0;
    // The port is being used: a line that opens its device lazily opens it now.
    virtual void activate() {}

    void attach(LineClient* c) {
        client_ = c;
        changed();
    }
    LineClient* client() const { return client_; }
    // A count of the times the line told its client it changed.
    uint32_t changes() const { return changes_; }

  protected:
    void changed() {
        ++changes_;
        if (client_) client_->line_changed();
    }

  private:
    LineClient* client_ = nullptr;
    uint32_t changes_ = 0;
};

} // namespace pc
