#pragma once
// SG_IO on an open block device: the pass-through channel's transport on Linux.
#include "ata/scsi_transport.h"

namespace kvl {

class SgIoTransport : public ScsiTransport {
public:
    explicit SgIoTransport(int fd) : fd_(fd) {}  // the descriptor stays the caller's
    ScsiReply Execute(const ScsiRequest& request) override;

private:
    int fd_;
};

}  // namespace kvl
