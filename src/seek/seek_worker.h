#pragma once
// The seek-test worker: one thread that sends one single-sector command at a time to a
// pseudo-random LBA of the range, counts how long the drive stays busy, and keeps the running
// average. It drives the channel through its own context whose port space and log pass the
// seek gate, so one-shot commands park it between port accesses.
#include <atomic>
#include <memory>
#include <thread>

#include "ata/ata_channel.h"
#include "ata/time_base.h"
#include "channel/gated_worker.h"
#include "seek/seek_session.h"

namespace kvl {

// Break All ends the test after the pass (at once inside a wait with inner-loop breaking); the
// scan start ends it at once, wherever the worker waits, with no further line.
class SekThread : public GatedWorker {
public:
    explicit SekThread(SeekSession& session);
    ~SekThread() override;

private:
    enum class Wait { Done, TimedOut, Broken };

    void Execute() override;
    bool InnerBreak() const;
    // One pass; false: the test ends (a failure is in SeekFailure).
    bool Pass();
    // A new end of the range set while the test runs; true when there was one.
    bool TakeNewEnd();
    int64_t ChooseLba();
    // The fourth mode's read (issued) and rewrite; false: go on with the temperature watch.
    bool BadReadPhase(bool& ended);
    // The command could not be addressed in the channel's form: its line; false (the test ends).
    bool Refused(uint8_t command);
    Wait PollingWait();
    Wait TimerWait();
    void AddDeviceTime(uint64_t ticksPerUnit);
    uint64_t UnitTicks() const;
    void Average();
    void TemperatureWatch();
    void FailureExit();
    void CommonEnd();
    void Publish();

    SeekSession& s_;
    SeekState& st_;
    SeekDisplay d_;
    bool tsc_ = true;
    uint64_t sum_ = 0;
    uint32_t count_ = 0;
    uint32_t termoCount_ = 0;

    friend class SeekSession;
};

}  // namespace kvl
