#pragma once
// What every drive handler of the window shares: the channel's owner (one drive command at a
// time, the scan and seek workers parked around a one-shot command, Break, the close deferral)
// and the channel context. One instance per window.
#include "ata/ata_channel.h"
#include "channel/channel_owner.h"

namespace kvl {

struct DriveServices {
    explicit DriveServices(AtaContext& a);
    DriveServices(const DriveServices&) = delete;
    DriveServices& operator=(const DriveServices&) = delete;

    ChannelOwner channel;
    AtaContext* ata = nullptr;

    bool WorkerAlive() const {
        return channel.flags.ScanThreadAlive.load() || channel.flags.SeekThreadAlive.load();
    }
};

}  // namespace kvl
