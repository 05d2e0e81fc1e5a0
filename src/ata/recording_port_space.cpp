#include "ata/recording_port_space.h"

namespace kvl {

uint8_t RecordingPortSpace::In8(uint16_t port) {
    const uint8_t v = inner_.In8(port);
    log_.push_back(Rd(port, v, 1));
    return v;
}

uint16_t RecordingPortSpace::In16(uint16_t port) {
    const uint16_t v = inner_.In16(port);
    log_.push_back(Rd(port, v, 2));
    return v;
}

uint32_t RecordingPortSpace::In32(uint16_t port) {
    const uint32_t v = inner_.In32(port);
    log_.push_back(Rd(port, v, 4));
    return v;
}

void RecordingPortSpace::Out8(uint16_t port, uint8_t value) {
    log_.push_back(Wr(port, value, 1));
    inner_.Out8(port, value);
}

void RecordingPortSpace::Out16(uint16_t port, uint16_t value) {
    log_.push_back(Wr(port, value, 2));
    inner_.Out16(port, value);
}

void RecordingPortSpace::Out32(uint16_t port, uint32_t value) {
    log_.push_back(Wr(port, value, 4));
    inner_.Out32(port, value);
}

void RecordingPortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    inner_.InString16(port, dst, count);
    for (size_t i = 0; i < count; ++i) log_.push_back(Rd(port, dst[i], 2));
}

void RecordingPortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    inner_.InString32(port, dst, count);
    for (size_t i = 0; i < count; ++i) log_.push_back(Rd(port, dst[i], 4));
}

void RecordingPortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) log_.push_back(Wr(port, src[i], 2));
    inner_.OutString16(port, src, count);
}

void RecordingPortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) log_.push_back(Wr(port, src[i], 4));
    inner_.OutString32(port, src, count);
}

std::vector<PortAccess> RecordingPortSpace::Writes() const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : log_) {
        if (a.dir == PortDir::Out) out.push_back(a);
    }
    return out;
}

std::string RecordingPortSpace::Trace(uint16_t basePort, uint16_t ctrlPort) const {
    std::string out;
    for (const PortAccess& a : log_) out += DescribeAccess(a, basePort, ctrlPort) + "\n";
    return out;
}

}  // namespace kvl
