/*
 * Keeps ChannelControls and the AtaChannel in ctx_ in step: each handler returns false while a
 * worker is busy, otherwise stores the control's value, mirrors it into the channel's ports,
 * recomputes the status port and raises the generation. Ports below 100h are always refused, and
 * the primary channel's ports are refused unless PrimaryPermission allows them; a refused complete
 * value goes through FallBackToSecondary. SetEditTexts replays both box handlers as finished
 * edits, and refusedInEdit_ carries a refusal out of them to its caller. A permission change that
 * arrives while a worker is busy waits in pendingMove_ until OnWorkersEnded.
 */
#include "ata/channel_selection.h"

#include <cstdio>

#include "ata/task_file.h"

namespace kvl {

uint16_t ParseHex(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        // The mask is applied after each digit, so "12345" gives 2345h; a non-hex character adds a
        // zero digit, so "1G" gives 10h.
        value = ((value << 4) + digit) & 0xFFFF;
    }
    return static_cast<uint16_t>(value);
}

std::string HexText(unsigned value, int minDigits) {
    char text[16];
    // minDigits only pads: HexText(0x170, 4) is "0170", HexText(0xD400, 2) is "D400".
    std::snprintf(text, sizeof text, "%0*X", minDigits, value);
    return text;
}

bool IsSystemBoardPort(uint16_t port) { return port < 0x100; }

bool IsPrimaryBase(uint16_t base) {
    return (base >= 0x1E9 && base <= 0x1F7) || (base >= 0x3EF && base <= 0x3F7);
}

bool IsPrimaryCtrl(uint16_t ctrl) { return ctrl == 0x3F6 || ctrl == 0x3F7; }

std::vector<std::string> BlockSizeItems(bool lba48) {
    if (lba48) return {"32", "64", "128", "256", "512", "1024", "2048"};
    return {"32", "64", "128", "256"};
}

bool ChannelSelection::BaseRefused(uint16_t base) const {
    // Ports below 100h are refused even with permission; ports reaching the primary channel are
    // refused only without it.
    return IsSystemBoardPort(base) || (IsPrimaryBase(base) && !perm_.Permitted());
}

bool ChannelSelection::CtrlRefused(uint16_t ctrl) const {
    return IsSystemBoardPort(ctrl) || (IsPrimaryCtrl(ctrl) && !perm_.Permitted());
}

bool ChannelSelection::OnPrimaryPorts() const {
    return IsPrimaryBase(ctx_.ch.BasePort) || IsPrimaryCtrl(ctx_.ch.CtrlPort);
}

void ChannelSelection::SetPorts(uint16_t base, uint16_t ctrl) {
    ctx_.ch.BasePort = base;
    ctx_.ch.CtrlPort = ctrl;
    // The status port is a provisional copy; DeriveStatusPort settles it afterwards.
    ctx_.ch.StatusPort = ctrl;
}

void ChannelSelection::DeriveStatusPort() {
    // With alternate status the control port is polled, otherwise the Status register at base+7:
    // base 170h gives 177h.
    ctx_.ch.StatusPort = c_.altStatus ? ctx_.ch.CtrlPort : static_cast<uint16_t>(ctx_.ch.BasePort + 7);
}

void ChannelSelection::FallBackToSecondary() {
    Log("Primary port is blocked. Please, read manual", kLogError);
    SetPorts(0x170, 0x376);
    // Shown directly: running the box handlers again would only repeat these values (and
    // would overwrite the remembered custom ports with the secondary's).
    c_.baseText = "170";
    c_.altText = "376";
    Log("Select SECONDARY port: base=" + HexText(0x170, 2) + ", alternative=" + HexText(0x376, 2) + "h", kLogStep);
    c_.portItem = kPortSecondary;
    DeriveStatusPort();
    Changed();
}

void ChannelSelection::SetEditTexts(std::string base, std::string alt) {
    // Cleared first so a refusal from an earlier call cannot stop this one; after a refused base
    // the fallback has already set both ports, so the alt text is not applied.
    refusedInEdit_ = false;
    ApplyBaseEdit(std::move(base), true);
    if (refusedInEdit_) return;
    ApplyAltEdit(std::move(alt), true);
}

bool ChannelSelection::SelectChannel(int item) {
    if (Busy()) return false;
    // An item outside the list changes nothing but is not reported as busy.
    if (item < kPortPrimary || item > kPortCustom) return true;
    c_.portItem = item;
    c_.editsEnabled = false;
    switch (item) {
        case kPortPrimary:
            if (!perm_.Permitted()) {
                FallBackToSecondary();
                return true;
            }
            SetPorts(0x1F0, 0x3F6);
            // The base handler also moves the list back to Primary, which it does only while the
            // primary channel is permitted.
            SetEditTexts("1F0", "3F6");
            Log("Select PRIMARY port: base=" + HexText(0x1F0, 2) + "h, alternative=" + HexText(0x3F6, 2) + "h",
                kLogError);
            break;
        case kPortSecondary:
            SetPorts(0x170, 0x376);
            SetEditTexts("170", "376");
            Log("Select SECONDARY port: base=" + HexText(0x170, 2) + "h, alternative=" + HexText(0x376, 2) + "h",
                kLogStep);
            break;
        case kPortCustom: {
            c_.editsEnabled = true;
            const uint16_t base = c_.CustomBase, alt = c_.CustomAlt;
            // The remembered base goes through the base handler, so a remembered 170h or 1F0h
            // moves the list off " Custom".
            SetEditTexts(HexText(base, 4), HexText(alt, 4));
            // A remembered port that the guard refuses has already selected the secondary channel.
            if (refusedInEdit_) return true;
            SetPorts(base, alt);
            Log("Select EXTERNAL port: base=" + HexText(base, 2) + "h, alternative=" + HexText(alt, 2) + "h",
                kLogStep);
            break;
        }
    }
    DeriveStatusPort();
    Changed();
    return true;
}

// A refused port: while the user types it waits silently; when editing ends the guard refuses it
// and falls back to the secondary channel.
bool ChannelSelection::RefuseEdit(bool finished) {
    if (finished) {
        refusedInEdit_ = true;
        FallBackToSecondary();
    } else {
        Changed();
    }
    return true;
}

bool ChannelSelection::ApplyBaseEdit(std::string text, bool finished) {
    if (Busy()) return false;
    c_.baseText = std::move(text);
    const uint16_t base = ParseHex(c_.baseText);
    if (BaseRefused(base)) return RefuseEdit(finished);
    ctx_.ch.BasePort = base;
    // The custom base is taken before the list moves: typing 170 in custom mode remembers it.
    const bool wasCustom = c_.portItem == kPortCustom;
    // Typing 170 while on " Custom" moves the list to Secondary, yet wasCustom still stores 170h
    // as the custom base.
    if (base == 0x170) {
        c_.portItem = kPortSecondary;
    } else if (base == 0x1F0) {
        c_.portItem = kPortPrimary;  // only reached while the primary channel is permitted
    } else {
        c_.portItem = kPortCustom;
    }
    // Also remembered when the custom item ends up chosen, so the base is stored with its
    // control port even when a PCI row moved the list from "Secondary" to " Custom".
    if (wasCustom || c_.portItem == kPortCustom) c_.CustomBase = base;
    DeriveStatusPort();
    Changed();
    return true;
}

bool ChannelSelection::ApplyAltEdit(std::string text, bool finished) {
    if (Busy()) return false;
    c_.altText = std::move(text);
    const uint16_t ctrl = ParseHex(c_.altText);
    if (CtrlRefused(ctrl)) return RefuseEdit(finished);
    ctx_.ch.CtrlPort = ctrl;
    ctx_.ch.StatusPort = ctrl;
    // The control port is remembered as custom only while the custom item is shown.
    if (c_.portItem == kPortCustom) c_.CustomAlt = ctrl;
    DeriveStatusPort();
    Changed();
    return true;
}

bool ChannelSelection::SetAltStatus(bool checked) {
    if (Busy()) return false;
    c_.altStatus = checked;
    DeriveStatusPort();
    Changed();
    return true;
}

bool ChannelSelection::SetSlave(bool checked) {
    if (Busy()) return false;
    c_.slave = checked;
    const std::string ports = "(base=" + HexText(ctx_.ch.BasePort, 2) + ", alternative=" +
                              HexText(ctx_.ch.StatusPort, 2) + ")";
    if (checked) {
        // 10h is bit 4 (DEV) of the Device register, which selects the slave.
        ctx_.ch.DevBit = 0x10;
        Log("Set SLAVE port " + ports, kLogStep);
    } else {
        Log("Set MASTER port " + ports, kLogStep);
        ctx_.ch.DevBit = 0x00;
    }
    // The device select is sent at once when a port space is open, so the drive follows without
    // waiting for a command.
    if (ctx_.io) SelectDevice(ctx_);
    Changed();
    return true;
}

void SwitchLba48(AtaContext& a, bool on) {
    a.ch.Lba48 = on;
    if (a.log) a.log->AddLogLine(on ? "48bit access enabled" : "48bit access disabled", false, kLogStep);
}

bool ChannelSelection::SetLba48(bool checked) {
    if (Busy()) return false;
    c_.lba48 = checked;
    SwitchLba48(ctx_, checked);
    c_.blockSizes = BlockSizeItems(checked);
    // Both lists open on "256", so the index stays valid after the list shrinks.
    c_.blockSizeIndex = kBlockSizeStartIndex;
    Changed();
    return true;
}

void ChannelSelection::FollowLba48() {
    // No change means no new generation, so a lazy window is not refreshed for nothing.
    if (c_.lba48 == ctx_.ch.Lba48) return;
    c_.lba48 = ctx_.ch.Lba48;
    c_.blockSizes = BlockSizeItems(c_.lba48);
    c_.blockSizeIndex = kBlockSizeStartIndex;
    Changed();
}

bool ChannelSelection::ApplyPciRow(uint16_t base, uint16_t ctrl) {
    if (Busy()) return false;
    // Either refused port refuses the whole row: neither is applied.
    if (BaseRefused(base) || CtrlRefused(ctrl)) {
        FallBackToSecondary();
        return true;
    }
    SetPorts(base, ctrl);
    c_.editsEnabled = true;
    SetEditTexts(HexText(base, 3), HexText(ctrl, 3));
    DeriveStatusPort();
    Changed();
    return true;
}

void ChannelSelection::SetStoredPortItem(int item) {
    // A stored item out of range falls back to Secondary.
    c_.portItem = (item >= kPortPrimary && item <= kPortCustom) ? item : kPortSecondary;
    Changed();
}

void ChannelSelection::SetStoredCustomPorts(uint16_t base, uint16_t alt) {
    c_.CustomBase = base;
    c_.CustomAlt = alt;
    Changed();
}

bool ChannelSelection::ReapplyCustomPorts() {
    if (Busy()) return false;
    if (c_.portItem != kPortCustom) return true;
    SetEditTexts(HexText(c_.CustomBase, 3), HexText(c_.CustomAlt, 3));
    Changed();
    return true;
}

void ChannelSelection::OnPermissionChanged() {
    // Clears any waiting move when the primary is allowed again or the channel has already left
    // it.
    if (perm_.Permitted() || !OnPrimaryPorts()) {
        pendingMove_ = false;
        return;
    }
    if (Busy()) {
        pendingMove_ = true;
        return;
    }
    pendingMove_ = false;
    SelectChannel(kPortSecondary);
}

void ChannelSelection::OnWorkersEnded() {
    // OnPermissionChanged checks the permission and ports again, so a move is made only if still
    // needed.
    if (pendingMove_) OnPermissionChanged();
}

}  // namespace kvl
