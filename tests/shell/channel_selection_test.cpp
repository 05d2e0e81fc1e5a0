/*
 * These tests cover ChannelSelection, which turns list items, typed hex edits, stored custom ports
 * and PCI rows into the base, control and status ports of an AtaContext. Primary and system-board
 * ports are guarded by a PrimaryPermission, and a refused choice falls back to the secondary
 * channel. Each selection writes a log line, and every change is refused while the worker-alive
 * query reports a live worker. The fixture points the context at a scripted port space and a
 * memory log, and a plain flag answers the worker query, so each test can switch it.
 */
#include "ata/channel_selection.h"

#include <gtest/gtest.h>

#include "support/expecting_port_space.h"

namespace kvl {
namespace {

// Logged when a guarded or unpermitted port is refused.
constexpr const char* kBlocked = "Primary port is blocked. Please, read manual";
// This fallback line has no "h" after the port numbers, unlike the line that an ordinary secondary
// selection logs.
constexpr const char* kFallback = "Select SECONDARY port: base=170, alternative=376h";

class ChannelTest : public testing::Test {
protected:
    ChannelTest() {
        ctx.io = &ports;
        ctx.log = &log;
        // The lambda reads the field each time it is called, so a test can flip workerAlive
        // between calls.
        sel.SetWorkerAliveQuery([this] { return workerAlive; });
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) out.push_back(r.text);
        return out;
    }
    std::vector<int> Kinds() const {
        std::vector<int> out;
        for (const LogRow& r : log.Rows()) out.push_back(r.kind);
        return out;
    }
    // This checks the channel's ports, the selected list item and both edit texts together.
    void ExpectSecondary() const {
        EXPECT_EQ(ctx.ch.BasePort, 0x170);
        EXPECT_EQ(ctx.ch.CtrlPort, 0x376);
        EXPECT_EQ(sel.Controls().portItem, kPortSecondary);
        EXPECT_EQ(sel.Controls().baseText, "170");
        EXPECT_EQ(sel.Controls().altText, "376");
    }
    // This imitates keystrokes: each growing prefix is applied as unfinished, so "D000" applies
    // "D", "D0", "D00" and then "D000".
    void Type(const std::string& text, bool base = true) {
        for (size_t i = 1; i <= text.size(); ++i) {
            if (base) sel.ApplyBaseEdit(text.substr(0, i), false);
            else sel.ApplyAltEdit(text.substr(0, i), false);
        }
    }

    ScriptedPortSpace ports;
    MemoryEventLog log;
    AtaContext ctx;
    PrimaryPermission perm;
    ChannelSelection sel{ctx, perm};
    bool workerAlive = false;
};

// Each character of " Base" reads as one hex digit, with the space and "s" counted as zero, which
// gives 0BA0E. "12345" loses its top digit to the 16-bit limit. HexText pads to the given minimum
// width.
TEST(ParseHex, NonDigitsCountAsZeroAndTheResultKeeps16Bits) {
    EXPECT_EQ(ParseHex(" Base"), 0xBA0E);
    EXPECT_EQ(ParseHex("1f0"), 0x1F0);
    EXPECT_EQ(ParseHex(""), 0);
    EXPECT_EQ(ParseHex("12345"), 0x2345);
    EXPECT_EQ(HexText(0x170, 2), "170");
    EXPECT_EQ(HexText(0x0A, 2), "0A");
    EXPECT_EQ(HexText(0x170, 4), "0170");
}

TEST_F(ChannelTest, EachItemSetsItsPortsAndLogsItsLine) {
    perm.PrimaryEnabled = true;
    sel.SelectChannel(kPortPrimary);
    EXPECT_EQ(ctx.ch.BasePort, 0x1F0);
    EXPECT_EQ(ctx.ch.StatusPort, 0x3F6);
    EXPECT_EQ(sel.Controls().portItem, kPortPrimary);
    sel.SelectChannel(kPortSecondary);
    // Stored custom ports take effect only when the custom item is selected next.
    sel.SetStoredCustomPorts(0xD400, 0xD802);
    sel.SelectChannel(kPortCustom);
    EXPECT_EQ(ctx.ch.BasePort, 0xD400);
    EXPECT_EQ(ctx.ch.StatusPort, 0xD802);
    EXPECT_TRUE(sel.Controls().editsEnabled);
    EXPECT_EQ(sel.Controls().baseText, "D400");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Select PRIMARY port: base=1F0h, alternative=3F6h",
                                                 "Select SECONDARY port: base=170h, alternative=376h",
                                                 "Select EXTERNAL port: base=D400h, alternative=D802h"}));
    // The primary line is logged with kind 4, and the secondary and external lines with kind 1.
    EXPECT_EQ(Kinds(), (std::vector<int>{4, 1, 1}));
    sel.SelectChannel(7);  // no such item: nothing changes
    EXPECT_EQ(log.Size(), 3u);
    EXPECT_EQ(ctx.ch.BasePort, 0xD400);
}

TEST_F(ChannelTest, PrimaryWithoutPermissionFallsBackWithTheLineWithoutH) {
    struct Case {
        const char* name;
        bool enabled, allowed;
    };
    // Primary needs both flags: the first case lacks PrimaryEnabled and the second lacks
    // PrimaryAllowed.
    for (const Case& c : {Case{"Enable PM missing", false, true}, Case{"non-destructive", true, false}}) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // The brace list fills PrimaryEnabled and then PrimaryAllowed.
        perm = {c.enabled, c.allowed};
        sel.SelectChannel(kPortPrimary);
        ExpectSecondary();
        EXPECT_EQ(Lines(), (std::vector<std::string>{kBlocked, kFallback}));
        EXPECT_EQ(Kinds(), (std::vector<int>{4, 1}));
    }
    EXPECT_TRUE(ports.Writes().empty());  // the primary ports were never touched
}

// Every way a guarded port can arrive is refused the same way: the blocked line, the
// secondary fallback line, and the secondary channel.
TEST_F(ChannelTest, GuardedPortsAreRefusedWhateverTheirWay) {
    struct Case {
        const char* name;
        uint16_t base, ctrl;
        bool evenWithPm;  // system-board ports stay refused with "Enable PM"
    };
    // A base claims eight registers, so 1E9h through 1F0h reaches the primary base, and 3F0h
    // through 3F7h covers 3F6h. Controls 3F6h and 3F7h, and ports 60h and 61h, are refused
    // directly.
    const Case cases[] = {
        {"primary base", 0x1F0, 0xD802, false},  {"base reaching 1F0h", 0x1E9, 0xD802, false},
        {"base inside", 0x1F7, 0xD802, false},   {"base reaching 3F6h", 0x3F0, 0xD802, false},
        {"control 3F6h", 0xD400, 0x3F6, false},  {"control 3F7h", 0xD400, 0x3F7, false},
        {"system board base", 0x60, 0xD802, true}, {"system board control", 0xD400, 0x61, true},
    };
    for (const Case& c : cases) {
        for (const char* way : {"typed", "stored", "pci row"}) {
            for (bool pm : {false, true}) {
                // Only the system-board cases are run a second time with "Enable PM" on.
                if (pm && !c.evenWithPm) continue;
                SCOPED_TRACE(std::string(c.name) + ", " + way + (pm ? ", Enable PM" : ""));
                perm = {pm, true};
                // Every pass starts from a permitted custom channel D400h/D802h and an empty log,
                // so only the refusal's lines are left to compare.
                sel.SetStoredCustomPorts(0xD400, 0xD802);
                sel.SelectChannel(kPortCustom);
                log.Clear();
                const std::string w = way;
                if (w == "typed") {
                    // Typed entry edits whichever field differs from the D400h start, marked as
                    // finished. Width 3 turns 60h into "060".
                    if (c.base != 0xD400) sel.ApplyBaseEdit(HexText(c.base, 3), true);
                    else sel.ApplyAltEdit(HexText(c.ctrl, 3), true);
                } else if (w == "stored") {
                    sel.SetStoredCustomPorts(c.base, c.ctrl);
                    sel.SelectChannel(kPortCustom);
                } else {
                    sel.ApplyPciRow(c.base, c.ctrl);
                }
                ExpectSecondary();
                EXPECT_EQ(Lines(), (std::vector<std::string>{kBlocked, kFallback}));
            }
        }
    }
}

TEST_F(ChannelTest, PermittedPrimaryPortsPassButNotSystemBoardOnes) {
    perm.PrimaryEnabled = true;
    // With permission, a PCI row carrying the primary's ports selects the primary item, and it
    // logs nothing.
    sel.ApplyPciRow(0x1F0, 0x3F6);
    EXPECT_EQ(ctx.ch.BasePort, 0x1F0);
    EXPECT_EQ(sel.Controls().portItem, kPortPrimary);
    // 1E8h through 1EFh stops one port short of 1F0h.
    sel.ApplyPciRow(0x1E8, 0x3F6);  // just below the primary's reach: an ordinary custom port
    EXPECT_EQ(ctx.ch.BasePort, 0x1E8);
    EXPECT_EQ(sel.Controls().portItem, kPortCustom);
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(ChannelTest, TypingACustomBaseAppliesItAfterTheLastKeystroke) {
    sel.SelectChannel(kPortCustom);
    // With alternate status off, the status port is the base plus 7: D000h gives D007h.
    sel.SetAltStatus(false);
    log.Clear();
    Type("D000");
    EXPECT_EQ(ctx.ch.BasePort, 0xD000);
    EXPECT_EQ(ctx.ch.StatusPort, 0xD007);
    EXPECT_EQ(sel.Controls().CustomBase, 0xD000);
    EXPECT_TRUE(log.Rows().empty());  // "D", "D0" were too low to apply and were passed over silently
}

TEST_F(ChannelTest, TypingThroughAGuardedValueIsSilentUntilTheTextIsFinished) {
    sel.SelectChannel(kPortCustom);
    log.Clear();
    // The "1F0" prefix is not refused because it is unfinished; only the whole "1F00" is applied.
    Type("1F00");  // passes "1F0" on the way
    EXPECT_EQ(ctx.ch.BasePort, 0x1F00);
    EXPECT_TRUE(log.Rows().empty());
    // The prefixes "1", "1F" and "1F0" are all unfinished, and each is too low to apply or is
    // guarded, so nothing changes.
    Type("1F0");
    EXPECT_EQ(ctx.ch.BasePort, 0x1F00);  // no refusal while typing, and nothing applied
    EXPECT_TRUE(log.Rows().empty());
    // Only a finished edit can trigger the refusal and the fallback.
    sel.ApplyBaseEdit("1F0", true);  // editing finished
    ExpectSecondary();
    EXPECT_EQ(Lines(), (std::vector<std::string>{kBlocked, kFallback}));
}

TEST_F(ChannelTest, Typing170MovesToSecondaryWithoutALine) {
    sel.SelectChannel(kPortCustom);
    log.Clear();
    // A custom base that equals the secondary's moves the list to the secondary item, and no line
    // is logged.
    Type("170");
    EXPECT_EQ(sel.Controls().portItem, kPortSecondary);
    EXPECT_EQ(ctx.ch.BasePort, 0x170);
    EXPECT_EQ(sel.Controls().CustomBase, 0x170);  // taken while the list was still on " Custom"
    EXPECT_TRUE(log.Rows().empty());
}

// The status port is the control port while alternate status is on, and the base plus 7 while it
// is off: 170h gives 177h and D400h gives D407h.
TEST_F(ChannelTest, StatusPortFollowsAltStatusAfterEveryChange) {
    sel.SelectChannel(kPortSecondary);
    EXPECT_EQ(ctx.ch.StatusPort, 0x376);
    sel.SetAltStatus(false);
    EXPECT_EQ(ctx.ch.StatusPort, 0x177);
    sel.SelectChannel(kPortCustom);
    EXPECT_EQ(ctx.ch.StatusPort, 0xD407);
    // A new control port changes the status port only while alternate status is on.
    sel.ApplyAltEdit("D806", true);
    EXPECT_EQ(ctx.ch.StatusPort, 0xD407);
    EXPECT_EQ(ctx.ch.CtrlPort, 0xD806);
    EXPECT_EQ(sel.Controls().CustomAlt, 0xD806);
    sel.SetAltStatus(true);
    EXPECT_EQ(ctx.ch.StatusPort, 0xD806);
}

TEST_F(ChannelTest, PciRowFromSecondaryRemembersBothCustomPorts) {
    sel.SelectChannel(kPortSecondary);
    sel.ApplyPciRow(0xE000, 0xE402);
    EXPECT_EQ(sel.Controls().portItem, kPortCustom);
    EXPECT_EQ(sel.Controls().baseText, "E000");
    EXPECT_EQ(sel.Controls().CustomBase, 0xE000);
    EXPECT_EQ(sel.Controls().CustomAlt, 0xE402);
    EXPECT_TRUE(sel.Controls().editsEnabled);
}

TEST_F(ChannelTest, SlaveLogsStatusPortAndSelectsTheDevice) {
    sel.SelectChannel(kPortSecondary);
    log.Clear();
    // This presets the value at the device register. The write expected below, B0h, is A0h with
    // the slave bit 10h.
    ports.Set(0x176, 0xA0);
    sel.SetSlave(true);
    EXPECT_EQ(ctx.ch.DevBit, 0x10);
    EXPECT_EQ(ports.Writes(), (std::vector<PortAccess>{Wr(0x176, 0xB0)}));
    sel.SetAltStatus(false);
    sel.SetSlave(false);
    EXPECT_EQ(ctx.ch.DevBit, 0x00);
    // The logged alternative is the status port in use: 376h with alternate status on, and 177h
    // after it is turned off.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Set SLAVE port (base=170, alternative=376)",
                                                 "Set MASTER port (base=170, alternative=177)"}));
}

TEST_F(ChannelTest, FortyEightBitRebuildsTheBlockSizeList) {
    sel.SetLba48(true);
    EXPECT_TRUE(ctx.ch.Lba48);
    // The 48-bit list has seven sizes, and the selection stays on "256".
    EXPECT_EQ(sel.Controls().blockSizes.size(), 7u);
    EXPECT_EQ(sel.Controls().blockSizes[static_cast<size_t>(sel.Controls().blockSizeIndex)], "256");
    sel.SetLba48(false);
    EXPECT_EQ(sel.Controls().blockSizes, (std::vector<std::string>{"32", "64", "128", "256"}));
    // Back in 28-bit mode only four sizes remain, and index 3 still names "256".
    EXPECT_EQ(sel.Controls().blockSizeIndex, 3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"48bit access enabled", "48bit access disabled"}));
}

TEST_F(ChannelTest, ControlsAreRefusedWhileAWorkerLives) {
    // The controls are enabled exactly when no worker lives.
    EXPECT_TRUE(ChannelControlsEnabled(false));
    EXPECT_FALSE(ChannelControlsEnabled(true));
    sel.SelectChannel(kPortSecondary);
    log.Clear();
    ports.ClearLog();
    workerAlive = true;
    const ChannelControls before = sel.Controls();
    // Each setter returns false and leaves the ports, the controls, the log and the port space
    // untouched.
    EXPECT_FALSE(sel.SelectChannel(kPortCustom));
    EXPECT_FALSE(sel.ApplyBaseEdit("D000", true));
    EXPECT_FALSE(sel.ApplyAltEdit("D802", true));
    EXPECT_FALSE(sel.SetSlave(true));
    EXPECT_FALSE(sel.SetAltStatus(false));
    EXPECT_FALSE(sel.SetLba48(true));
    EXPECT_FALSE(sel.ApplyPciRow(0xE000, 0xE402));
    EXPECT_EQ(ctx.ch.BasePort, 0x170);
    EXPECT_EQ(ctx.ch.DevBit, 0);
    EXPECT_EQ(sel.Controls().portItem, before.portItem);
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_TRUE(ports.Accesses().empty());
}

TEST_F(ChannelTest, LosingPermissionMovesAPrimaryChannelBackOnceNoWorkerLives) {
    perm.PrimaryEnabled = true;
    sel.SelectChannel(kPortPrimary);
    log.Clear();
    workerAlive = true;
    perm.PrimaryAllowed = false;
    // A permission change is held back while a worker runs on the primary channel.
    sel.OnPermissionChanged();
    EXPECT_EQ(ctx.ch.BasePort, 0x1F0);  // the running worker keeps its drive
    workerAlive = false;
    // The deferred move happens here, and it logs only the secondary line, not the blocked line.
    sel.OnWorkersEnded();
    ExpectSecondary();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Select SECONDARY port: base=170h, alternative=376h"}));
}

}  // namespace
}  // namespace kvl
