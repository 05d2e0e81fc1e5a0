#pragma once
// A decorator that counts the accesses that reach an inner port space (a string transfer counts
// one per element), for measurements and for tests that a worker stayed off the ports.
#include <atomic>
#include <cstdint>

#include "ata/forwarding_port_space.h"

namespace kvl {

class CountingPortSpace : public ForwardingPortSpace<CountingPortSpace> {
public:
    using ForwardingPortSpace::ForwardingPortSpace;

    void Seen(const PortAccess&) { ++count; }
    void SeenStrings(PortDir, uint16_t, uint8_t, const void*, size_t n) { count += n; }

    std::atomic<uint64_t> count{0};
};

}  // namespace kvl
