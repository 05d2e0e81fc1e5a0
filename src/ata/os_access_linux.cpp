// The operating-system access path on Linux: the whole disks of /sys/block through SG_IO.
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ata/os_access.h"
#include "ata/sg_io_transport.h"

namespace kvl {

// The third argument is true exactly for a no-data command, the case whose answer carries the
// returned registers; a data command goes out as data-in and reads 512 bytes.
std::array<uint8_t, 16> AtaPassThrough16Cdb(const ApiCommand& c) {
    return AtaPassThrough16(ApiAtaCommand(c), ApiProtocol(c), ApiProtocol(c) == AtaProtocol::NonData);
}

// Leaves `regs` untouched and returns false when the decoded sense has no registers; otherwise all
// eight IDEREGS bytes come from them.
bool RegistersFromSense(const uint8_t* sense, size_t senseLen, uint8_t regs[8]) {
    const DecodedSense d = DecodeSense(sense, senseLen);
    if (!d.registers) return false;
    IdeRegsFrom(d.regs, regs);
    return true;
}

namespace {

// A probe opens the node read-only and sends IDENTIFY DEVICE with a 10000 time-out. A node that
// cannot be opened counts as not answering, and the descriptor is closed before the result is
// returned.
bool AnswersPassThrough(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    SgIoTransport transport(fd);
    AtaPassThrough pt(transport, 10000);
    const bool ok = IdentifyAnswers(pt);
    ::close(fd);
    return ok;
}

}  // namespace

// If the directory cannot be read, `ec` is set and the list comes back empty, so every Open fails.
// Sorting makes the numbering independent of directory order.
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

// Only disks that answer the probe are counted, and each Open lists and probes them again.
// Example: sda answers, sdb does not, sdc answers, so drive 1 is sdc. If the read-write reopen
// fails, the device stays closed.
bool SgIoDiskDevice::Open(uint8_t drive) {
    Close();
    int index = 0;
    for (const auto& name : CandidateDisks()) {
        const std::string node = devDir_ + "/" + name;
        if (!AnswersPassThrough(node)) continue;
        if (index++ == drive) {
            fd_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) return false;
            transport_ = std::make_unique<SgIoTransport>(fd_);
            pt_ = std::make_unique<AtaPassThrough>(*transport_, 10000);
            return true;
        }
    }
    return false;
}

bool SgIoDiskDevice::Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                             size_t& returned) {
    returned = 0;
    if (fd_ < 0 || !pt_) return false;
    return PassThroughControl(*pt_, code, in, inSize, out, outSize, returned);
}

// The pass-through and its transport are released before the descriptor they use is closed.
void SgIoDiskDevice::Close() {
    pt_.reset();
    transport_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kvl
#endif
