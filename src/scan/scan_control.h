#pragma once
// The user's side of the surface scan: the start (fresh start and loop pass), Break All, Pause /
// Continue, the jump pad, and the pump that hands the worker's output to the window.
#include <cstdint>
#include <optional>
#include <string>

#include "scan/scan_session.h"

namespace kvl {

// What the start needs from the rest of the program; the window implements it, the command line
// and the tests too.
class ScanHost {
public:
    virtual ~ScanHost() = default;
    // Ends a running seek test (with its line); nothing when none runs.
    virtual void EndSeekTest() {}
    // The passport read (announcing, updating the LBA limits, which may rewrite the text boxes).
    virtual bool GetPassport(ScanDriveFacts& facts, ScanOptions& options) = 0;
    // The write warning; true only for Yes. `range` names the sectors that will be written.
    virtual bool ConfirmWrite(const std::string& warning, const std::string& range) = 0;
    // The question before a read or verify scan whose bad-block action writes (Remap, Erase);
    // true only for Yes. The window asks it; the command line's --action is its answer.
    virtual bool ConfirmRepair(const std::string& /*warning*/, const std::string& /*range*/) { return true; }
    // The start changed options the page shows (text boxes, end action, "48-bit" unchecked).
    virtual void OptionsChanged(const ScanOptions&) {}
    virtual void Lba48SwitchedOff() {}
    // The time of day as the window shows it (StartTimeText).
    virtual std::string TimeOfDay() { return {}; }
    // Break All's parts outside the scan: the seek test's button, the S.M.A.R.T. monitor box.
    virtual void BreakOthers() {}
};

// The text of the write warning and the line naming the range.
inline constexpr const char* kWriteWarning = "User data will be lost!";
std::string WriteRangeLine(int64_t startLba, int64_t endLba);
// The question and its range line before a bad-block action that writes.
std::string RepairWarning(BadBlockAction action);
std::string RepairRangeLine(BadBlockAction action, int64_t startLba, int64_t endLba);

// The block-size box as a sector count: digits only, at most 65535, and at most 256 with
// 48-bit addressing off (the count register then carries 8 bits). nullopt: refuse the start.
std::optional<uint16_t> ParseBlockSize(const std::string& text, bool lba48);
// The start line ("Starting surface scan, LBA=...").
std::string StartLine(ScanOp op, bool longWrite, ScanDirection dir, BadBlockAction action, const std::string& timeoutText,
                      int64_t startLba, int64_t endLba, bool loopTest, uint32_t loopPass);

// ScanStartBtn: a fresh start, or the next loop pass when the loop test is still running.
// Returns true when a worker was started.
bool ScanBtnClick(ScanSession& s, ScanHost& host, ScanView& view);
// ScanStartBtn as the window wires it: "Start" starts, "Stop" is Break All.
void ScanStartBtnClick(ScanSession& s, ScanHost& host, ScanView& view);
// "RS" (ScanClrListBtn): the counters start from 0, also during a scan.
void ScanClrListBtnClick(ScanSession& s, ScanView& view);
// The seek start ends a running scan: its line, the controls back to idle, the worker ends
// without a results line before the seek test touches the drive.
void TerminateScanForSeek(ScanSession& s, ScanView& view);
// Break All.
void BreakBtnClick(ScanSession& s, ScanHost& host, ScanView& view);
// Pause / Continue.
void PauseBtnClick(ScanSession& s, ScanView& view);

// Hands the worker's readout, map growth and events to the view and acts on the events (the
// loop test's next pass, the end of the worker). The window calls it from a timer; the command
// line and the tests call it in their wait loops. Returns true while a scan is under way.
bool PumpScan(ScanSession& s, ScanHost& host, ScanView& view);

// The jump pad: key codes Up 1, Down 2, Left 4, Right 8.
void QnKeyDown(ScanSession& s, uint8_t code);
void QnKeyUp(ScanSession& s, ScanView& view);
void BtnTimerTimer(ScanSession& s, ScanView& view);
// One jump for a key code (with the Up/Down swap), continuing a paused scan first.
void JumpForKey(ScanSession& s, ScanView& view, uint8_t code);

}  // namespace kvl
