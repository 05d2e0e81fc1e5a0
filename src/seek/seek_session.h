#pragma once
// The seek test's records, owned by one context object: the panel's options, what a running
// worker picks up, what the window shows, the worker's outbox and the worker with its 1 ms timer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ata/ata_channel.h"
#include "base/random.h"
#include "scan/scan_timer.h"

namespace kvl {

class ChannelOwner;
class SekThread;

// SeekModeGrp's items; the fourth (caption-less, beside "Bad!") reads and rewrites with WRITE LONG.
enum class SeekMode : int { Seek = 0, Verify = 1, Read = 2, Bad = 3 };

inline constexpr int kSeekTimeoutMin = 5, kSeekTimeoutMax = 10000, kSeekTimeoutDefault = 50;
// The first address a 28-bit command cannot carry.
inline constexpr int64_t kSeekLba28Limit = 0x10000000;
// Counted passes between two temperature readings (the reading is on the one after).
inline constexpr uint32_t kTermoPasses = 4000;

// The panel's controls as the start reads them (UI thread).
struct SeekOptions {
    std::string StartLbaText = "0";  // SeekStartLbaEdit
    std::string EndLbaText = "1";    // SeekEndLbaEdit
    int TimeoutMs = kSeekTimeoutDefault;  // SeekTioEdit
    int Mode = 0;                    // SeekModeGrp item index
    bool TermoCtrl = true;           // TermoCtrlBox checked
    bool TermoCtrlEnabled = true;    // TermoCtrlBox enabled
    bool BreakInnerLoops = false;    // EnaBrkInCyclChk
};

// What the start needs of the drive (from its passport).
struct SeekDriveFacts {
    int64_t MaxLba = 0;
    bool LbaSupported = true;
    bool SmartSupported = false;
    bool PollingFallback = false;  // the 1 ms timer could not be created: this test polls
};

// What the window shows of the seek test.
struct SeekDisplay {
    bool running = false;          // SeekBtn "Stop" in red (else "Seek" in blue)
    bool badItemEnabled = true;    // the fourth item of SeekModeGrp
    bool rtChkEnabled = true;      // RTChk
    int64_t lba = 0;               // SeekLbaOut shows " " + lba
    std::string timeLed = "0.0 ms";  // SeekTimeLed
    std::string tmprtLed = " n/a";   // SeekTmprtLed
    uint64_t averages = 0;         // how many averages were shown (a new one is due to the view)
    bool operator==(const SeekDisplay&) const = default;
};

// Called on the UI thread.
class SeekView {
public:
    virtual ~SeekView() = default;
    virtual void ShowDisplay(const SeekDisplay&) {}
    // The start changed the options the panel shows (the end box, TermoCtrlBox).
    virtual void OptionsChanged(const SeekOptions&) {}
    virtual void Bell() {}
    // The worker has ended: what it wrote into the session is final.
    virtual void WorkerEnded() {}
};

// What the start needs from the rest of the program; the window, the command line and the tests
// implement it.
class SeekHost {
public:
    virtual ~SeekHost() = default;
    // Ends a running surface scan with its line ("Scan was terminated by Seek!"); nothing when none runs.
    virtual void EndScan() {}
    // The passport read, announcing and updating (it may rewrite the panel's boxes).
    virtual bool GetPassport(SeekDriveFacts& facts, SeekOptions& options) = 0;
    // The S.M.A.R.T. read of the temperature attribute from the drive, as ReadSmart's code:
    // the value, -2 when the drive has no such attribute, -1 for any other failure. Called on the
    // UI thread (the window refreshes its S.M.A.R.T. tables with it).
    virtual int32_t ReadTemperature() { return -1; }
    // The warning of the destructive mode; true only for Yes.
    virtual bool ConfirmWrite(const std::string& warning) = 0;
    // The start unchecked biglbaChk.
    virtual void Lba48SwitchedOff() {}
    // Lets the window process pending events (before the temperature read).
    virtual void ProcessEvents() {}
};

// What a running worker picks up at every pass (UI thread writes, worker reads).
struct SeekControls {
    std::atomic<int> timeoutMs{kSeekTimeoutDefault};
    std::atomic<bool> termoCtrl{true};
    std::atomic<bool> breakInnerLoops{false};
    // A change of the range's end while the test runs (a host protected area set meanwhile):
    // taken at the next pass when not negative.
    std::atomic<int64_t> newEndLba{-1};
};

// A temperature as SeekTmprtLed shows it: the low byte of the raw value as a signed number, " °C".
std::string SeekTemperatureText(int32_t raw);

enum class SeekEvent : uint8_t { Bell, TermoOff, WorkerEnded };

// How the worker reaches the UI thread without waiting for it: the newest display and events.
class SeekOutbox {
public:
    void Publish(const SeekDisplay& d);
    void Post(SeekEvent e);
    // UI side: the newest display into `shown` (true when it changed) and the events in order.
    std::vector<SeekEvent> Drain(SeekDisplay& shown, bool& changed);

private:
    std::mutex mutex_;
    SeekDisplay display_;
    bool dirty_ = false;
    std::vector<SeekEvent> events_;
};

// The worker's state while it runs (the worker's thread only, read by tests afterwards).
struct SeekState {
    int64_t SeekStartLba = 0;
    int64_t SeekEndLba = 1;
    int64_t SeekLba = 0;
    uint32_t SeekPollCount = 0;
    uint32_t SeekTimeoutCount = 0;
    bool SeekTimedOut = false;
    uint8_t SeekFailure = 0;  // 0 none, 1 time-out, 2 the drive reported an error
    uint8_t SeekError = 0;    // the error register of a failure 2
    int32_t SeekStartTemperature = -1;
    int32_t SeekLastTemperature = -1;  // the newest reading of the watch (-1: none since the start)
    SeekMode Mode = SeekMode::Seek;
    bool SmartSupported = false;
    bool PollingFallback = false;  // the 1 ms timer could not be created: this test polls
    std::string ModeSuffix;
    std::string AverageText = "0.0";
    std::string TemperatureText = " n/a";
    uint64_t Passes = 0;        // passes counted into the averages
    std::atomic<uint64_t> PassesTried{0};  // every pass of the loop (read while it runs)
    uint64_t AverageSum = 0;    // all passes in 0.1 ms, for the final average of a front end
};

class SeekSession {
public:
    SeekSession(AtaContext& ata, ChannelOwner& coord, Random& random);
    ~SeekSession();
    SeekSession(const SeekSession&) = delete;
    SeekSession& operator=(const SeekSession&) = delete;

    AtaContext& ata;
    ChannelOwner& coord;
    Random& random;

    SeekOptions options;    // the panel (UI thread)
    SeekControls controls;  // picked up by a running worker
    SeekState state;        // the worker's while it runs
    SeekDisplay display;    // the UI thread's copy of the shown values
    SeekOutbox outbox;
    SeekHost* host = nullptr;  // for the temperature read of a running worker (UI thread)
    ScanTimer::Mode timerMode;
    // Passes after which the worker ends as by Break All (0: no limit); the command line's --passes.
    uint64_t passLimit = 0;
    // The drive clock's millisecond at which the worker ends as by Break All (0: none); --time.
    int64_t endAtMs = 0;
    // A 1 ms timer that cannot be created (tests); the start then falls back to polling.
    bool timerUnavailable = false;

    SekThread* Worker() { return worker_.get(); }
    ScanTimer& Timer() { return *timer_; }
    void SetTimerMode(ScanTimer::Mode mode);
    void StartWorker();
    bool WorkerRunning() const;
    bool WorkerOutstanding() const { return outstanding_; }
    void WorkerEndHandled() { outstanding_ = false; }
    // Stops the worker (Break All), or without any further line (the scan start).
    void StopWorker();
    void StopWorkerQuietly();
    // Waits for the worker to end, letting the window process events meanwhile (and running the
    // worker's steps for the UI thread).
    void WaitForWorker();

private:
    std::unique_ptr<ScanTimer> timer_;
    std::unique_ptr<SekThread> worker_;
    bool outstanding_ = false;
};

}  // namespace kvl
