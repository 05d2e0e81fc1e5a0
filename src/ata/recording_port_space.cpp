/*
 * Filters and prints the access log that the decorator collects, keeping the recorded order.
 */
#include "ata/recording_port_space.h"

namespace kvl {

std::vector<PortAccess> RecordingPortSpace::Writes() const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : log_) {
        if (a.dir == PortDir::Out) out.push_back(a);
    }
    return out;
}

std::string RecordingPortSpace::Trace(uint16_t basePort, uint16_t ctrlPort) const {
    std::string out;
    // Each access becomes one line, named against the given channel ports.
    for (const PortAccess& a : log_) out += DescribeAccess(a, basePort, ctrlPort) + "\n";
    return out;
}

}  // namespace kvl
