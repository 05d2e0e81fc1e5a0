#pragma once
// The scan options of the Tests page: the direction choice with its pictures, and the small
// handlers that keep the options consistent with each other.
#include <cstdint>
#include <string>

#include "scan/scan_session.h"

namespace kvl {

class ScanView;

// How the page looks for a direction.
struct DirectionLook {
    ScanDirection direction = ScanDirection::Forward;
    bool trackBarVisible = false;       // random: the TrackBar instead of ScanPercentLed/ScanPercTx
    uint32_t lbaOut1Fill = 0xC5C4BE;    // butterfly: white with teal text; else light grey, grey text
    uint32_t lbaOut1Text = 0x808080;
    bool lbaOut1Zero = true;            // the text "0" (not butterfly)
};

// SelectScanDirection: 0..3 forward, reverse, random, butterfly; anything else resets to forward.
DirectionLook SelectScanDirection(ScanSession& s, int d);
// A click on a direction picture; logs the change while a scan runs.
DirectionLook DirectionPictureClick(ScanSession& s, ScanDirection d);

// The resource name of a direction picture: FWD_ON, FWD_OFF, ... BTF_OFF (the window draws them).
std::string DirectionPictureName(ScanDirection d, bool on);

// Option handlers.
void ScanRWGrpClick(ScanSession& s, ScanOp op);
void ScRemapGroupClick(ScanSession& s, BadBlockAction action);  // Restore also switches 48-bit off
void ScDftChkClick(ScanSession& s, bool checked);
void EnLwChkClick(ScanSession& s, bool checked);
// AutoRepQnChk: QnRepTimeBox is enabled exactly while auto-repeat is on (AutoRepeatJumps).
void AutoRepQnChkClick(ScanSession& s, bool checked);
void EndScanVarBoxChange(ScanSession& s, EndAction action);
void MaxLbaButtonClick(ScanSession& s);
void Button3Click(ScanSession& s);
void RndScTimeEditClick(ScanSession& s, int minutes);
void ScanTimeEditChange(ScanSession& s, uint32_t ms);
void ErLogBoxesClick(ScanSession& s, const ScanLogBoxes& boxes);
void EnaBrkInCyclChkClick(ScanSession& s, bool checked);

}  // namespace kvl
