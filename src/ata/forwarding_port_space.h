#pragma once
// The base of the port-space decorators: every access goes on to an inner port space, and the
// decorator (`Derived`) sees it through one hook instead of forwarding all ten methods itself.
// A write is seen before it reaches the inner space, a read after it returns (with the value
// read). The hooks are called directly, not through the vtable, so a counting decorator costs
// no more than a hand-written one.
//
//   void Seen(const PortAccess& access);  // required
//   void SeenStrings(PortDir, uint16_t port, uint8_t width, const void* data, size_t count);
//        // optional: a string transfer; by default Seen for each element
#include <cstddef>
#include <cstdint>

#include "ata/port_access.h"
#include "ata/port_space.h"

namespace kvl {

template <typename Derived>
class ForwardingPortSpace : public PortSpace {
public:
    explicit ForwardingPortSpace(PortSpace& inner) : inner_(inner) {}

    uint8_t In8(uint16_t p) override { return static_cast<uint8_t>(Read(p, inner_.In8(p), 1)); }
    uint16_t In16(uint16_t p) override { return static_cast<uint16_t>(Read(p, inner_.In16(p), 2)); }
    uint32_t In32(uint16_t p) override { return Read(p, inner_.In32(p), 4); }
    void Out8(uint16_t p, uint8_t v) override { Self().Seen(Wr(p, v, 1)); inner_.Out8(p, v); }
    void Out16(uint16_t p, uint16_t v) override { Self().Seen(Wr(p, v, 2)); inner_.Out16(p, v); }
    void Out32(uint16_t p, uint32_t v) override { Self().Seen(Wr(p, v, 4)); inner_.Out32(p, v); }
    void InString16(uint16_t p, uint16_t* d, size_t n) override {
        inner_.InString16(p, d, n);
        Self().SeenStrings(PortDir::In, p, 2, d, n);
    }
    void InString32(uint16_t p, uint32_t* d, size_t n) override {
        inner_.InString32(p, d, n);
        Self().SeenStrings(PortDir::In, p, 4, d, n);
    }
    void OutString16(uint16_t p, const uint16_t* s, size_t n) override {
        Self().SeenStrings(PortDir::Out, p, 2, s, n);
        inner_.OutString16(p, s, n);
    }
    void OutString32(uint16_t p, const uint32_t* s, size_t n) override {
        Self().SeenStrings(PortDir::Out, p, 4, s, n);
        inner_.OutString32(p, s, n);
    }

    bool CutOff() const override { return inner_.CutOff(); }
    uint64_t TakeCommandTicks() override { return inner_.TakeCommandTicks(); }
    bool RunsCommandsWhole() const override { return inner_.RunsCommandsWhole(); }
    bool LastCommandNotPassedOn() const override { return inner_.LastCommandNotPassedOn(); }
    uint64_t BusyEndsAt(uint16_t port) override { return inner_.BusyEndsAt(port); }

    void SeenStrings(PortDir dir, uint16_t port, uint8_t width, const void* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = width == 2 ? static_cast<const uint16_t*>(data)[i] : static_cast<const uint32_t*>(data)[i];
            Self().Seen(PortAccess{dir, port, width, v});
        }
    }

protected:
    PortSpace& Inner() { return inner_; }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
    uint32_t Read(uint16_t p, uint32_t v, uint8_t width) {
        Self().Seen(Rd(p, v, width));
        return v;
    }

    PortSpace& inner_;
};

}  // namespace kvl
