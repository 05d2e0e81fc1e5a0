/*
 * Carries the worker's output to the UI thread under one mutex: Publish overwrites the single
 * latest readout and marks it dirty, Post queues events in order, and Drain takes both at once,
 * leaving the queue empty.
 */
#include "scan/scan_outbox.h"

namespace kvl {

void ScanOutbox::Publish(const ScanReadout& r) {
    std::lock_guard lock(mutex_);
    readout_ = r;
    dirty_ = true;
}

void ScanOutbox::Post(ScanEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
}

std::vector<ScanEvent> ScanOutbox::Drain(ScanView& view, const BlockMap& map, ScanDisplay& shown, bool& changed) {
    std::vector<ScanEvent> events;
    {
        std::lock_guard lock(mutex_);
        changed = dirty_;
        dirty_ = false;
        if (changed) shown.readout = readout_;
        events.swap(events_);
    }
    // Checked outside the lock against the last size reported, so MapGrew fires once for each
    // change.
    const uint64_t cells = map.Size();
    if (cells != mapShown_) {
        mapShown_ = cells;
        view.MapGrew(cells);
    }
    return events;
}

ScanReadout ScanOutbox::Latest() const {
    std::lock_guard lock(mutex_);
    return readout_;
}

}  // namespace kvl
