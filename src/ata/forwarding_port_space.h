#pragma once
// The base of the port-space decorators: every access goes on to an inner port space, and the
// decorator sees it through one hook instead of forwarding all ten methods itself. A write is
// seen before it reaches the inner space, a read after it returns (with the value read).
#include <cstddef>
#include <cstdint>

#include "ata/port_access.h"
#include "ata/port_space.h"

namespace kvl {

class ForwardingPortSpace : public PortSpace {
public:
    explicit ForwardingPortSpace(PortSpace& inner) : inner_(inner) {}

    uint8_t In8(uint16_t p) override { return static_cast<uint8_t>(Read(p, inner_.In8(p), 1)); }
    uint16_t In16(uint16_t p) override { return static_cast<uint16_t>(Read(p, inner_.In16(p), 2)); }
    uint32_t In32(uint16_t p) override { return Read(p, inner_.In32(p), 4); }
    void Out8(uint16_t p, uint8_t v) override { Seen(Wr(p, v, 1)); inner_.Out8(p, v); }
    void Out16(uint16_t p, uint16_t v) override { Seen(Wr(p, v, 2)); inner_.Out16(p, v); }
    void Out32(uint16_t p, uint32_t v) override { Seen(Wr(p, v, 4)); inner_.Out32(p, v); }
    void InString16(uint16_t p, uint16_t* d, size_t n) override { inner_.InString16(p, d, n); SeenString(PortDir::In, p, d, n); }
    void InString32(uint16_t p, uint32_t* d, size_t n) override { inner_.InString32(p, d, n); SeenString(PortDir::In, p, d, n); }
    void OutString16(uint16_t p, const uint16_t* s, size_t n) override { SeenString(PortDir::Out, p, s, n); inner_.OutString16(p, s, n); }
    void OutString32(uint16_t p, const uint32_t* s, size_t n) override { SeenString(PortDir::Out, p, s, n); inner_.OutString32(p, s, n); }

protected:
    PortSpace& Inner() { return inner_; }
    // One access; a string transfer is seen element by element unless SeenStrings is overridden.
    virtual void Seen(const PortAccess& access) = 0;
    virtual void SeenStrings(PortDir dir, uint16_t port, uint8_t width, const void* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = width == 2 ? static_cast<const uint16_t*>(data)[i] : static_cast<const uint32_t*>(data)[i];
            Seen(PortAccess{dir, port, width, v});
        }
    }

private:
    uint32_t Read(uint16_t p, uint32_t v, uint8_t width) {
        Seen(Rd(p, v, width));
        return v;
    }
    void SeenString(PortDir dir, uint16_t p, const uint16_t* data, size_t n) { SeenStrings(dir, p, 2, data, n); }
    void SeenString(PortDir dir, uint16_t p, const uint32_t* data, size_t n) { SeenStrings(dir, p, 4, data, n); }

    PortSpace& inner_;
};

}  // namespace kvl
