/*
 * Applies pad jumps to the worker-owned scan state and carries the window's changes to a running
 * worker. Jumps queue under a mutex, with an atomic pending flag the worker can test cheaply
 * before taking them. Class limits are copied under the same mutex, and a version counter tells
 * the worker when to copy them again. The log boxes travel as one packed atomic byte.
 */
#include "scan/scan_state.h"

#include <algorithm>

namespace kvl {

bool ApplyJumpToState(ScanState& st, const JumpRequest& j) {
    // Every jump marks the map scrambled.
    st.MapScrambled = true;
    const bool bfly = st.Direction == ScanDirection::Butterfly;
    switch (j.kind) {
        case JumpKind::BigForward:
            if (bfly) {
                // Only while the low pointer stays below the middle: the walk never leaves its range.
                if (st.BflyLow + st.BigJumpStep < st.BflyMid) {
                    st.BflyLow += st.BigJumpStep;
                    st.BflyHigh -= st.BigJumpStep;
                    st.JumpedForward = true;
                }
            } else if (st.CurLba + st.BigJumpStep + st.BlockSize <= st.EndLba) {
                st.CurLba += st.BigJumpStep;
                st.JumpedForward = true;
            }
            break;
        case JumpKind::BigBack:
            if (bfly) {
                if (st.StartLba + st.BigJumpStep < st.BflyLow) {
                    st.BflyLow -= st.BigJumpStep;
                    // Moving back widens both butterfly pointers; the high one stays at most one
                    // block before EndLba.
                    st.BflyHigh = std::min(st.BflyHigh + st.BigJumpStep, st.EndLba - st.BlockSize);
                }
            } else if (st.CurLba - st.BigJumpStep - st.BlockSize >= st.StartLba) {
                st.CurLba -= st.BigJumpStep;
            } else {
                // A backward jump that would pass the start clamps to StartLba instead of being
                // refused.
                st.CurLba = st.StartLba;
            }
            st.JumpedBack = true;
            break;
        case JumpKind::SmallDown:  // towards the start
            if (st.CurLba - st.SmallJumpStep - st.BlockSize >= st.StartLba) {
                st.CurLba -= st.SmallJumpStep;
            } else {
                st.CurLba = st.StartLba;
            }
            st.JumpedBack = true;
            break;
        case JumpKind::SmallUp:  // towards the end
            if (st.CurLba + st.SmallJumpStep + st.BlockSize <= st.EndLba) st.CurLba += st.SmallJumpStep;
            // Marked forward even when the step did not fit.
            st.JumpedForward = true;
            break;
    }
    return j.resetAfter;
}

void ScanControls::Push(JumpRequest j) {
    std::lock_guard lock(mutex_);
    jumps_.push_back(j);
    // Set under the lock after the push, so a worker seeing the flag finds the jump queued;
    // TakeJumps clears it with the queue.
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
    // Bits 0..4 are 50 ms, 200 ms, 600 ms, big, err: only 600, big and err gives 4|8|16 = 0x1C,
    // the default.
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
    // The version moves only after the copy, so a worker that sees it change reads the new limits.
    limitsVersion_.fetch_add(1, std::memory_order_acq_rel);
}

ClassBounds ScanControls::Limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

}  // namespace kvl
