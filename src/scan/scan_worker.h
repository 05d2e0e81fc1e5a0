#pragma once
// The surface-scan worker: one thread that walks the range block by block, times every block,
// classifies it or hands it to the bad-block procedures, and publishes what the window shows
// without waiting for the window. It drives the channel through its own context whose port
// space and log pass the scan gate, so one-shot commands and Pause park it between port
// accesses (never inside the register writes of one command) and before its log lines.
#include <atomic>
#include <memory>
#include <thread>

#include "ata/ata_channel.h"
#include "ata/time_base.h"
#include "channel/gated_worker.h"
#include "scan/scan_state.h"

namespace kvl {

class ScanSession;

class ScnThread : public GatedWorker {
public:
    explicit ScnThread(ScanSession& session);
    ~ScnThread() override;

private:
    enum class Exit { Results, EndOfRange, Quiet };

    void Execute() override;
    Exit BlockLoop();
    bool InnerBreak() const;

    // Steps of a block.
    void PickUpControls();
    void ApplyJump(const JumpRequest& j);
    bool BusyWait();        // false: break seen (go to the results)
    void AddDeviceTime(uint64_t ticksPerUnit, int64_t limit);
    void GiveProcessorBack();
    uint64_t DeviceTimeUnit() const;  // clock ticks in one unit of a block's time (0: not measured)
    enum class Phase { Done, Failed, Broken };
    Phase DataPhase();
    Phase WholeCommandDataPhase();
    Phase LongWritePhase();
    void Classify();
    void PaintBlock();
    bool Advance();         // false: the range is done
    // Issues an LBA command; false when the channel's form cannot carry it: the line is logged,
    // nothing is sent and the scan ends with its results.
    bool Issue(uint8_t command, uint32_t count, int64_t lba);
    void NoteRefusal(uint8_t command, uint32_t count, int64_t lba);

    // Bad blocks.
    void HandleBadBlock();
    void SectorProbe();
    void Remap();
    void Erase();

    // The end.
    bool EndOfRange();  // true: a loop pass follows
    void Results();
    void Finish(bool loopPassDue);
    void PublishDisplay();
    int64_t NowMs() const;

    ScanSession& s_;
    ScanState& st_;
    ScanReadout d_;
    ClassBounds limits_;
    uint64_t limitsVersion_ = ~uint64_t{0};
    ScanLogBoxes boxes_;
    BadBlockAction action_ = BadBlockAction::Ignore;
    bool refused_ = false;  // a command of the block could not be addressed
    // How the polling units wait (spinning at real-time priority), and when the processor was
    // last given back to ordinary threads.
    Delay100usSteps::Wait unitWait_ = Delay100usSteps::Wait::SleepThenSpin;
    uint64_t cpuGivenBackAt_ = 0;  // the thread's processor time, microseconds
};

}  // namespace kvl
