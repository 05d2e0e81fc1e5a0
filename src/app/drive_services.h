#pragma once
// The drive services the window's handlers share: one worker coordinator (the scan and seek
// workers and the one-shot commands that suspend them), one drive-command lock (one drive
// command at a time, a close deferred until it ends) and the program's channel context.
#include "ata/ata_channel.h"
#include "scan/drive_command_guard.h"
#include "scan/worker_coordination.h"

namespace kvl {

struct DriveServices {
    explicit DriveServices(AtaContext& a);
    DriveServices(const DriveServices&) = delete;
    DriveServices& operator=(const DriveServices&) = delete;

    WorkerCoordinator workers;
    DriveCommandLock commandLock;
    AtaContext* ata = nullptr;
};

}  // namespace kvl
