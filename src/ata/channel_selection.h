#pragma once
// Which channel and device the program drives: the port list (primary, secondary, custom), the
// base and control port boxes, master/slave, alternate-status polling and 48-bit addressing.
// Turns the controls into the fields of AtaChannel, logs every change and guards the ports
// that belong to the system disk or the system board.
//
// The window keeps no channel state of its own: it calls the operations below from the
// controls' handlers and then shows Controls() with the controls' signals blocked.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ata/ata_channel.h"

namespace kvl {

enum PortItem : int { kPortPrimary = 0, kPortSecondary = 1, kPortCustom = 2 };
inline constexpr const char* kPortBoxItems[] = {" Primary", "Secondary", " Custom"};

// Hexadecimal text to a port: every character that is not a hex digit counts as a zero digit;
// the result keeps the low 16 bits; "" gives 0.
uint16_t ParseHex(std::string_view text);
// Upper-case hexadecimal with at least `minDigits` digits.
std::string HexText(unsigned value, int minDigits);

// Ports below 100h belong to system-board devices (timer, keyboard, DMA): never a channel.
bool IsSystemBoardPort(uint16_t port);
// Bases whose eight registers reach the primary channel's (1F0h-1F7h) or its control port
// (3F6h/3F7h), and those control ports themselves.
bool IsPrimaryBase(uint16_t base);
bool IsPrimaryCtrl(uint16_t ctrl);

// biglbaChk's effect on the channel, also when a passport read moves the box: 48-bit addressing
// on or off, with its log line.
void SwitchLba48(AtaContext& a, bool on);

// While a scan or seek worker lives the channel controls are off: a changed port would send
// the worker's next command, possibly a confirmed write, to another drive.
inline bool ChannelControlsEnabled(bool workerAlive) { return !workerAlive; }

// The scan block-size list for 28- and 48-bit mode; both lists open on item 3 ("256").
std::vector<std::string> BlockSizeItems(bool lba48);
inline constexpr int kBlockSizeStartIndex = 3;

// May the primary channel be chosen: "Enable PM" in the settings, and non-destructive mode off.
struct PrimaryPermission {
    bool PrimaryEnabled = false;
    bool PrimaryAllowed = true;
    bool Permitted() const { return PrimaryEnabled && PrimaryAllowed; }
};

// What the channel controls show.
struct ChannelControls {
    int portItem = kPortSecondary;  // PortBox
    std::string baseText;           // BasePortEdit
    std::string altText;            // AltPortEdit
    bool editsEnabled = false;
    bool slave = false;             // slavechk
    bool altStatus = true;          // aschk
    bool lba48 = false;             // biglbaChk
    std::vector<std::string> blockSizes = BlockSizeItems(false);  // ScBlockSizeBox
    int blockSizeIndex = kBlockSizeStartIndex;
    uint16_t CustomBase = 0xD400;   // remembered custom ports (settings)
    uint16_t CustomAlt = 0xD802;
};

class ChannelSelection {
public:
    // `ctx` gives the channel record, the port space (for the device select) and the log.
    ChannelSelection(AtaContext& ctx, PrimaryPermission& permission) : ctx_(ctx), perm_(permission) {}

    // Tells whether a scan or seek worker lives; without it none is assumed.
    void SetWorkerAliveQuery(std::function<bool()> alive) { workerAlive_ = std::move(alive); }

    const ChannelControls& Controls() const { return c_; }
    // Grows with every change of Controls(), for a window that refreshes lazily.
    uint64_t Generation() const { return generation_; }

    // Each operation below returns false, changing nothing, while a worker lives.

    // A new item of PortBox (also start-up).
    bool SelectChannel(int item);
    // A changed text of BasePortEdit / AltPortEdit. While the user types (`finished` false)
    // a refused intermediate value is left unapplied and silent; when the text is complete
    // (editing finished, or set by the program) a refused port selects the secondary channel
    // with the "blocked" lines.
    bool ApplyBaseEdit(std::string text, bool finished);
    bool ApplyAltEdit(std::string text, bool finished);
    bool SetAltStatus(bool checked);  // aschk
    bool SetSlave(bool checked);      // slavechk; selects the device at once
    bool SetLba48(bool checked);      // biglbaChk; rebuilds the block-size list
    // The passport read switched 48-bit addressing (SwitchLba48): the box and the block-size list
    // follow the channel without a second log line.
    void FollowLba48();
    // A PCI controller row chosen as the channel.
    bool ApplyPciRow(uint16_t base, uint16_t ctrl);

    // Start-up: values from the settings, applied without running SelectChannel.
    void SetStoredPortItem(int item);
    void SetStoredCustomPorts(uint16_t base, uint16_t alt);
    // Start-up on the custom item: the remembered ports go into the boxes once more.
    bool ReapplyCustomPorts();

    // The primary permission changed (non-destructive mode): a primary channel in use goes back
    // to the secondary. While a worker lives the move waits for OnWorkersEnded().
    void OnPermissionChanged();
    void OnWorkersEnded();

private:
    bool Busy() const { return workerAlive_ && workerAlive_(); }
    bool BaseRefused(uint16_t base) const;
    bool CtrlRefused(uint16_t ctrl) const;
    bool OnPrimaryPorts() const;
    void SetPorts(uint16_t base, uint16_t ctrl);
    void SetEditTexts(std::string base, std::string alt);  // runs both box handlers, as the program's own change
    void FallBackToSecondary();
    bool RefuseEdit(bool finished);
    void DeriveStatusPort();
    void Log(const std::string& text, int kind) { if (ctx_.log) ctx_.log->AddLogLine(text, false, kind); }
    void Changed() { ++generation_; }

    AtaContext& ctx_;
    PrimaryPermission& perm_;
    std::function<bool()> workerAlive_;
    ChannelControls c_;
    bool refusedInEdit_ = false;  // the last finished edit fell back to the secondary channel
    bool pendingMove_ = false;
    uint64_t generation_ = 0;
};

}  // namespace kvl
