#pragma once
// How the scan worker reaches the window without waiting for it: the latest display record
// (coalesced: the window shows the newest values), the map's growth (every cell is in the block
// map, none is lost) and the events that need the UI thread. Log lines go straight to the
// event log, which keeps every line in order.
#include <cstdint>
#include <mutex>
#include <vector>

#include "scan/block_map.h"
#include "scan/scan_state.h"

namespace kvl {

enum class ScanEvent : uint8_t {
    Bell,          // the end-of-test bell
    WorkerEnded,   // the worker has left its loop (results shown, or a loop pass is due)
    LoopPassDue,   // "Loop test": the UI thread starts the next pass
    AdaptorOff,    // the "Power off" end action switched the adaptor off
};

// What the window (or the command line, or a test) shows of a scan. Called on the UI thread.
class ScanView {
public:
    virtual ~ScanView() = default;
    virtual void ShowDisplay(const ScanDisplay&) {}
    // The block map now holds `cells` cells; the new ones are to be painted.
    virtual void MapGrew(uint64_t /*cells*/) {}
    virtual void Bell() {}
    // The worker has ended: what it wrote into the session is final.
    virtual void WorkerEnded() {}
};

class ScanOutbox {
public:
    // Worker side (and UI side for its own changes).
    void Publish(const ScanReadout& r);
    void Post(ScanEvent e);

    // UI side: the newest readout into `shown` (true when it changed), the map's growth to the
    // view, and the events (in order) for the caller to act on.
    std::vector<ScanEvent> Drain(ScanView& view, const BlockMap& map, ScanDisplay& shown, bool& changed);
    ScanReadout Latest() const;

private:
    mutable std::mutex mutex_;
    ScanReadout readout_;
    bool dirty_ = false;
    std::vector<ScanEvent> events_;
    uint64_t mapShown_ = 0;
};

}  // namespace kvl
