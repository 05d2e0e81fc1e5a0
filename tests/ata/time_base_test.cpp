/*
 * Tests how a CPU frequency becomes the tick counts of ATA busy waits: TimeBase::SetCpuMHz fills
 * the two divisors, and the BSY, DRQ and DRDY timeouts and Delay100us are built from them. The
 * tests also cover UnitsToReady, which counts the 100 µs units a poll took, and MeasureCpuMHz,
 * which times a 500 ms sleep. They run on a VirtualClock, so delays move its counter without real
 * waiting. JournalClock and JournalBoost log each call so the order of MeasureCpuMHz's steps can
 * be checked.
 */
#include "ata/time_base.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(TimeBase, FiguresOfA2993MHzProcessor) {
    VirtualClock clock(2993.12);
    TimeBase time;
    time.SetCpuMHz(clock.NominalMHz());
    // BusyDivisor keeps two decimals (2993.12 × 100), while TicksPer100us uses the rounded whole
    // MHz (2993 × 100). Each timeout is a count of 100 µs units times 299300; for example, 15 s is
    // 150000 × 299300.
    EXPECT_EQ(time.BusyDivisor, 299312);
    EXPECT_EQ(time.TicksPer100us, 299300);
    EXPECT_EQ(BsyTimeoutTicks(15, time), 44'895'000'000u);  // 15 s
    EXPECT_EQ(DrqTimeoutTicks(10, time), 299'300'000u);     // 100 ms
    EXPECT_EQ(DrdyTimeoutTicks(2, time), 5'986'000'000u);   // 2 s
}

TEST(TimeBase, NegativePositionsGiveNoTimeout) {
    TimeBase time;
    time.SetCpuMHz(2993.12);
    // A position of zero or below gives a timeout of 0 ticks, which the test reads as no timeout.
    EXPECT_EQ(BsyTimeoutTicks(-1, time), 0u);
    EXPECT_EQ(DrqTimeoutTicks(-1, time), 0u);
    EXPECT_EQ(DrdyTimeoutTicks(-3, time), 0u);
    EXPECT_EQ(BsyTimeoutTicks(0, time), 0u);
}

TEST(TimeBase, RoundsHalfToEven) {
    const struct {
        double mhz;
        int32_t busyDivisor;
        int32_t ticksPer100us;
    } rows[] = {
        {2.125, 212, 200},        // 212.5 -> 212
        {2.375, 238, 200},        // 237.5 -> 238
        {2992.5, 299250, 299200}, // 2992.5 -> 2992
        {2993.5, 299350, 299400}, // 2993.5 -> 2994
    };
    // All four MHz values are exact binary fractions, so each .5 is a true tie and must go to the
    // even neighbour.
    for (const auto& row : rows) {
        TimeBase time;
        time.SetCpuMHz(row.mhz);
        EXPECT_EQ(time.BusyDivisor, row.busyDivisor) << row.mhz;
        EXPECT_EQ(time.TicksPer100us, row.ticksPer100us) << row.mhz;
    }
}

TEST(TimeBase, Delay100usAdvancesTheVirtualClockAtOnce) {
    VirtualClock clock(2993.12);
    TimeBase time;
    time.SetCpuMHz(2993.12);
    clock.Advance(5);
    Delay100us(clock, time);
    // The delay adds exactly one TicksPer100us to the counter that was already at 5.
    EXPECT_EQ(clock.ReadTsc(), 5u + 299300u);
}

// A busy wait's units once the drive is found ready: the looks' own count when they kept to
// their deadlines, the time up to halfway between the last two looks when the last came late.
TEST(TimeBase, UnitsToReady) {
    struct Case {
        const char* name;
        uint64_t lastBusy, ready;  // ticks after the origin; a unit is 100 ticks
        int64_t want;
    };
    const Case cases[] = {
        {"ready at the first look", 0, 5, 0},
        {"looks on their deadlines", 7900, 8000, 80},
        {"looks a little after their deadlines", 7940, 8040, 80},
        {"the last look 3 units late", 7900, 8300, 81},
        {"the last look 30 units late", 7900, 11000, 95},
        {"looks out of phase with the units", 930, 1030, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is shifted by an origin of 1000 ticks. When the last look is late, the result
        // is halfway between the last two looks: 7900 and 8300 give 8100 ticks, which is 81 units,
        // and 7900 and 11000 give 9450 ticks, 94.5 units, counted as 95.
        EXPECT_EQ(UnitsToReady(-1, 1000, 1000 + c.lastBusy, 1000 + c.ready, 100), c.want);
    }
    EXPECT_EQ(UnitsToReady(7, 1000, 5000, 9000, 0), 7) << "no unit: the looks' own count";
}

// Notes every clock call and priority change in one list, to check their order.
struct Journal {
    std::vector<std::string> events;
};

class JournalClock : public VirtualClock {
public:
    JournalClock(double mhz, Journal& j) : VirtualClock(mhz), j_(j) {}
    // Logs the read, then delegates, so the virtual counter still answers.
    uint64_t ReadTsc() override {
        j_.events.push_back("tsc");
        return VirtualClock::ReadTsc();
    }
    // Logs the sleep, then delegates, so the virtual clock still advances by the sleep.
    void SleepMs(uint32_t ms) override {
        j_.events.push_back("sleep " + std::to_string(ms));
        VirtualClock::SleepMs(ms);
    }

private:
    Journal& j_;
};

class JournalBoost : public PriorityBoost {
public:
    explicit JournalBoost(Journal& j) : j_(j) {}
    // Records the calls only; no real priority changes.
    void Raise() override { j_.events.push_back("raise"); }
    void Restore() override { j_.events.push_back("restore"); }

private:
    Journal& j_;
};

TEST(MeasureCpuMHz, RaisesSleepsReadsTwiceAndRestores) {
    Journal journal;
    JournalClock clock(2993.12, journal);
    JournalBoost boost(journal);
    const double mhz = MeasureCpuMHz(clock, boost);
    // The boost must wrap both reads, and a 10 ms sleep comes before the first read.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"raise", "sleep 10", "tsc", "sleep 500", "tsc", "restore"}));
    // 500 ms of a 2993.12 MHz counter over the divisor 499960 (not 500000).
    EXPECT_DOUBLE_EQ(mhz, 1'496'560'000 / 499960.0);
    // The measured figure is about 2993.36, which still rounds to 2993 whole MHz, so TicksPer100us
    // matches the nominal clock.
    TimeBase time;
    time.SetCpuMHz(mhz);
    EXPECT_EQ(time.TicksPer100us, 299300);
}

TEST(MeasureCpuMHz, KeepsOnlyTheLow32BitsOfTheDifference) {
    // A difference of 2^32 + 499960 keeps only 499960, which gives exactly 1 MHz.
    EXPECT_DOUBLE_EQ(CpuMHzFromTicks((uint64_t{1} << 32) + 499960), 1.0);
    EXPECT_DOUBLE_EQ(CpuMHzFromTicks(0xFFFFFFFFu), 4294967295.0 / 499960.0);
    // A 10 GHz counter moves 5e9 ticks in 500 ms: 5e9 - 2^32 = 705032704 remain.
    VirtualClock fast(10000.0);
    NoPriorityBoost none;
    EXPECT_DOUBLE_EQ(MeasureCpuMHz(fast, none), 705'032'704 / 499960.0);
}

TEST(SchedFifoBoost, RestoreGivesBackThePolicyWhetherOrNotRaiseWasAllowed) {
    int policyBefore = 0;
    sched_param before{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyBefore, &before), 0);
    SchedFifoBoost boost;
    // Raise may be refused for lack of privileges. Only the policy and priority before and after
    // are compared, so the test holds either way.
    boost.Raise();
    boost.Restore();
    int policyAfter = 0;
    sched_param after{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyAfter, &after), 0);
    EXPECT_EQ(policyAfter, policyBefore);
    EXPECT_EQ(after.sched_priority, before.sched_priority);
}

}  // namespace
}  // namespace kvl
