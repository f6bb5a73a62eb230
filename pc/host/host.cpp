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
    cfg.probes.share_installed = host_has_ofd_locks(".");
    auto m = std::make_unique<Machine>(std::move(cfg), std::make_unique<HostClock>());
    if (opts.check) {
        for (int i = 0; i < 4; ++i) {
            if (!opts.com[i]) continue;
            std::string wiring;
            Charset charset;
            split_charset(*opts.com[i], wiring, charset);
            const std::string* line = &wiring;
            if ((*line)[0] != '/') continue;
            if (::access(line->c_str(), R_OK | W_OK) != 0) {
                error = "COM" + std::to_string(i + 1) + ": " + *line + ": " + std::strerror(errno);
                return nullptr;
            }
        }
        attach_check_console(*m, opts);
        return m;
    }
    if (!opts.trace.empty()) {
        std::unique_ptr<Trace> trace = Trace::open(opts.trace, m->clock(), error);
        if (!trace) return nullptr;
        m->set_trace(std::move(trace));
    }
    if (!attach_serial_lines(*m, opts, error)) return nullptr;
    if (!attach_terminal(*m, opts, error)) return nullptr;
    greet_callers(*m);
    return m;
}

void shutdown_host_machine() {
    detach_terminal();
}

} // namespace pc
