/*
 * Assembles a Machine from the options and hands it to the caller, or returns null at the first
 * step that fails. A check run branches off early: it tests device paths, attaches its own console
 * and skips the trace, lines, terminal and greeting of a real run.
 */
#include "host/host.h"

#include "board/trace.h"
#include "dos/dosfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pc {

std::unique_ptr<Machine> build_host_machine(const MachineOptions& opts, std::string& error) {
    MachineConfig cfg;
    cfg.drives = opts.drives;
    cfg.probes.share_probe = [] { return host_has_ofd_locks("."); };
    auto m = std::make_unique<Machine>(std::move(cfg), std::make_unique<HostClock>());
    if (opts.check) {
        for (int i = 0; i < 4; ++i) {
            if (!opts.com[i]) continue;
            std::string wiring;
            Charset charset;
            split_charset(*opts.com[i], wiring, charset);
            const std::string* line = &wiring;
            // Only wiring that starts with a slash is a device path; anything else, an empty
            // string included, has nothing to test here.
            if ((*line)[0] != '/') continue;
            if (::access(line->c_str(), R_OK | W_OK) != 0) {
                error = "COM" + std::to_string(i + 1) + ": " + *line + ": " + std::strerror(errno);
                return nullptr;
            }
        }
        // The device each port would open: what the visit's open would say
        // of it, short of opening it (which would drop a modem's DTR).
        m->port_problem = [opts](int port) -> std::string {
            // Ports count from 1, so port 3 with no option is looked for at /dev/ttyS2. The
            // options are captured by copy because this function outlives the call that was given
            // them.
            if (port < 1 || port > 4) return {};
            const auto& line = opts.com[size_t(port - 1)];
            std::string device = line ? *line : "/dev/ttyS" + std::to_string(port - 1);
            if (device[0] != '/') return {}; // a stream the BBS hands over
            if (::access(device.c_str(), R_OK | W_OK) == 0) return {};
            return device + ": " + std::strerror(errno);
        };
        attach_check_console(*m, opts);
        return m;
    }
    // The trace is stamped from the machine's clock, so the machine must exist first.
    if (!opts.trace.empty()) {
        std::unique_ptr<Trace> trace = Trace::open(opts.trace, m->clock(), error);
        if (!trace) return nullptr;
        m->set_trace(std::move(trace));
    }
    // Returning null from here on also destroys the machine, with whatever was already attached to
    // it.
    if (!attach_serial_lines(*m, opts, error)) return nullptr;
    if (!attach_terminal(*m, opts, error)) return nullptr;
    greet_callers(*m);
    return m;
}

void shutdown_host_machine() {
    // The machine itself is not touched here; it belongs to whoever holds the pointer returned
    // above.
    detach_terminal();
}

} // namespace pc
