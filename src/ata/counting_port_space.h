#pragma once
// A decorator that counts the accesses that reach an inner port space (a string transfer counts
// one per element), for measurements and for tests that a worker stayed off the ports.
#include <atomic>
#include <cstdint>

#include "ata/forwarding_port_space.h"

namespace kvl {

class CountingPortSpace : public ForwardingPortSpace {
public:
    using ForwardingPortSpace::ForwardingPortSpace;

    std::atomic<uint64_t> count{0};

protected:
    void Seen(const PortAccess&) override { ++count; }
    void SeenStrings(PortDir, uint16_t, uint8_t, const void*, size_t n) override { count += n; }
};

}  // namespace kvl
