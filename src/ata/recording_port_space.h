#pragma once
// A decorator that passes every access to an inner port space and records it in order.
// String transfers are recorded element by element.
#include <string>
#include <vector>

#include "ata/forwarding_port_space.h"

namespace kvl {

class RecordingPortSpace : public ForwardingPortSpace<RecordingPortSpace> {
public:
    using ForwardingPortSpace::ForwardingPortSpace;

    void Seen(const PortAccess& access) { log_.push_back(access); }

    const std::vector<PortAccess>& Accesses() const { return log_; }
    std::vector<PortAccess> Writes() const;
    void Clear() { log_.clear(); }
    // The whole trace with register names, one access a line.
    std::string Trace(uint16_t basePort, uint16_t ctrlPort) const;

private:
    std::vector<PortAccess> log_;
};

}  // namespace kvl
