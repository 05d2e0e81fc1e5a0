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
#include "seek/seek_session.h"

namespace kvl {

class GatedPortSpace;
class GatedEventLog;

class SekThread {
public:
    explicit SekThread(SeekSession& session);
    ~SekThread();
    SekThread(const SekThread&) = delete;
    SekThread& operator=(const SekThread&) = delete;

    void Start();
    // Break All: the test ends after the pass (at once inside a wait with inner-loop breaking).
    void RequestStop() { stop_.store(true); }
    // The scan start: the test ends at once, wherever the worker waits, with no further line.
    void RequestQuietStop() {
        quiet_.store(true);
        stop_.store(true);
    }
    bool Ended() const { return ended_.load(); }
    void Join();

    AtaContext& Context() { return w_; }

private:
    enum class Wait { Done, TimedOut, Broken };

    void Execute();
    bool Broken() const;
    bool InnerBreak() const;
    // One pass; false: the test ends (a failure is in SeekFailure).
    bool Pass();
    int64_t ChooseLba();
    // The fourth mode's read and rewrite; false: go on with the temperature watch.
    bool BadReadPhase(bool& ended);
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
    std::unique_ptr<GatedPortSpace> gated_;
    std::unique_ptr<GatedEventLog> gatedLog_;
    AtaContext w_;
    SeekDisplay d_;
    bool tsc_ = true;
    uint64_t sum_ = 0;
    uint32_t count_ = 0;
    uint32_t termoCount_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> quiet_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;

    friend class SeekSession;
};

}  // namespace kvl
