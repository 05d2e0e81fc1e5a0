#pragma once
// The operating-system access path: an ATA command handed to the disk driver as the SMART
// pass-through requests of the Windows disk interface (command block SENDCMDINPARAMS, result
// block SENDCMDOUTPARAMS with the data at offset 16). The request logic is one algorithm over a
// small DiskIoctlDevice interface with three bindings:
//  - SgIoDiskDevice (Linux): SG_IO with the SCSI ATA PASS-THROUGH(16) CDB on a whole disk;
//  - PassThroughDiskDevice: the disk of the pass-through channel;
//  - PortDiskDevice: the command on a channel's task-file registers (the virtual machine's drive
//    answers it as it answers the register path);
//  - WindowsDiskDevice (_WIN32 only): CreateFile/DeviceIoControl on \\.\PhysicalDriveN.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ata/ata_pass_through.h"
#include "base/event_log.h"

namespace kvl {

class PortSpace;
class Clock;

namespace smart_ioctl {
constexpr uint32_t kGetVersion = 0x74080;        // SMART_GET_VERSION (DFP_GET_VERSION)
constexpr uint32_t kSendDriveCommand = 0x7C084;  // SMART_SEND_DRIVE_COMMAND: no data
constexpr uint32_t kRcvDriveData = 0x7C088;      // SMART_RCV_DRIVE_DATA: 512 bytes in
constexpr size_t kCommandBlockSent = 32;
constexpr size_t kResultBlockSize = 557;
constexpr size_t kVersionBlockSize = 28;
constexpr size_t kResultHeader = 16;  // cBufferSize + DRIVERSTATUS; data or registers follow
}  // namespace smart_ioctl

// The command block as sent (the first 32 bytes of SENDCMDINPARAMS, packed):
// 0-3 buffer size; 4 features, 5 sector count, 6 sector number, 7 cylinder low, 8 cylinder high,
// 9 drive/head, 10 command, 11 reserved; 12 drive number; 13-31 reserved.
using CommandBlock = std::array<uint8_t, smart_ioctl::kCommandBlockSent>;
using ResultBlock = std::array<uint8_t, smart_ioctl::kResultBlockSize>;

struct ApiCommand {
    uint8_t drive = 0;
    uint16_t dataSize = 0;  // 0 or 512
    uint8_t features = 0, sectorCount = 0, sectorNumber = 0, cylLow = 0, cylHigh = 0, driveHead = 0xA0, command = 0;
};

// Drive/head gets ((drive AND 1) << 4) ORed in: drive 1 with A0h sends B0h.
CommandBlock BuildCommandBlock(const ApiCommand& c);
// The command block read back (for the bindings that execute it).
ApiCommand ParseCommandBlock(const CommandBlock& block);

// What a platform offers: open a physical drive by number, one control request, close.
class DiskIoctlDevice {
public:
    virtual ~DiskIoctlDevice() = default;
    virtual bool Open(uint8_t drive) = 0;  // false: invalid handle
    // False when the request is refused; `returned` receives the bytes written to `out`.
    virtual bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                         size_t& returned) = 0;
    virtual void Close() = 0;
};

// ApiDriveCommand over a device binding; a handle it cannot open, a driver that does not answer
// its version request and a refused command are logged as errors. UI thread only.
class OsDriveAccess {
public:
    OsDriveAccess(DiskIoctlDevice& device, EventLog& log) : device_(device), log_(log) {}

    // True: the result block holds the driver's answer (for data-in, the 512 bytes at offset 16;
    // for a no-data command, the returned registers at offset 16). The result block is cleared
    // before every request; a reply shorter than the header plus the data counts as refused.
    bool ApiDriveCommand(const ApiCommand& c);
    const ResultBlock& Result() const { return result_; }
    const CommandBlock& LastCommandBlock() const { return command_; }
    // The 512 data bytes of the last data-in answer as 256 little-endian words.
    void CopyDataWords(uint16_t* words) const;

private:
    DiskIoctlDevice& device_;
    EventLog& log_;
    CommandBlock command_{};
    ResultBlock result_{};
    std::array<uint8_t, smart_ioctl::kVersionBlockSize> version_{};
};

// Executes the command blocks on a channel's task-file registers: drive 0 is the master, drive 1
// the slave (the drive/head byte says which); any other number has no handle.
class PortDiskDevice : public DiskIoctlDevice {
public:
    PortDiskDevice(PortSpace& io, Clock& clock, uint16_t basePort = 0x170, uint64_t timeoutTicks = 0);
    bool Open(uint8_t drive) override;
    bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t& returned) override;
    void Close() override { open_ = false; }

private:
    bool WaitNotBusy();

    PortSpace& io_;
    Clock& clock_;
    uint16_t base_;
    uint64_t timeout_;
    bool open_ = false;
};

// The command block as an ATA command through ATA PASS-THROUGH: data-in when it asks for data
// (the request reads 512 bytes), non-data with the registers returned otherwise.
AtaCommand ApiAtaCommand(const ApiCommand& c);
AtaProtocol ApiProtocol(const ApiCommand& c);
// IDEREGS (features=error, count, number, cyl low, cyl high, drive/head, command=status).
void IdeRegsFrom(const AtaReturnedRegisters& r, uint8_t regs[8]);
// The version request and the two command requests, carried out through ATA PASS-THROUGH.
bool PassThroughControl(AtaPassThrough& pt, uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out,
                        size_t outSize, size_t& returned);
// An IDENTIFY DEVICE through `pt` comes back with its data.
bool IdentifyAnswers(AtaPassThrough& pt);

// One disk already reached through ATA PASS-THROUGH (the pass-through channel's): drive 0.
class PassThroughDiskDevice : public DiskIoctlDevice {
public:
    explicit PassThroughDiskDevice(AtaPassThrough& pt) : pt_(pt) {}
    bool Open(uint8_t drive) override {
        open_ = drive == 0;
        return open_;
    }
    bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t& returned) override;
    void Close() override { open_ = false; }

private:
    AtaPassThrough& pt_;
    bool open_ = false;
};

#if defined(__linux__)
// Linux: drive number N is the N-th entry, in name order, of the whole disks listed in /sys/block
// that have a device behind them (loop, ram and other virtual block devices have none) and
// answer an IDENTIFY DEVICE sent as ATA PASS-THROUGH(16) through SG_IO. The node is /dev/<name>,
// opened read-write for every command and closed after it, as on the original platform.
class SgIoDiskDevice : public DiskIoctlDevice {
public:
    explicit SgIoDiskDevice(std::string sysBlock = "/sys/block", std::string devDir = "/dev")
        : sysBlock_(std::move(sysBlock)), devDir_(std::move(devDir)) {}
    ~SgIoDiskDevice() override { Close(); }
    bool Open(uint8_t drive) override;
    bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t& returned) override;
    void Close() override;

    // The candidate disk names in /sys/block, in name order (before the pass-through probe).
    std::vector<std::string> CandidateDisks() const;

private:
    std::string sysBlock_;
    std::string devDir_;
    int fd_ = -1;
    std::unique_ptr<ScsiTransport> transport_;
    std::unique_ptr<AtaPassThrough> pt_;
};

// The CDB and the register answer of ATA PASS-THROUGH(16), exposed for tests.
std::array<uint8_t, 16> AtaPassThrough16Cdb(const ApiCommand& c);
// Fills IDEREGS from the registers in a sense buffer (DecodeSense); false when it has none.
bool RegistersFromSense(const uint8_t* sense, size_t senseLen, uint8_t regs[8]);
#endif

#if defined(_WIN32)
class WindowsDiskDevice : public DiskIoctlDevice {
public:
    ~WindowsDiskDevice() override { Close(); }
    bool Open(uint8_t drive) override;
    bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t& returned) override;
    void Close() override;

private:
    void* handle_ = nullptr;
};
#endif

}  // namespace kvl
