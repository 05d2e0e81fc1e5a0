#pragma once
// The surface scan's records, owned by one context object: the page's options, the state of
// the running scan, the controls a running worker reads, the block map, the outbox to the
// window, and the worker with its timer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ata/ata_channel.h"
#include "base/random.h"
#include "scan/block_map.h"
#include "scan/class_bounds.h"
#include "scan/scan_outbox.h"
#include "scan/scan_state.h"
#include "scan/scan_timer.h"
#include "scan/scan_types.h"
#include "scan/speed_graph.h"
#include "service/drive_control.h"

namespace kvl {

class ChannelOwner;
class ScnThread;

// What the scan start needs to know of the drive (from its passport).
struct ScanDriveFacts {
    int64_t MaxLba = 0;
    int64_t NativeMaxLba = 0;
    bool LbaSupported = true;
    bool Lba48Supported = false;
    bool HpaSupported = false;
    uint8_t UdmaMode = 0;
    uint8_t VendorCode = 0;
};

// Milliseconds on the drive clock (the random scan's time limit runs on it).
int64_t ScanClockMs(const AtaContext& a);

class ScanSession {
public:
    ScanSession(AtaContext& ata, ChannelOwner& coord, Random& random);
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    AtaContext& ata;          // the program's channel, log and break request
    ChannelOwner& coord;
    Random& random;           // the program-wide generator

    ScanOptions options;      // the Tests page (UI thread)
    ScanControls controls;    // what a running worker picks up
    ScanState state;          // the worker's while it runs
    ScanDisplay display;      // the UI thread's copy of the shown values
    BlockMap map;
    MapFrame mapFrame;        // where the map's cells lie (set at every start and loop pass)
    SpeedGraph graph;
    BadBlockList badBlocks;   // the failed blocks of the pass
    BadBlockList warnedBlocks;  // the slow blocks of the pass whose lines were logged
    RepairList repairs;       // the remaps and erases of the pass
    ScanOutbox outbox;
    ClassBounds bounds;       // the class bounds of the labels (UI thread)
    ScanDriveFacts facts;     // of the last passport read
    AdaptorState adaptor;
    ScanTimer::Mode timerMode;
    bool passEndedByLoop = false;  // the last worker ended for a loop pass

    // The range the user confirmed at the fresh start; loop passes reuse it.
    int64_t confirmedStart = 0, confirmedEnd = 1, confirmedRange = 1;
    bool lba48Forced = false;      // the start switched 48-bit addressing off
    std::string startTimeText;     // StartTimeText

    // Told every classified block's start and time in timer units, on the worker's thread
    // (measurements and exports; set only while no worker runs).
    std::function<void(int64_t lba, int32_t blockTime)> onBlockTimed;

    // The jump pad's key held down and its repeat (UI thread).
    struct JumpPad {
        uint8_t JumpKeyCode = 0;
        bool JumpAutoRepeat = false;
        bool BtnTimerOn = false;
    } pad;

    // Ends a loop test with its results after pass `n` (0: runs until Break All).
    void SetLoopPassLimit(uint32_t n) { controls.loopPassLimit = n; }

    // Copies the class limits the worker classifies with (picked up at its next block).
    void PublishLimits();

    // The 1 ms timer as a thread even on the virtual clock (which then advances 1 ms a tick);
    // only while no worker runs.
    void SetTimerMode(ScanTimer::Mode mode);

    ScnThread* Worker() { return worker_.get(); }
    ScanTimer& Timer() { return *timer_; }
    // Creates and starts a worker for the state as filled in.
    void StartWorker();
    // True when a worker exists that has not ended yet.
    bool WorkerRunning() const;
    // True from a worker's start until the pump has handled its end.
    bool WorkerOutstanding() const { return outstanding_; }
    void WorkerEndHandled() { outstanding_ = false; }
    // Stops the worker (its own stop flag; ClearBreakRequest does not undo it).
    void StopWorker();
    // Stops it without its results line (the seek start ends the scan).
    void StopWorkerQuietly();
    // Waits for the worker to end, letting the window process events meanwhile.
    void WaitForWorker();

private:
    std::unique_ptr<ScanTimer> timer_;
    std::unique_ptr<ScnThread> worker_;
    bool outstanding_ = false;  // UI thread only
};

}  // namespace kvl
