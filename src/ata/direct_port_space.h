#pragma once
// The real processor I/O ports. Usable only after the port-access grant succeeded in this
// process: before that every access stops the program with a message instead of faulting.
#include "ata/port_space.h"

namespace kvl {

class DirectPortSpace : public PortSpace {
public:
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
};

}  // namespace kvl
