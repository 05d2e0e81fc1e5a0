#pragma once
// The drive facts the scan start needs, read with one IDENTIFY DEVICE, for front ends that have
// no passport read of their own (the command line, tests). The window passes the facts of its
// passport read instead.
#include "ata/ata_channel.h"
#include "scan/scan_session.h"

namespace kvl {

// Logs "Get passport..." and its outcome; false when the drive did not answer.
bool ReadScanDriveFacts(AtaContext& a, ScanDriveFacts& facts);

}  // namespace kvl
