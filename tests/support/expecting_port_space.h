#pragma once
// Fakes for unit tests of register traffic.
//
// ExpectingPortSpace: the test lists the accesses it expects (port, width, value written or
// value to return); each access consumes one. A mismatch fails the running test when it
// happens, an expected access that never happened when the fake goes (or at Verify), each
// with the port and both values: no test has to remember to ask.
//
// ScriptedPortSpace: a loose register file. Reads of a port return queued values in order, the
// last one sticking; writes are recorded and, for echoing ports, become the value read back.
// Every access can advance a virtual clock, so polling loops end.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ata/port_access.h"
#include "ata/port_space.h"
#include "ata/virtual_clock.h"

namespace kvl {

class ExpectingPortSpace : public PortSpace {
public:
    explicit ExpectingPortSpace(std::vector<PortAccess> expected, VirtualClock* clock = nullptr)
        : expected_(std::move(expected)), clock_(clock) {}
    ~ExpectingPortSpace() override { Verify(); }
    ExpectingPortSpace(const ExpectingPortSpace&) = delete;
    ExpectingPortSpace& operator=(const ExpectingPortSpace&) = delete;

    uint8_t In8(uint16_t port) override { return static_cast<uint8_t>(Take(PortDir::In, port, 1, 0)); }
    uint16_t In16(uint16_t port) override { return static_cast<uint16_t>(Take(PortDir::In, port, 2, 0)); }
    uint32_t In32(uint16_t port) override { return Take(PortDir::In, port, 4, 0); }
    void Out8(uint16_t port, uint8_t v) override { Take(PortDir::Out, port, 1, v); }
    void Out16(uint16_t port, uint16_t v) override { Take(PortDir::Out, port, 2, v); }
    void Out32(uint16_t port, uint32_t v) override { Take(PortDir::Out, port, 4, v); }

    // Empty when every access matched and none is left over.
    std::vector<std::string> Failures() const;
    // Fails the running test for each expected access not yet made (once).
    void Verify();

private:
    uint32_t Take(PortDir dir, uint16_t port, uint8_t width, uint32_t written);

    std::vector<PortAccess> expected_;
    size_t next_ = 0;
    VirtualClock* clock_;
    std::vector<std::string> failures_;
    bool verified_ = false;
};

class ScriptedPortSpace : public PortSpace {
public:
    explicit ScriptedPortSpace(VirtualClock* clock = nullptr) : clock_(clock) {}

    // Reads of `port` return these values in turn; the last one repeats.
    void Queue(uint16_t port, std::vector<uint32_t> values);
    void Set(uint16_t port, uint32_t value) { Queue(port, {value}); }
    // Writes to `port` are read back (a task-file register that holds its value).
    void Echo(uint16_t port) { echo_.insert(port); }
    // Ports nothing answers read FFh (FFFFh, FFFFFFFFh).
    uint8_t In8(uint16_t port) override { return static_cast<uint8_t>(Read(port, 1)); }
    uint16_t In16(uint16_t port) override { return static_cast<uint16_t>(Read(port, 2)); }
    uint32_t In32(uint16_t port) override { return Read(port, 4); }
    void Out8(uint16_t port, uint8_t v) override { Write(port, 1, v); }
    void Out16(uint16_t port, uint16_t v) override { Write(port, 2, v); }
    void Out32(uint16_t port, uint32_t v) override { Write(port, 4, v); }

    const std::vector<PortAccess>& Accesses() const { return log_; }
    std::vector<PortAccess> Writes() const;
    size_t ReadCount(uint16_t port) const;
    void ClearLog() { log_.clear(); }

private:
    uint32_t Read(uint16_t port, uint8_t width);
    void Write(uint16_t port, uint8_t width, uint32_t value);

    VirtualClock* clock_;
    std::map<uint16_t, std::deque<uint32_t>> queues_;
    std::set<uint16_t> echo_;
    std::vector<PortAccess> log_;
};

}  // namespace kvl
