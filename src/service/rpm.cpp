/*
 * Measures spindle speed by reading single sectors with the drive's read look-ahead turned off and
 * scaling the number of reads made in a fixed time into RPM. DetectRpm takes the drive command,
 * reads the passport for the maximum LBA, turns look-ahead off, recalibrates, raises priority,
 * then reads until the TSC passes the deadline, moving the meter one position per fiftieth of the
 * time. RpmCleanup is built before any early return that follows the channel check, so the meter
 * reset, the priority restore and look-ahead being turned back on happen on every such exit.
 */
#include "service/rpm.h"

#include <cmath>

#include "ata/task_file.h"
#include "base/colours.h"
#include "base/random.h"
#include "channel/channel_owner.h"
#include "identify/passport.h"
#include "service/drive_control.h"

namespace kvl {

namespace {

// Feature bytes for SET FEATURES: under the ATA standard 0x55 disables read look-ahead and 0xAA
// enables it.
constexpr uint8_t kLookAheadOff = 0x55, kLookAheadOn = 0xAA;

bool SetLookAhead(AtaContext& a, uint8_t feature) {
    // The device register value is 0xA0 with the channel's DevBit ORed in.
    return NonDataCommand(a, AtaCommand::SetFeatures(feature, 0, static_cast<uint8_t>(0xA0 | a.ch.DevBit))).Ok();
}

// Puts back what the measurement changed, whichever way it ends.
struct RpmCleanup {
    AtaContext& a;
    PriorityBoost& boost;
    RpmView* view;
    // Set only after boost.Raise, so an exit before the loop leaves the priority as it was.
    bool raised = false;
    // Runs on every return from DetectRpm after the cleanup object is built, success included, in
    // this order: meter to 0, priority back, look-ahead on.
    ~RpmCleanup() {
        if (view) view->ShowRpmMeter(0);
        if (raised) boost.Restore();
        if (!SetLookAhead(a, kLookAheadOn)) a.log->AddLogLine("Enable cache: error!", false, kLogError);
    }
};

}  // namespace

// Example: 1000 reads gives 16000 in Normal and llround(10700.0) = 10700 in Random.
int64_t RpmFromReads(RpmPattern pattern, int64_t reads) {
    if (pattern == RpmPattern::Normal) return reads * 16;
    return std::llround(static_cast<double>(reads) * 10.7);
}

RpmResult DetectRpm(DriveControlContext& c, RpmPattern pattern, Random& random, PriorityBoost& boost, RpmView* view) {
    AtaContext& a = c.passport.ata;
    RpmResult result;
    ClearBreakRequest(a);
    ChannelOwner alone;
    // Without a shared channel a local ChannelOwner gives the command something to hold; if the
    // command cannot be taken the result keeps its default Busy outcome.
    DriveCommand command(c.channel ? *c.channel : alone);
    if (!command) return result;
    if (view) {
        view->ShowRpmMeter(0);
        view->ShowRpmLed(rgb::kYellow, "Wait");
    }
    int64_t lba = 1;
    result.reads = 1;
    // Duration in TSC ticks. Example: at 1000 ticks per 0.1 ms this is 37,390,000 ticks, and step
    // is 747,800 ticks per meter position.
    const uint64_t duration = static_cast<uint64_t>(kRpmDuration100us) * static_cast<uint64_t>(a.time.TicksPer100us);
    const uint64_t step = duration / kRpmMeterMax;

    RpmCleanup cleanup{a, boost, view};
    if (c.passport.opt.PioMode && !WaitReady(a)) {
        result.outcome = RpmOutcome::NotReady;
        return result;
    }
    const PassportResult passport = ReadPassport(c.passport, false);
    if (passport.Code() <= 0) {
        a.log->AddLogLine("Drive is corrupted! Process aborted", false, kLogError);
        result.outcome = RpmOutcome::PassportError;
        return result;
    }
    // Random reads pick an LBA below this. Example: MaxLba 1,000,000,000 gives 100,000.
    const int64_t range = c.passport.st.passport.MaxLba / 10000;

    if (!SetLookAhead(a, kLookAheadOff)) a.log->AddLogLine("Disable cache: error!", false, kLogError);
    Recalibrate(a);
    a.log->AddLogLine("Detecting RPM...", false, kLogStep);

    boost.Raise();
    cleanup.raised = true;
    a.clock->SleepMs(10);

    // The deadline is measured from the TSC after the 10 ms pause, not from when priority was
    // raised.
    const uint64_t t0 = a.clock->ReadTsc();
    uint64_t mark = t0;
    const uint64_t end = t0 + duration;
    int meter = 0;
    uint64_t now = t0;
    do {
        a.ProcessEvents();
        now = a.clock->ReadTsc();
        if (BreakRequested(a)) {
            result.outcome = RpmOutcome::Broken;
            return result;
        }
        // The time is sampled before the read, so the last read may finish after the deadline; the
        // loop ends at the first sample past it.
        if (!ReadSector(a, lba).Ok()) {
            a.log->AddLogLine("Detecting RPM... read error! Process aborted", true, kLogError);
            if (view) view->ShowRpmLed(rgb::kRed, "Error");
            result.outcome = RpmOutcome::ReadError;
            return result;
        }
        lba = pattern == RpmPattern::Normal ? lba + 1 : static_cast<int64_t>(random.Below(static_cast<uint32_t>(range)));
        ++result.reads;
        // The meter moves at most one position per read, and only once the sampled time passes the
        // current mark.
        if (now > mark) {
            mark += step;
            if (view) view->ShowRpmMeter(++meter);
        }
    } while (now <= end);

    result.rpm = RpmFromReads(pattern, result.reads);
    result.outcome = RpmOutcome::Measured;
    if (view) view->ShowRpmLed(rgb::kLime, std::to_string(result.rpm));
    a.log->AddLogLine("Detecting RPM... " + std::to_string(result.rpm) + " RPM", true, kLogOk);
    return result;
}

}  // namespace kvl
