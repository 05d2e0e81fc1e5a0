// The operating-system access path on Linux: SG_IO with ATA PASS-THROUGH(16).
#if defined(__linux__)
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ata/os_access.h"

namespace kvl {

std::array<uint8_t, 16> AtaPassThrough16Cdb(const ApiCommand& c) {
    std::array<uint8_t, 16> cdb{};
    cdb[0] = 0x85;  // ATA PASS-THROUGH(16)
    if (c.dataSize != 0) {
        cdb[1] = 4 << 1;  // PIO data-in
        cdb[2] = 0x0E;    // T_DIR from the device, BYT_BLOK, length in the sector count
    } else {
        cdb[1] = 3 << 1;  // non-data
        cdb[2] = 0x20;    // CK_COND: return the registers
    }
    cdb[4] = c.features;
    cdb[6] = c.sectorCount;
    cdb[8] = c.sectorNumber;
    cdb[10] = c.cylLow;
    cdb[12] = c.cylHigh;
    cdb[13] = c.driveHead;
    cdb[14] = c.command;
    return cdb;
}

bool RegistersFromSense(const uint8_t* sense, size_t senseLen, uint8_t regs[8]) {
    if (senseLen < 8 || (sense[0] & 0x7F) != 0x72) return false;
    const size_t total = std::min(senseLen, size_t{8} + sense[7]);
    for (size_t at = 8; at + 14 <= total; at += 2 + size_t{sense[at + 1]}) {
        const uint8_t* d = sense + at;
        if (d[0] != 0x09) continue;
        regs[0] = d[3];   // error
        regs[1] = d[5];   // sector count
        regs[2] = d[7];   // LBA low
        regs[3] = d[9];   // LBA mid
        regs[4] = d[11];  // LBA high
        regs[5] = d[12];  // device
        regs[6] = d[13];  // status
        regs[7] = 0;
        return true;
    }
    return false;
}

namespace {

struct PassThroughResult {
    bool ok = false;
    size_t dataBytes = 0;
    uint8_t regs[8] = {};
    bool haveRegs = false;
};

PassThroughResult SendPassThrough(int fd, const ApiCommand& c, uint8_t* data) {
    PassThroughResult r;
    auto cdb = AtaPassThrough16Cdb(c);
    uint8_t sense[64] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 10000;
    if (c.dataSize != 0) {
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxfer_len = c.dataSize;
        io.dxferp = data;
    } else {
        io.dxfer_direction = SG_DXFER_NONE;
    }
    if (ioctl(fd, SG_IO, &io) < 0) return r;
    r.haveRegs = RegistersFromSense(sense, io.sb_len_wr, r.regs);
    if (r.haveRegs && (r.regs[6] & 0x01)) return r;  // the drive answered ERR
    const bool transportOk = io.host_status == 0 && (io.driver_status & 0x0F) == 0;
    // CK_COND makes a good non-data command end with CHECK CONDITION carrying the registers.
    const bool statusOk = io.status == 0 || (c.dataSize == 0 && r.haveRegs);
    if (!transportOk || !statusOk) return r;
    r.ok = true;
    r.dataBytes = c.dataSize != 0 ? c.dataSize - static_cast<size_t>(std::max(io.resid, 0)) : 0;
    return r;
}

bool AnswersPassThrough(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ApiCommand identify;
    identify.dataSize = 512;
    identify.sectorCount = 1;
    identify.sectorNumber = 1;
    identify.command = 0xEC;
    uint8_t data[512];
    const bool ok = SendPassThrough(fd, identify, data).ok;
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<std::string> SgIoDiskDevice::CandidateDisks() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sysBlock_, ec)) {
        // Partitions are not listed in /sys/block; virtual devices have no "device" behind them.
        if (std::filesystem::exists(entry.path() / "device", ec)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SgIoDiskDevice::Open(uint8_t drive) {
    Close();
    int index = 0;
    for (const auto& name : CandidateDisks()) {
        const std::string node = devDir_ + "/" + name;
        if (!AnswersPassThrough(node)) continue;
        if (index++ == drive) {
            fd_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
            return fd_ >= 0;
        }
    }
    return false;
}

bool SgIoDiskDevice::Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                             size_t& returned) {
    returned = 0;
    if (fd_ < 0) return false;
    if (code == smart_ioctl::kGetVersion) {
        int version = 0;
        if (ioctl(fd_, SG_GET_VERSION_NUM, &version) < 0 || outSize < 24) return false;
        std::memset(out, 0, outSize);
        out[0] = 1;
        out[4] = 0x0F;
        returned = 24;
        return true;
    }
    if (code != smart_ioctl::kSendDriveCommand && code != smart_ioctl::kRcvDriveData) return false;
    if (inSize < smart_ioctl::kCommandBlockSent || outSize < smart_ioctl::kResultHeader + 512) return false;
    CommandBlock block;
    std::memcpy(block.data(), in, block.size());
    const ApiCommand c = ParseCommandBlock(block);
    uint8_t* data = out + smart_ioctl::kResultHeader;
    const PassThroughResult r = SendPassThrough(fd_, c, data);
    if (!r.ok) return false;
    out[0] = static_cast<uint8_t>(c.dataSize & 0xFF);
    out[1] = static_cast<uint8_t>(c.dataSize >> 8);
    if (c.dataSize != 0) {
        returned = smart_ioctl::kResultHeader + r.dataBytes;
    } else {
        if (r.haveRegs) std::memcpy(data, r.regs, 8);
        returned = smart_ioctl::kResultHeader + 8;
    }
    return true;
}

void SgIoDiskDevice::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kvl
#endif
