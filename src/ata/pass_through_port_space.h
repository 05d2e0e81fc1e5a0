#pragma once
// The pass-through channel: a virtual task file in front of a disk reached through ATA
// PASS-THROUGH. It keeps the registers as a drive does (each command-block register with its
// previous byte for the 48-bit form, read back with HOB in Device Control) and sends the command
// when the Command register is written:
//  - a non-data or data-in command at once; the data of a data-in command is then read from the
//    Data register with DRQ set until the last word;
//  - a data-out command once the program has written its whole data phase to the Data register.
// A data command of the sector read/write family goes as its DMA form where the drive does DMA
// (IDENTIFY word 49 bit 8); the program still moves its data through the Data register.
// Afterwards Status, Error, Count, LBA and Device are the ones the device returned (or, where it
// returned none, the registers as written with Status 50h), so errors and the failing LBA reach
// the program as on ports.
//
// The command runs whole inside one access, so polling never sees BSY: the device's time is
// kept for the busy waits (TakeCommandTicks). A worker's gate parks it only between accesses, so
// a one-shot command that takes the channel while the worker's command is in the system waits
// for that request to come back (the device's time, at most the time-out), and then runs on a
// channel whose last command has ended. A request that does not reach the drive is a
// transport failure: one error line in the log, the program's break is requested, and the
// channel is cut off (PortSpace::CutOff; reads answer 0) until the break is cleared for the
// next operation. Ports outside the channel read all ones.
//
// SECURITY ERASE UNIT keeps a drive busy for minutes or hours, and its request ends only when
// the erase does. It goes out on a thread of its own with a time-out from the drive's erase
// time, and until its answer is back the channel reads BSY as a drive on ports does and ignores
// register writes: the program sees an erase that has started, and its later commands wait for
// the drive as they would on ports.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "ata/ata_channel.h"
#include "ata/ata_pass_through.h"
#include "ata/clock.h"
#include "ata/port_space.h"
#include "base/event_log.h"

namespace kvl {

class PassThroughPortSpace : public PortSpace {
public:
    struct Setup {
        std::string name;  // the device as the log names it ("/dev/sdb")
        uint16_t base = 0x170;
        uint16_t ctrl = 0x376;
        uint32_t timeoutMs = 15000;
        // The data of READ / WRITE SECTORS and MULTIPLE go as READ / WRITE DMA where the drive
        // does DMA: a translating layer may move PIO data a sector at a time, DMA in one go.
        bool dataByDma = true;
        // How long the launch of a long command waits for an answer that comes at once (a
        // refused password), so that answer is what the program reads next.
        uint32_t quickAnswerMs = 1000;
    };
    // `log` gets the transport failure's line; `brk` is the program's break request.
    PassThroughPortSpace(ScsiTransport& transport, Clock& clock, Setup setup, EventLog* log, BreakState* brk);
    ~PassThroughPortSpace() override;

    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void Out16(uint16_t port, uint16_t value) override;
    void Out32(uint16_t port, uint32_t value) override;
    void InString16(uint16_t port, uint16_t* dst, size_t count) override;
    void InString32(uint16_t port, uint32_t* dst, size_t count) override;
    void OutString16(uint16_t port, const uint16_t* src, size_t count) override;
    void OutString32(uint16_t port, const uint32_t* src, size_t count) override;
    void InDiscard32(uint16_t port, size_t count) override;
    void OutZeros32(uint16_t port, size_t count) override;
    bool CutOff() const override;
    uint64_t TakeCommandTicks() override { return commandTicks_.exchange(0); }
    bool RunsCommandsWhole() const override { return true; }
    bool LastCommandNotPassedOn() const override { return notPassedOn_; }

    const std::string& Name() const { return setup_.name; }
    // The channel's ports, where the program looks for the task file (set before any worker runs).
    void SetPorts(uint16_t base, uint16_t ctrl) {
        setup_.base = base;
        setup_.ctrl = ctrl;
    }
    // Transport failures since the channel was made (the command line's exit status).
    int Failures() const { return failures_.load(); }
    const std::string& LastFailure() const { return lastFailure_; }
    AtaPassThrough& PassThrough() { return pt_; }
    void SetDataByDma(bool on) { setup_.dataByDma = on; }
    // A long command (the security erase) is in the device; false once its answer is in place.
    bool LongCommandRunning();
    // Waits for the long command's answer, if one is out.
    void WaitLongCommand();
    // The time-out the last long command went out with, in milliseconds.
    uint32_t LongCommandTimeoutMs() const { return longTimeoutMs_; }

private:
    enum class Phase : uint8_t { Idle, DataIn, DataOut };
    struct Reg {
        uint8_t cur = 0, prev = 0;
        void Write(uint8_t v) { prev = cur; cur = v; }
    };

    bool IsData(uint16_t port) const { return port == setup_.base; }
    void WriteCommand(uint8_t command);
    void Execute();
    void StartLongCommand(const AtaCommand& sent);
    void Finish(const PassThroughAnswer& a);
    void Present(const PassThroughAnswer& a);
    void Fail(const std::string& why);
    void Reset();
    bool Reserve(size_t bytes);
    void ReadData(void* dst, size_t bytes);  // dst null: the data are dropped
    void WriteData(const void* src, size_t bytes);  // src null: zeros
    void Tick() {
        if (busTicks_) clock_.SpinTicks(busTicks_);
    }

    AtaPassThrough pt_;
    Clock& clock_;
    Setup setup_;
    EventLog* log_;
    BreakState* brk_;
    uint64_t busTicks_ = 0;  // on a virtual clock a register access takes a bus cycle, so waits end

    Reg features_, count_, lbaLow_, lbaMid_, lbaHigh_;
    uint8_t device_ = 0x00, devCtl_ = 0x00, status_ = 0x50, error_ = 0x01;

    Phase phase_ = Phase::Idle;
    AtaCommand pending_;
    AtaCommandShape shape_;
    uint8_t endStatus_ = 0x50;
    uint8_t sentCommand_ = 0;              // the opcode that goes to the device
    AtaProtocol sentProtocol_ = AtaProtocol::NonData;
    bool driveDoesDma_ = true;             // from the last IDENTIFY DEVICE passed through
    uint16_t eraseTime_ = 0, enhancedEraseTime_ = 0;  // IDENTIFY words 89 and 90, the same
    bool notPassedOn_ = false;
    uint8_t* buf_ = nullptr;
    size_t capacity_ = 0, length_ = 0, pos_ = 0;

    std::future<PassThroughAnswer> long_;  // the long command's answer while it is out
    uint64_t longStart_ = 0;
    uint32_t longTimeoutMs_ = 0;

    std::atomic<uint64_t> commandTicks_{0};
    mutable std::atomic<bool> failed_{false};
    std::atomic<int> failures_{0};
    std::string lastFailure_;
};

}  // namespace kvl
