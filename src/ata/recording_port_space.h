#pragma once
// A decorator that passes every access to an inner port space and records it in order.
// String transfers are recorded element by element.
#include <vector>

#include "ata/port_access.h"
#include "ata/port_space.h"

namespace kvl {

class RecordingPortSpace : public PortSpace {
public:
    explicit RecordingPortSpace(PortSpace& inner) : inner_(inner) {}

    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void Out16(uint16_t port, uint16_t value) override;
    void Out32(uint16_t port, uint32_t value) override;
    void InString16(uint16_t port, uint16_t* dst, size_t count) override;
    void InString32(uint16_t port, uint32_t* dst, size_t count) override;
    void OutString16(uint16_t port, const uint16_t* src, size_t count) override;
    void OutString32(uint16_t port, const uint32_t* src, size_t count) override;

    const std::vector<PortAccess>& Accesses() const { return log_; }
    std::vector<PortAccess> Writes() const;
    void Clear() { log_.clear(); }
    // The whole trace with register names, one access a line.
    std::string Trace(uint16_t basePort, uint16_t ctrlPort) const;

private:
    PortSpace& inner_;
    std::vector<PortAccess> log_;
};

}  // namespace kvl
