#include "pc/host.h"

namespace pc {

std::unique_ptr<Machine> build_host_machine(const MachineOptions& opts, std::string& error) {
    (void)error;
    MachineConfig cfg;
    cfg.drives = opts.drives;
    auto m = std::make_unique<Machine>(std::move(cfg), std::make_unique<HostClock>());
    // The sysop's terminal and the serial lines are attached here.
    return m;
}

void shutdown_host_machine() {}

} // namespace pc
