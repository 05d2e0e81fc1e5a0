/*
 * Test doubles for port traffic. ExpectingPortSpace checks each access against a script, consumed
 * in order, and fails the running gtest test at the first mismatch or, on Verify or destruction,
 * for scripted accesses never made. ScriptedPortSpace answers reads from per-port queues and logs
 * every access for later queries. Both can step a VirtualClock on each access, so code that polls
 * a status register sees time pass.
 */
#include "support/expecting_port_space.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kvl {

namespace {
// Formats one access for failure text. The 64-byte buffer is enough for these fields; snprintf
// cuts anything longer rather than overrunning.
std::string Describe(const PortAccess& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%s port %Xh width %u value %Xh", a.dir == PortDir::In ? "read" : "write",
                  a.port, a.width, a.value);
    return text;
}
}  // namespace

// Shared by all six In/Out overrides. Width is the byte count (1, 2 or 4), and `written` is 0 for
// reads.
uint32_t ExpectingPortSpace::Take(PortDir dir, uint16_t port, uint8_t width, uint32_t written) {
    if (clock_) clock_->OnPortAccess();
    const PortAccess actual{dir, port, width, written};
    // Once the script is used up, each further access is a failure and reads return all ones.
    if (next_ >= expected_.size()) {
        failures_.push_back("unexpected " + Describe(actual) + " after the last expected access");
        ADD_FAILURE() << failures_.back();
        return 0xFFFFFFFFu;
    }
    // A mismatched access still uses up its script entry, so later accesses are compared with
    // later entries and one slip does not shift the rest.
    const PortAccess& want = expected_[next_++];
    const bool sameShape = want.dir == dir && want.port == port && want.width == width;
    // Values are compared only for writes; for a read, the script's value is the answer, not
    // something to check.
    if (!sameShape || (dir == PortDir::Out && want.value != written)) {
        failures_.push_back("access " + std::to_string(next_) + ": expected " + Describe(want) + ", got " +
                            Describe(actual));
        ADD_FAILURE() << failures_.back();
    }
    // Even when the read mismatched, it returns the scripted value, so the code under test carries
    // on.
    return dir == PortDir::In ? want.value : 0;
}

// Does not touch the test result. It returns the recorded mismatches plus one line for each
// leftover entry. Expected accesses are numbered from 1.
std::vector<std::string> ExpectingPortSpace::Failures() const {
    std::vector<std::string> out = failures_;
    for (size_t i = next_; i < expected_.size(); ++i) {
        out.push_back("access " + std::to_string(i + 1) + " never happened: " + Describe(expected_[i]));
    }
    return out;
}

void ExpectingPortSpace::Verify() {
    // The guard means an explicit Verify followed by the destructor reports leftovers only once.
    if (verified_) return;
    verified_ = true;
    for (size_t i = next_; i < expected_.size(); ++i) {
        ADD_FAILURE() << "access " << i + 1 << " never happened: " << Describe(expected_[i]);
    }
}

// Replaces any earlier queue for the port, including a value left there by an echo.
void ScriptedPortSpace::Queue(uint16_t port, std::vector<uint32_t> values) {
    queues_[port] = std::deque<uint32_t>(values.begin(), values.end());
}

uint32_t ScriptedPortSpace::Read(uint16_t port, uint8_t width) {
    if (clock_) clock_->OnPortAccess();
    // Width 4 gets its own case because shifting 1u by 32 bits is undefined. For width 2 the mask
    // is FFFFh, and that is also what an unqueued port reads.
    const uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    uint32_t value = mask;
    auto it = queues_.find(port);
    if (it != queues_.end() && !it->second.empty()) {
        value = it->second.front() & mask;
        // The last queued value is never popped, so it answers every later read.
        if (it->second.size() > 1) it->second.pop_front();
    }
    log_.push_back(Rd(port, value, width));
    return value;
}

void ScriptedPortSpace::Write(uint16_t port, uint8_t width, uint32_t value) {
    if (clock_) clock_->OnPortAccess();
    log_.push_back(Wr(port, value, width));
    // On an echoing port, a write replaces the whole queue, so the next read returns the value
    // just written.
    if (echo_.count(port)) queues_[port] = {value};
}

std::vector<PortAccess> ScriptedPortSpace::Writes() const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : log_) {
        if (a.dir == PortDir::Out) out.push_back(a);
    }
    return out;
}

size_t ScriptedPortSpace::ReadCount(uint16_t port) const {
    size_t n = 0;
    for (const PortAccess& a : log_) n += (a.dir == PortDir::In && a.port == port) ? 1 : 0;
    return n;
}

}  // namespace kvl
