// An interrupt request line as a wire: the device that drives it raises and
// lowers it, the board connects it to an input of an interrupt controller.
// The device never names the controller; the board (Machine's wiring of its
// serial hardware) is the one place that says what is wired to what.
#pragma once

namespace pc {

// What an interrupt request line can be connected to: the request inputs of
// an interrupt controller, numbered as its data sheet numbers them.
class IrqInput {
  public:
    virtual ~IrqInput() = default;
    virtual void raise(int input) = 0;
    virtual void lower(int input) = 0;
};

class IrqLine {
  public:
    IrqLine() = default;
    IrqLine(IrqInput* to, int input) : to_(to), input_(input) {}

    // Drives the line; a level it already has changes nothing.
    void set(bool level) {
        if (level == level_) return;
        level_ = level;
        if (!to_) return;
        if (level)
            to_->raise(input_);
        else
            to_->lower(input_);
    }
    void raise() { set(true); }
    void lower() { set(false); }
    bool level() const { return level_; }
    int input() const { return input_; }

    // Moves the wire to another input (a jumper): a raised line lets go of
    // the old input and holds the new one.
    void move_to(int input) { connect(to_, input); }
    void connect(IrqInput* to, int input) {
        if (level_ && to_) to_->lower(input_);
        to_ = to;
        input_ = input;
        if (level_ && to_) to_->raise(input_);
    }

  private:
    IrqInput* to_ = nullptr;
    int input_ = 0;
    bool level_ = false;
};

} // namespace pc
