/*
 * Wires a Machine from the options, giving up with a null result at the first attachment that
 * fails.
 */
#include "pc/host.h"

#include "pc/dosfile.h"

namespace pc {

std::unique_ptr<Machine> build_host_machine(const MachineOptions& opts, std::string& error) {
    MachineConfig cfg;
    cfg.drives = opts.drives;
    cfg.probes.share_installed = host_has_ofd_locks();
    auto m = std::make_unique<Machine>(std::move(cfg), std::make_unique<HostClock>());
    if (!attach_serial_lines(*m, opts, error)) return nullptr;
    // Comes after the serial lines, so their failure returns before the terminal is attached.
    if (!attach_terminal(*m, opts, error)) return nullptr;
    return m;
}

void shutdown_host_machine() {
    detach_terminal();
}

} // namespace pc
