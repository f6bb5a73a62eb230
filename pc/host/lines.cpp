// The serial lines behind COM1..COM4 and the FOSSIL driver, from the machine
// options. A wired port is a stream (stdio, fd:N; telnet:fd:N is fd:N with
// the telnet protocol on top) or a serial device by path, opened at once so
// that a bad path stops the program before it starts. A line's ",utf8" makes
// it translate for a UTF-8 terminal; a telnetd line without ",cp437" or
// ",utf8" finds out in its greeting (greet_callers). An unwired COMn is /dev/ttyS(n-1), opened
// only when the program first raises DTR on that port (or the FOSSIL driver
// initialises it); if that open fails the port has no carrier, and the reason
// is the machine's port_problem for the program to report (or, when it never
// asks, printed on standard error when the machine ends).
//
// A drop file may name the caller's connection by descriptor instead of by
// port; attach_handle_line then puts it behind a port at run time, before the
// program opens the port: the port already on that descriptor, else the
// first one left unwired (COM1 unless an option wired COM1 to something else).
// The unwired port's line object is turned into the descriptor's line rather
// than replaced, so the UART and the FOSSIL driver both keep it.
#include "board/fossil.h"
#include "board/uart16550.h"
#include "host/host.h"
#include "host/hostline.h"
#include "host/terminal.h"
#include "pc/services.h"

#include <fcntl.h>

namespace pc {

namespace {

// The machine's services of pc/services.h, which the program asks for by
// software interrupt.
void machine_services(Machine& m, REGS& r) {
    switch (r.x.ax) {
    case kServiceInstalled: r.x.ax = kServiceSignature; break;
    case kServiceAttachHandle: {
        int fd = int((uint32_t(r.x.dx) << 16) | r.x.bx);
        r.x.ax = uint16_t(attach_handle_line(m, fd, r.h.cl != 0));
        break;
    }
    case kServiceCallerTerminal: {
        auto* line = r.x.dx >= 1 && r.x.dx <= 4 ? dynamic_cast<HostLine*>(m.uart(r.x.dx - 1).line())
                                                : nullptr;
        if (!line || r.x.cx == 0) {
            r.x.ax = 1;
            break;
        }
        std::string text = line->terminal_summary().substr(0, r.x.cx - 1u);
        for (size_t i = 0; i <= text.size(); ++i)
            *m.mem(FarAddr{m.segments().es, uint16_t(r.x.di + i)}) = uint8_t(text.c_str()[i]);
        r.x.ax = 0;
        break;
    }
    default: break;
    }
}

} // namespace

bool attach_serial_lines(Machine& m, const MachineOptions& opts, std::string& error) {
    m.set_vector(kServiceVector, m.add_service([&m](REGS& r) { machine_services(m, r); }));
    for (int i = 0; i < 4; ++i) {
        std::string name = "COM" + std::to_string(i + 1);
        HostLine* line = nullptr;
        if (!opts.com[i]) {
            line = &m.own<HostLine>(name, "/dev/ttyS" + std::to_string(i), true);
        } else {
            std::string wiring;
            Charset charset = Charset::Unsaid;
            split_charset(*opts.com[i], wiring, charset);
            bool telnet = wiring.rfind("telnet:", 0) == 0;
            bool telnetd = wiring.rfind("telnetd:", 0) == 0;
            if (telnet) wiring = wiring.substr(7);
            if (telnetd) wiring = wiring.substr(8);
            if (wiring == "stdio") {
                line = &m.own<HostLine>(name, 0, 1);
            } else if (wiring.rfind("fd:", 0) == 0) {
                int fd = std::stoi(wiring.substr(3));
                if (fcntl(fd, F_GETFL) == -1) {
                    error = name + ": descriptor " + std::to_string(fd) + " is not open";
                    return false;
                }
                line = &m.own<HostLine>(name, fd, fd);
                if (telnetd)
                    line->set_telnet_server();
                else
                    line->set_telnet(telnet);
            } else {
                line = &m.own<HostLine>(name, wiring, false);
                if (!line->open_device(error)) return false;
            }
            if (charset == Charset::Utf8)
                line->set_utf8(true);
            else if (telnetd && charset != Charset::Cp437)
                line->detect_charset();
        }
        line->hold_input_until_rts();
        line->set_trace(m.trace());
        m.add_poller(line);
        m.uart(i).attach_line(line);
    }
    if (opts.fossil) install_fossil(m);
    // After the wiring, so that its descriptors are the ones the options name.
    install_line_signal_handlers();
    watch_end_signals(m);
    m.end_signal = end_signal_name;
    m.port_problem = [&m](int port) -> std::string {
        if (port < 1 || port > 4) return {};
        auto* line = dynamic_cast<HostLine*>(m.uart(port - 1).line());
        return line ? line->open_problem() : std::string();
    };
    return true;
}

void greet_callers(Machine& m) {
    for (int i = 0; i < 4; ++i)
        if (auto* line = dynamic_cast<HostLine*>(m.uart(i).line())) line->greet();
}

int attach_handle_line(Machine& m, int fd, bool telnet) {
    if (fd < 0 || is_end_signal_pipe(fd) || fcntl(fd, F_GETFL) == -1) return 0;
    HostLine* spare = nullptr;
    int spare_index = -1;
    for (int i = 0; i < 4; ++i) {
        auto* line = dynamic_cast<HostLine*>(m.uart(i).line());
        if (!line) continue;
        if (line->uses(fd)) {
            if (telnet) line->set_telnet(true);
            caller_line_attached(fd);
            return i + 1;
        }
        if (line->spare() && !spare) {
            spare = line;
            spare_index = i;
        }
    }
    if (!spare) return -1;
    spare->adopt(fd);
    spare->set_telnet(telnet);
    caller_line_attached(fd);
    return spare_index + 1;
}

} // namespace pc
