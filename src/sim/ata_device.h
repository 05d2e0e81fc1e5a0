#pragma once
// One emulated ATA drive: its registers, the status protocol, the data phase and the drive's
// state. Commands are rows of one table (command_table.h); Exec owns the protocol around
// them: refuse while busy, ABRT for unknown or refused opcodes, BSY until the completion time
// the handler computed from the clock, then DRQ or the final status.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ata/clock.h"
#include "ata/ata_bits.h"
#include "ata/ata_registers.h"
#include "sim/drive_profile.h"
#include "sim/identify_block.h"
#include "sim/media.h"
#include "sim/mechanics.h"

namespace kvl {

struct SmartLive;

// What one device holds: the task file as written, and the registers the device drives itself.
struct DeviceRegisters : AtaRegisters {
    uint8_t status = 0x50;
    uint8_t error = 0x01;
    uint8_t deviceControl = 0;
};

enum class DataPhase : uint8_t { None, PioIn, PioOut };

enum class PowerMode : uint8_t { Active, Standby };

// A running or finished S.M.A.R.T. test as the data sector reports it.
struct SelfTestState {
    bool running = false;
    bool offline = false;  // off-line data collection (test 0) rather than a self-test
    bool captive = false;
    uint8_t number = 0;
    uint64_t start = 0;
    uint64_t duration = 1;
    uint8_t lastStatus = 0x00;         // byte 363 when no test runs
    uint8_t offlineStatus = 0x82;      // byte 362: 02h completed (80h: auto off-line enabled)
    bool failsOnDefects = false;
};

struct SecurityState {
    bool supported = false;
    bool enabled = false;
    bool locked = false;
    bool frozen = false;
    bool levelMax = false;
    bool expired = false;
    int attemptsLeft = 5;
    bool erasePrepared = false;
    std::array<uint8_t, 32> user{};
    std::array<uint8_t, 32> master{};
};

struct HpaState {
    int64_t max = 0;        // current user-addressable sectors
    int64_t permanent = 0;  // what a power cycle goes back to
    int64_t native = 0;
    bool setThisPowerCycle = false;
};

// A fault a test puts on the drive: the commands it matches end as `kind` says instead of
// running, as a failing drive's would.
struct CommandFault {
    enum class Kind : uint8_t {
        Abort,   // ERR with ABRT
        Unc,     // ERR with UNC, the LBA registers at the failing sector
        Idnf,    // ERR with IDNF, likewise
        Hang,    // busy until a reset
        NoData,  // ends without error and without the data phase it should have
    };
    Kind kind = Kind::Abort;
    int opcode = -1;    // -1: any command
    int64_t lba = -1;   // only commands whose sectors include this one; -1: any
    uint32_t skip = 0;  // matching commands let through first
    uint32_t times = 0; // matching commands it hits after those; 0: every one
};

// One entry of the drive's log of what it was sent, in order.
struct SentCommand {
    bool reset = false;  // a software reset rather than a command
    AtaRegisters regs;   // as they stood when the command register was written
    int64_t lba = -1;    // for a command that names sectors, the first of them, else -1
    uint32_t count = 0;  // and how many
};

class AtaDevice {
public:
    AtaDevice(const DriveProfile& profile, Clock& clock, double ticksPerUs);
    ~AtaDevice();
    AtaDevice(const AtaDevice&) = delete;
    AtaDevice& operator=(const AtaDevice&) = delete;

    // ---- The bus side, called by the channel.
    void WriteRegister(uint16_t offset, uint8_t value);  // offsets 1..6
    void WriteCommand(uint8_t opcode);
    uint8_t ReadRegister(uint16_t offset);  // offsets 1..6, honouring HOB
    uint8_t Status();                       // also the alternate status
    void WriteDeviceControl(uint8_t value);
    void ReadData(uint16_t* dst, size_t words);
    void WriteData(const uint16_t* src, size_t words);
    bool Busy() { return (Status() & ata::kBsy) != 0; }
    // While busy: the clock reading at which the busy time ends by itself, UINT64_MAX when it
    // does not (a hang, a reset held); 0 when not busy.
    uint64_t BusyEndsAt();
    void PowerOn();  // power-on reset: spin-up, then ready

    // ---- The handler side: what the command groups use.
    uint64_t Now() const { return clock_.ReadTsc(); }
    // When the drive's work for the current command starts: after the command overhead and,
    // for a drive woken from standby, the spin-up.
    uint64_t WorkStart() const { return workStart_; }
    void Complete(uint64_t at);
    void Fail(uint64_t at, uint8_t error);
    void Abort() { Fail(workStart_, ata::kAbrt); }
    void Hang();  // busy until a reset
    void DataIn(uint64_t readyAt, size_t words);   // buffer filled; DRQ at `readyAt`
    void DataOut(uint64_t readyAt, size_t words);  // DRQ at `readyAt` for `words` words
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(buffer_.data()); }
    uint16_t* Words() { return buffer_.data(); }

    // The addressed LBA and sector count of the current command (28-bit or 48-bit, CHS too).
    int64_t CommandLba(bool ext) const;
    uint32_t CommandCount(bool ext) const;
    void SetLbaRegisters(int64_t lba, bool ext);
    int64_t Capacity28() const;  // sectors addressable by the 28-bit commands
    uint8_t PreviousCommand() const { return previousCommand_; }

    // Live drive state.
    const DriveProfile& profile;
    DeviceRegisters r;
    Media media;
    Mechanics mech;
    HpaState hpa;
    SecurityState sec;
    SelfTestState test;
    PowerMode power = PowerMode::Active;
    bool smartEnabled = false;
    bool autosave = true;
    bool writeCache = false;
    bool lookAhead = false;
    uint8_t aamLevel = 0;  // 0: switched off
    uint8_t apmLevel = 0;
    int udmaSelected = -1;
    int pioSelected = 4;
    bool reverting = true;  // SET FEATURES 66h/CCh
    std::vector<SimAttribute> attributes;
    std::unique_ptr<SmartLive> smartLive;
    IdentifyLive identifyInitial;  // the live fields as the drive came up
    std::vector<CommandFault> faults;
    // Every command the drive took and every software reset, while `logSent` is set (a test
    // sets it: a long scan would otherwise grow the log without end).
    bool logSent = false;
    std::vector<SentCommand> sent;

    // The command being run, for commands with several data blocks.
    struct Running {
        int64_t lba = 0;       // next sector
        uint32_t left = 0;     // sectors still to move
        bool ext = false;
        Mechanics::Plan plan;  // media timing of a read
        int64_t index = 0;     // sectors done
        uint64_t extra = 0;    // slow-sector ticks already added
    } run;

private:
    void Settle();  // applies the end of a busy period
    SentCommand Describe(uint8_t rowFlags) const;  // the new command as the log keeps it
    bool Faulted(uint8_t rowFlags);                // runs the first fault that matches it
    void ResetSignature();

    Clock& clock_;
    std::array<uint16_t, 260> buffer_{};
    size_t bufPos_ = 0;
    size_t bufLen_ = 0;
    DataPhase phase_ = DataPhase::None;
    uint64_t busyUntil_ = 0;
    uint8_t afterBusy_ = 0x50;   // status shown when the busy period ends
    bool inReset_ = false;       // SRST held
    uint8_t previousCommand_ = 0;
    uint64_t workStart_ = 0;
    uint8_t opcode_ = 0;
};

}  // namespace kvl
