#include "scan/scan_state.h"

namespace kvl {

void ScanControls::Push(JumpRequest j) {
    std::lock_guard lock(mutex_);
    jumps_.push_back(j);
    jumpsPending_.store(true, std::memory_order_release);
}

std::vector<JumpRequest> ScanControls::TakeJumps() {
    std::lock_guard lock(mutex_);
    std::vector<JumpRequest> out;
    out.swap(jumps_);
    jumpsPending_.store(false, std::memory_order_release);
    return out;
}

void ScanControls::SetLogBoxes(const ScanLogBoxes& b) {
    logBoxBits = static_cast<uint8_t>((b.Ms50 ? 1 : 0) | (b.Ms200 ? 2 : 0) | (b.Ms600 ? 4 : 0) | (b.Big ? 8 : 0) |
                                      (b.Err ? 16 : 0));
}

ScanLogBoxes ScanControls::LogBoxes() const {
    const uint8_t v = logBoxBits.load();
    return ScanLogBoxes{(v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0, (v & 16) != 0};
}

void ScanControls::SetLimits(const ClassBounds& l) {
    std::lock_guard lock(mutex_);
    limits_ = l;
    limitsVersion_.fetch_add(1, std::memory_order_acq_rel);
}

ClassBounds ScanControls::Limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

}  // namespace kvl
