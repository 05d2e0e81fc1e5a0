/*
 * Fills one SG_IO header from the request, issues it on the caller's descriptor and copies status,
 * host and driver status, residue and sense length into the reply. Sense bytes land directly in
 * the reply's buffer. Off Linux, every request is refused with ENOSYS.
 */
#include "ata/sg_io_transport.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <scsi/sg.h>
#include <sys/ioctl.h>
#endif

namespace kvl {

ScsiReply SgIoTransport::Execute(const ScsiRequest& rq) {
    ScsiReply reply;
#if defined(__linux__)
    sg_io_hdr_t io{};
    // SG_IO requires the interface id 'S'.
    io.interface_id = 'S';
    io.cmd_len = rq.cdbLength;
    io.cmdp = const_cast<unsigned char*>(rq.cdb);
    // The kernel writes sense data straight into reply.sense, up to its 64 bytes; sb_len_wr says
    // how many it wrote.
    io.mx_sb_len = sizeof reply.sense;
    io.sbp = reply.sense;
    io.timeout = rq.timeoutMs;
    io.dxfer_len = static_cast<unsigned>(rq.dataLength);
    io.dxferp = rq.data;
    switch (rq.direction) {
        case ScsiDirection::None: io.dxfer_direction = SG_DXFER_NONE; break;
        case ScsiDirection::FromDevice: io.dxfer_direction = SG_DXFER_FROM_DEV; break;
        case ScsiDirection::ToDevice: io.dxfer_direction = SG_DXFER_TO_DEV; break;
    }
    if (::ioctl(fd_, SG_IO, &io) < 0) {
        // osError must be nonzero to mark a refusal, so a failure that left errno at 0 reports
        // EIO.
        reply.osError = errno != 0 ? errno : EIO;
        return reply;
    }
    reply.status = io.status;
    reply.hostStatus = io.host_status;
    reply.driverStatus = io.driver_status;
    reply.residue = io.resid;
    reply.senseLength = io.sb_len_wr;
#else
    (void)rq;
    (void)fd_;
    reply.osError = ENOSYS;
#endif
    return reply;
}

}  // namespace kvl
