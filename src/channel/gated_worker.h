#pragma once
// A worker thread on the channel (the surface scan, the seek test): its own drive context whose
// ports and log pass its worker gate, so that a one-shot command parks it between two accesses;
// the stop requests the window makes, and the end it reports.
#include <atomic>
#include <memory>
#include <thread>

#include "ata/ata_channel.h"
#include "ata/task_file.h"

namespace kvl {

class GatedPortSpace;
class GatedEventLog;
class WorkerGate;

class GatedWorker {
public:
    GatedWorker(const GatedWorker&) = delete;
    GatedWorker& operator=(const GatedWorker&) = delete;

    void Start();
    // Break All: the per-worker stop flag, never cleared.
    void RequestStop() { stop_.store(true); }
    // The other worker's start ends this one with no results line.
    void RequestQuietStop() {
        quiet_.store(true);
        stop_.store(true);
    }
    bool Ended() const { return ended_.load(); }
    void Join();

    // The worker's own channel context (tests look at its traffic through the program's ports).
    AtaContext& Context() { return w_; }

protected:
    // `program` is the window's drive context: the worker copies its channel and time base.
    GatedWorker(AtaContext& program, WorkerGate& gate);
    // A derived worker stops and joins in its own destructor, before its members go.
    virtual ~GatedWorker();

    virtual void Execute() = 0;
    bool Broken() const { return stop_.load(std::memory_order_relaxed) || BreakRequested(program_); }
    bool QuietStop() const { return quiet_.load(); }
    // The last step of Execute: whoever waits for the worker may read what it wrote.
    void MarkEnded() { ended_.store(true); }

    AtaContext& program_;
    AtaContext w_;

private:
    std::unique_ptr<GatedPortSpace> gated_;
    std::unique_ptr<GatedEventLog> gatedLog_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> quiet_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace kvl
