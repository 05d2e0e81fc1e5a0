/*
 * Tests the Linux port grant, which first asks for I/O privilege level 3 and, if refused, grants
 * each range from ProgramPortRanges with ioperm. It stops at the first refusal and explains it.
 * FakeIoPrivilege scripts the system call results and records every call, so the tests check both
 * outcome and traffic. A death test checks that DirectPortSpace aborts with its own message on any
 * access made before the grant.
 */
#include "ata/port_grant.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "ata/direct_port_space.h"

namespace kvl {
namespace {

// The system calls as the grant uses them; each call is noted, results are scripted.
class FakeIoPrivilege : public IoPrivilege {
public:
    struct Call {
        unsigned long from, num;
        int on;
    };
    // Defaults to failure, so a plain FakeIoPrivilege drives the grant into the ioperm fallback.
    int ioplResult = EPERM;
    int failAtIoperm = -1;  // index of the ioperm call that fails, -1 for none
    // Returned by the failing ioperm call; values other than EPERM test the reason given for other
    // errors.
    int iopermError = EPERM;
    std::vector<int> ioplLevels;
    std::vector<Call> ioperms;

    int Iopl(int level) override {
        ioplLevels.push_back(level);
        return ioplResult;
    }
    int Ioperm(unsigned long from, unsigned long num, int on) override {
        ioperms.push_back({from, num, on});
        // Fails only the call whose zero-based index equals failAtIoperm, so -1 lets every call
        // succeed.
        return static_cast<int>(ioperms.size()) - 1 == failAtIoperm ? iopermError : 0;
    }
};

// Base 0x170 and control 0x376 supply the ranges shared by the grant tests below.
const std::vector<PortRange> kRanges = ProgramPortRanges(0x170, 0x376);

TEST(PortGrant, IoplAloneIsEnough) {
    FakeIoPrivilege sys;
    sys.ioplResult = 0;
    const PortGrantResult r = GrantPortAccess(sys, kRanges);
    EXPECT_TRUE(r.granted);
    EXPECT_EQ(sys.ioplLevels, std::vector<int>{3});
    // Level 3 succeeding makes per-range grants unnecessary, so ioperm is never called.
    EXPECT_TRUE(sys.ioperms.empty());
}

TEST(PortGrant, FallsBackToIopermOnEveryRange) {
    FakeIoPrivilege sys;
    const PortGrantResult r = GrantPortAccess(sys, kRanges);
    EXPECT_TRUE(r.granted);
    ASSERT_EQ(sys.ioperms.size(), kRanges.size());
    for (size_t i = 0; i < kRanges.size(); ++i) {
        EXPECT_EQ(sys.ioperms[i].from, kRanges[i].first);
        EXPECT_EQ(sys.ioperms[i].num, kRanges[i].count);
        EXPECT_EQ(sys.ioperms[i].on, 1);
    }
}

TEST(PortGrant, RefusalNamesRootAndTheCapability) {
    // A refusal on the first range and one on the fourth both produce the same root and capability
    // hint.
    for (int failAt : {0, 3}) {
        FakeIoPrivilege sys;
        sys.failAtIoperm = failAt;
        const PortGrantResult r = GrantPortAccess(sys, kRanges);
        EXPECT_FALSE(r.granted);
        EXPECT_NE(r.reason.find("root"), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find("CAP_SYS_RAWIO"), std::string::npos) << r.reason;
        EXPECT_EQ(sys.ioperms.size(), static_cast<size_t>(failAt + 1));  // stops at the refusal
    }
    FakeIoPrivilege odd;
    odd.failAtIoperm = 0;
    // An error other than a permission refusal still yields some reason, though not necessarily
    // the root hint.
    odd.iopermError = EINVAL;
    const PortGrantResult r = GrantPortAccess(odd, kRanges);
    EXPECT_FALSE(r.granted);
    EXPECT_FALSE(r.reason.empty());
}

TEST(PortGrant, RangesCoverEveryPortTheProgramUses) {
    const uint16_t base = 0xD000, ctrl = 0xD40A;  // a PCI controller in native mode
    const std::vector<PortRange> ranges = ProgramPortRanges(base, ctrl);
    auto covered = [&](uint16_t port) {
        for (const PortRange& r : ranges) {
            // Ranges are half-open: a port is covered from first up to, but not including, first
            // plus count.
            if (port >= r.first && port < r.first + r.count) return true;
        }
        return false;
    };
    // Besides the listed single ports, the loops add eight ports from 0xCF8 and the eight
    // registers at the base and at 0x1F0 and 0x170.
    std::vector<uint16_t> needed = {0x42, 0x43, 0x61, ctrl, static_cast<uint16_t>(base + 0x16),
                                    0x3F6, 0x376};
    for (uint16_t p = 0xCF8; p <= 0xCFF; ++p) needed.push_back(p);
    for (uint16_t p = 0; p < 8; ++p) {
        needed.push_back(static_cast<uint16_t>(base + p));
        needed.push_back(static_cast<uint16_t>(0x1F0 + p));
        needed.push_back(static_cast<uint16_t>(0x170 + p));
    }
    for (uint16_t p : needed) EXPECT_TRUE(covered(p)) << std::hex << p;
}

// Without the grant a port instruction would kill the process with a bare SIGSEGV (or, as root,
// touch real hardware). The direct port space must stop first, with its message.
TEST(DirectPortSpaceDeathTest, EveryAccessBeforeTheGrantAbortsWithAMessage) {
    // Threadsafe style re-runs the test binary for each death check, so the child process starts
    // without the grant, as the parent does.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Relies on nothing earlier in this process having granted port access.
    ASSERT_FALSE(PortAccessGranted());
    uint16_t words[4] = {};
    uint32_t dwords[4] = {};
    const std::vector<std::function<void(DirectPortSpace&)>> accesses = {
        [](DirectPortSpace& p) { p.In8(0x177); },
        [](DirectPortSpace& p) { p.In16(0x170); },
        [](DirectPortSpace& p) { p.In32(0x170); },
        [](DirectPortSpace& p) { p.Out8(0x177, 0xEC); },
        [](DirectPortSpace& p) { p.Out16(0x170, 1); },
        [](DirectPortSpace& p) { p.Out32(0x170, 1); },
        [&](DirectPortSpace& p) { p.InString16(0x170, words, 4); },
        [&](DirectPortSpace& p) { p.InString32(0x170, dwords, 4); },
        [&](DirectPortSpace& p) { p.OutString16(0x170, words, 4); },
        [&](DirectPortSpace& p) { p.OutString32(0x170, dwords, 4); },
    };
    for (size_t i = 0; i < accesses.size(); ++i) {
        // A fresh DirectPortSpace for each access, so each death check covers one method on its
        // own.
        DirectPortSpace ports;
        EXPECT_DEATH(accesses[i](ports), "port access used before it was granted") << "access " << i;
    }
}

}  // namespace
}  // namespace kvl
