#pragma once
// The running scan's records: the state the worker owns, the controls through which the window
// reaches a running worker, and the display values the worker publishes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "scan/scan_stats.h"
#include "scan/scan_types.h"

namespace kvl {

// Owned by the start while no worker runs, by the worker while it runs.
struct ScanState {
    int64_t StartLba = 0;
    int64_t EndLba = 1;
    int64_t ScanRange = 1;
    int64_t CurLba = 0;
    uint16_t BlockSize = 256;
    uint16_t BlockSizeSelected = 256;
    ScanOp Op = ScanOp::Verify;
    ScanDirection Direction = ScanDirection::Forward;
    int64_t BflyLow = 0, BflyHigh = 0, BflyMid = 0;
    bool BflySide = false;
    int64_t RandomEndTimeMs = 0;  // on the drive clock's millisecond scale
    int64_t NowTimeMs = 0;
    uint32_t TimeoutMs = 10000;
    int32_t BlockTime = 0;
    bool BlockTimedOut = false;
    uint8_t BlockError = 0;
    char BlockClass = '1';
    bool FastBlock = false;
    ScanEndState EndState = ScanEndState::Running;
    bool DefectoscopeOn = false;
    bool LongWriteOn = false;
    bool EndedByRefusal = false;  // a command of the range could not be addressed: the scan stopped
    uint32_t LoopPass = 1;
    bool JumpedForward = false, JumpedBack = false;
    int64_t BigJumpStep = 0, SmallJumpStep = 0;
    uint16_t LongWriteSector = 0;
    ScanCounters Counters;
    std::string ResultText;

    // Statistics of the display step.
    uint8_t SpeedSampleBlocks = 250;
    uint16_t SpeedCount = 0, ProgressCount = 0;
    uint8_t FastBlockSkip = 0;
    uint64_t SpeedSampleStart = 0, SpeedSampleTicks = 0;
    uint32_t SpeedKbs = 0;
    bool SpeedValid = false;
    uint8_t ProgressEvery = 1;
    int64_t RemainSeconds = 0;
    bool MapScrambled = false;
    uint64_t SectorsDone = 0;  // sectors of the painted blocks since the fresh start
};

// A failed block as the worker handled it (where, its map letter, its error register), or a slow
// block whose line was logged as a warning (its class and its time in ms).
struct BadBlockRecord {
    int64_t lba = 0;
    uint16_t sectors = 0;
    char letter = 'T';
    uint8_t error = 0;
    int32_t ms = 0;
};

// A remap or erase the worker did: the sectors it wrote and whether the drive took them.
struct RepairRecord {
    int64_t lba = 0;
    uint16_t sectors = 0;
    BadBlockAction action = BadBlockAction::Remap;
    bool ok = false;
};

// The failed (or warned-of, or repaired) blocks of the pass (the worker adds, reports read).
template <class T>
class LockedList {
public:
    void Clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    void Add(const T& r) {
        std::lock_guard lock(mutex_);
        items_.push_back(r);
    }
    std::vector<T> All() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};
using BadBlockList = LockedList<BadBlockRecord>;
using RepairList = LockedList<RepairRecord>;

// A jump asked for by the pad; the worker applies it at the top of its next block.
enum class JumpKind : uint8_t { BigForward, BigBack, SmallUp, SmallDown };
struct JumpRequest {
    JumpKind kind;
    bool resetAfter;  // "Reset HDD after jump"
};

// Moves the position (or the butterfly pointers) for a jump and marks the next block; the
// butterfly's jumps stay inside the range. Returns true when the drive is to be reset after it.
bool ApplyJumpToState(ScanState& st, const JumpRequest& j);

// What the window may change while the worker runs. Plain values are atomics; jumps queue.
struct ScanControls {
    std::atomic<uint8_t> direction{0};
    std::atomic<uint32_t> timeoutMs{10000};
    std::atomic<int64_t> randomEndTimeMs{0};
    std::atomic<uint8_t> logBoxBits{0x1C};  // bit 0 50, 1 200, 2 600, 3 big, 4 err
    std::atomic<uint8_t> action{0};
    std::atomic<uint8_t> endAction{0};
    std::atomic<bool> breakInnerLoops{false};
    std::atomic<uint32_t> loopPassLimit{0};  // a loop test ends after this pass (0: never)
    std::atomic<uint64_t> resumedAtTsc{0};
    std::atomic<bool> resetCounters{false};  // "RS" during a scan: the worker counts from 0 again  // Continue: the speed sample restarts from here

    void Push(JumpRequest j);
    std::vector<JumpRequest> TakeJumps();
    bool HasJumps() const { return jumpsPending_.load(std::memory_order_acquire); }

    void SetLogBoxes(const ScanLogBoxes& b);
    ScanLogBoxes LogBoxes() const;

    // The class limits; the worker copies them when their version moves.
    void SetLimits(const ClassBounds& l);
    ClassBounds Limits() const;
    uint64_t LimitsVersion() const { return limitsVersion_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    std::vector<JumpRequest> jumps_;
    ClassBounds limits_;
    std::atomic<uint64_t> limitsVersion_{0};
    std::atomic<bool> jumpsPending_{false};
};

// The ink of SpeedLed from a fresh start on: " sensing", and the speeds after it.
inline constexpr uint32_t kSensingRgb = 0x38C75C;  // RGB 56, 199, 92

// The values the worker shows: position, speed, times, counters (it alone writes them while it runs).
struct ScanReadout {
    int64_t LbaOut = 0;
    std::string LbaOut1 = "0";
    std::string SpeedLed = " sensing";
    uint32_t SpeedLedRgb = 0x00FF00;    // the LED's own green until a start says " sensing"
    std::string ScTimeLed = "00:00:00";
    std::string ScanMbLed = " 0";
    std::string ScanPercentLed = " 0";
    int TrackBar = 0;
    int DftMeter = 0;
    int DftMeterMax = 256;
    uint32_t SpeedKbs = 0;
    bool SpeedValid = false;
    ScanCounters Counters;
    bool MapScrambled = false;  // the map hint shows "Unknown"
};

// The state of the scan's controls (the UI thread alone writes them).
struct ScanButtons {
    bool running = false;       // ScanStartBtn "Stop" (red) instead of "Start" (blue)
    bool paused = false;        // PauseBtn "Continue"; PauseLed blinks (AniTimer) unless DontBlink
    bool blinking = false;      // AniTimer on
    bool gridEnabled = true;
    bool rtChkEnabled = true;
    bool setupEnabled = true;   // ScBlockSizeBox and ScanRWGrp
    uint32_t breakLed = 0x808080;
};

struct ScanDisplay {
    ScanReadout readout;
    ScanButtons buttons;
};

}  // namespace kvl
