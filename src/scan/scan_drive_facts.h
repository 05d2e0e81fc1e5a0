#pragma once
// What the scan knows of the drive: the facts of the last passport read of the drive, from which
// MAX, the sizes given in "%" and the class-bound labels are taken.
#include "ata/ata_channel.h"
#include "identify/drive_passport.h"
#include "scan/class_bounds.h"
#include "scan/scan_session.h"

namespace kvl {

ScanDriveFacts ScanFactsOf(const DrivePassport& p);

// The class bounds by the passport's rule: M from the passport, the thresholds for the timer
// kind and the drive's UDMA mode.
void BoundsFollowPassport(ClassBounds& b, const DrivePassport& p, bool tscTimerMode);

// Every successful passport read of the drive (the Passport button, the command line's read
// before it resolves sizes) hands its record here, so that the scan follows the drive just read:
// the facts, and the class bounds by the passport's rule (the labels; a running worker picks
// them up at its next block).
void TakePassportFacts(ScanSession& s, const DrivePassport& p);

// A bare IDENTIFY DEVICE for tests and benchmarks that start scans without the passport read.
// Logs "Get passport..." and its outcome; false when the drive did not answer.
bool ReadScanDriveFacts(AtaContext& a, ScanDriveFacts& facts);

}  // namespace kvl
