#pragma once
// The user's side of the seek test: the start, the time-out and temperature boxes, Break All's
// part, the end by the scan start, and the pump that hands the worker's output to the window.
#include <cstdint>
#include <optional>
#include <string>

#include "seek/seek_session.h"

namespace kvl {

// The start line ("Starting seek test: ...").
std::string SeekStartLine(int64_t start, int64_t end, int mode, int timeoutMs);
// An LBA box's text as a 64-bit integer (spaces around it allowed); nullopt when it is none.
std::optional<int64_t> ParseLbaBox(const std::string& text);

// SeekBtn while idle: starts a test. Returns true when a worker was started.
bool SeekBtnClick(SeekSession& s, SeekHost& host, SeekView& view);
// TermoCtrlBox clicked.
void TermoCtrlBoxClick(SeekSession& s, SeekView& view, bool checked);
// SeekTioEdit changed: a running test takes it after its next 64 passes.
void SeekTioEditChange(SeekSession& s, int ms);
// EnaBrkInCyclChk changed.
void SeekBreakInnerLoopsChange(SeekSession& s, bool on);
// The end of the range changed while a test runs (the host protected area was set): the worker
// takes it between two passes. Nothing when no test runs.
void SetRunningSeekEnd(SeekSession& s, int64_t endLba);
// Break All's part: the button back to "Seek", the fourth mode enabled again, the worker ends
// after its pass (at once in a wait with inner-loop breaking).
void BreakSeek(SeekSession& s, SeekView& view);
// The scan start ends the seek test: the controls back to idle, "Seek was terminated by Scan!",
// and the worker has left (also from a timer wait) before this returns.
void TerminateSeekForScan(SeekSession& s, SeekView& view);
// Hands the worker's display and events to the view and runs its steps for the UI thread.
// Returns true while a test is under way.
bool PumpSeek(SeekSession& s, SeekView& view);

}  // namespace kvl
