#pragma once
// What every drive handler of the window shares: the worker coordinator that parks the scan and
// seek workers around a one-shot command, the lock that lets one drive command run at a time,
// and the channel context. One instance per window.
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

    bool WorkerAlive() const {
        return workers.flags.ScanThreadAlive.load() || workers.flags.SeekThreadAlive.load();
    }
};

}  // namespace kvl
