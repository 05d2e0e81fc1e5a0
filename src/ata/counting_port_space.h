#pragma once
// A decorator that counts the accesses that reach an inner port space (a string transfer counts
// one per element), for measurements and for tests that a worker stayed off the ports.
#include <atomic>
#include <cstdint>

#include "ata/port_space.h"

namespace kvl {

class CountingPortSpace : public PortSpace {
public:
    explicit CountingPortSpace(PortSpace& inner) : inner_(inner) {}

    uint8_t In8(uint16_t p) override { ++count; return inner_.In8(p); }
    uint16_t In16(uint16_t p) override { ++count; return inner_.In16(p); }
    uint32_t In32(uint16_t p) override { ++count; return inner_.In32(p); }
    void Out8(uint16_t p, uint8_t v) override { ++count; inner_.Out8(p, v); }
    void Out16(uint16_t p, uint16_t v) override { ++count; inner_.Out16(p, v); }
    void Out32(uint16_t p, uint32_t v) override { ++count; inner_.Out32(p, v); }
    void InString16(uint16_t p, uint16_t* d, size_t n) override { count += n; inner_.InString16(p, d, n); }
    void InString32(uint16_t p, uint32_t* d, size_t n) override { count += n; inner_.InString32(p, d, n); }
    void OutString16(uint16_t p, const uint16_t* s, size_t n) override { count += n; inner_.OutString16(p, s, n); }
    void OutString32(uint16_t p, const uint32_t* s, size_t n) override { count += n; inner_.OutString32(p, s, n); }

    std::atomic<uint64_t> count{0};

private:
    PortSpace& inner_;
};

}  // namespace kvl
