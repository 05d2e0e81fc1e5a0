#pragma once
// The surface scan's small value types and the options of the Tests page.
#include <cstdint>
#include <string>

namespace kvl {

enum class ScanOp : uint8_t { Verify = 0, Read = 1, Write = 2 };
enum class ScanDirection : uint8_t { Forward = 0, Reverse = 1, Random = 2, Butterfly = 3 };
enum class ScanEndState : uint8_t { Running, FinalReverseBlock, Finished };
enum class EndAction : uint8_t { EndOfTest = 0, StopSpindle = 1, LoopTest = 2, PowerOff = 3 };
enum class BadBlockAction : uint8_t { Ignore = 0, Remap = 1, Erase = 2, Restore = 3 };

// Which "To LOG" boxes beside the class counters are checked (as the window starts: 600, big and
// errors checked).
struct ScanLogBoxes {
    bool Ms50 = false;   // ErLogBx50
    bool Ms200 = false;  // ErLogBx200
    bool Ms600 = true;   // ErLogBx600
    bool Big = true;     // ErLogBxbig
    bool Err = true;     // ErLogBxErr
};

// The options of the Tests and Setup pages that the scan reads. The start takes a copy; the
// values a running scan may pick up later travel through ScanControls.
struct ScanOptions {
    std::string StartLbaText = "0";    // StartLbaEdit
    std::string EndLbaText = "1";      // EndLbaEdit
    std::string BlockSizeText = "256"; // ScBlockSizeBox
    uint32_t TimeoutMs = 10000;        // ScanTimeEdit
    EndAction AtEnd = EndAction::EndOfTest;      // EndScanVarBox
    ScanOp Op = ScanOp::Verify;                  // ScanRWGrp
    BadBlockAction Action = BadBlockAction::Ignore;  // ScRemapGroup
    bool Defectoscope = false;         // ScDftChk
    bool LongWrite = false;            // EnLwChk
    int RandomMinutes = 10;            // RndScTimeEdit (H:mm as minutes)
    ScanLogBoxes LogBoxes;
    bool ResetAfterJump = false;       // RstAftJmpChk
    bool AutoRepeatJumps = true;       // AutoRepQnChk
    int JumpRepeatMs = 50;             // QnRepTimeBox
    bool SwapUpDownKeys = false;       // SwapUpDnkeysChk
    bool ResetBetweenLoopPasses = true;  // ResBetwLoopScanChk
    bool DontBlink = false;            // DontBlinkChk
    bool TimingsByDrive = true;        // CorrTimHDDChk
    bool BreakInnerLoops = false;      // EnaBrkInCyclChk
    bool OnlyNonDestructive = false;   // the start-up switch that disables writing items
    // Enabled states the option handlers change.
    bool DefectoscopeEnabled = true;
    bool LongWriteEnabled = false;
    bool RemapGroupEnabled = true;
};

}  // namespace kvl
