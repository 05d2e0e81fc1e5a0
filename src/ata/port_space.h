#pragma once
// The lowest layer: processor I/O ports. Everything above speaks task-file registers through
// this interface and never knows whether the ports are real, emulated or scripted.
#include <cstddef>
#include <cstdint>

namespace kvl {

class PortSpace {
public:
    virtual ~PortSpace() = default;

    virtual uint8_t In8(uint16_t port) = 0;
    virtual uint16_t In16(uint16_t port) = 0;
    virtual uint32_t In32(uint16_t port) = 0;
    virtual void Out8(uint16_t port, uint8_t value) = 0;
    virtual void Out16(uint16_t port, uint16_t value) = 0;
    virtual void Out32(uint16_t port, uint32_t value) = 0;

    // String forms (rep insw / insl / outsw / outsl): `count` elements from or to one port.
    // The defaults loop over the single forms; the real ports use one instruction.
    virtual void InString16(uint16_t port, uint16_t* dst, size_t count);
    virtual void InString32(uint16_t port, uint32_t* dst, size_t count);
    virtual void OutString16(uint16_t port, const uint16_t* src, size_t count);
    virtual void OutString32(uint16_t port, const uint32_t* src, size_t count);

    // A data phase moved without keeping it: `count` dwords read from `port` and dropped, or
    // `count` zero dwords written to it. The defaults move them through the string forms; a port
    // space that holds the data phase in memory (pass-through) skips the copy.
    virtual void InDiscard32(uint16_t port, size_t count);
    virtual void OutZeros32(uint16_t port, size_t count);

    // Bracket a sequence that must reach the drive whole, with no access of another thread in
    // between (the register writes that issue one command). A worker's port space may park
    // the worker before the sequence, never inside it; other port spaces ignore them.
    virtual void BeginAtomic() {}
    virtual void EndAtomic() {}

    // True once an access of this port space was cut off from the drive (a worker released by
    // Break while another holds the channel): what it reads is not the drive's, and the waits
    // end at once. Asked once per wait, never per access.
    virtual bool CutOff() const { return false; }

    // The clock ticks the device took for the last command, once, for a port space that runs a
    // command whole inside the access that issues it (the pass-through channel): polling cannot
    // see that time as BSY, so the busy waits add it. 0 where polling sees the drive busy.
    virtual uint64_t TakeCommandTicks() { return 0; }
    // True for such a port space: a command has ended when the access that issues it returns.
    virtual bool RunsCommandsWhole() const { return false; }
    // True when the last command never reached the drive because a translating layer in front
    // of it would not pass it on (it reads back as the drive's abort).
    virtual bool LastCommandNotPassedOn() const { return false; }

    // For a port space that knows when its drive will answer (the virtual drive on the virtual
    // clock): the clock reading at which the drive behind status port `port`, busy now, ends its
    // busy time by itself, kBusyForever when only a reset ends it (a hang). 0 when the drive is
    // not busy or this is not known. A wait the drive will not end in time can then move the
    // clock to its deadline at once instead of polling out the time-out.
    static constexpr uint64_t kBusyForever = UINT64_MAX;
    virtual uint64_t BusyEndsAt(uint16_t port) {
        (void)port;
        return 0;
    }
};

class AtomicSequence {
public:
    explicit AtomicSequence(PortSpace& io) : io_(io) { io_.BeginAtomic(); }
    ~AtomicSequence() { io_.EndAtomic(); }
    AtomicSequence(const AtomicSequence&) = delete;
    AtomicSequence& operator=(const AtomicSequence&) = delete;

private:
    PortSpace& io_;
};

inline void PortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = In16(port);
}
inline void PortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = In32(port);
}
inline void PortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) Out16(port, src[i]);
}
inline void PortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) Out32(port, src[i]);
}

inline void PortSpace::InDiscard32(uint16_t port, size_t count) {
    uint32_t scratch[128];
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < 128 ? count - done : 128;
        InString32(port, scratch, n);
        done += n;
    }
}
inline void PortSpace::OutZeros32(uint16_t port, size_t count) {
    const uint32_t zeros[128] = {};
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < 128 ? count - done : 128;
        OutString32(port, zeros, n);
        done += n;
    }
}

}  // namespace kvl
