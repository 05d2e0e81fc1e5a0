// The 55AAh switch on the virtual drive: what it reads, what it writes, and when it writes nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "control_rig.h"
#include "service/mbr_signature.h"

namespace kvl::test {
namespace {

using Sector = std::array<uint8_t, 512>;

// Fills bytes 0 to 509 with i*7+3 cut to one byte, so a write that changed anything other than the
// last two bytes would show in the comparison. The caller chooses bytes 510 and 511.
Sector Pattern(uint8_t b510, uint8_t b511) {
    Sector s{};
    for (size_t i = 0; i < 510; ++i) s[i] = static_cast<uint8_t>(i * 7 + 3);
    s[510] = b510;
    s[511] = b511;
    return s;
}

// Put and Get go straight to the media at sector 0 and send no ATA commands, so they never show up
// in Sent(), Written() or Blocks().
struct MbrRig : ControlRig {
    void Put(const Sector& s) {
        Drive([&](AtaDevice& d) { d.media.Write(0, s.data()); });
    }
    Sector Get() {
        Sector s{};
        Drive([&](AtaDevice& d) { d.media.Read(0, s.data()); });
        return s;
    }
};

// The found word is printed little-endian. Bytes 55h AAh give AA55h, which already counts as set.
// Bytes AAh 55h give 55AAh, which is another word and is overwritten.
TEST(MbrSignature, WritesOnlyWhenTheSignatureDiffers) {
    const struct {
        const char* name;
        bool on;
        uint8_t b510, b511;  // as found
        MbrSwitchOutcome outcome;
        const char* line;
    } cases[] = {
        {"on, none found", true, 0x00, 0x00, MbrSwitchOutcome::Written, "3 Signature 0000h found... Complete"},
        {"on, already there", true, 0x55, 0xAA, MbrSwitchOutcome::AlreadySet, "3 Signature AA55h found... Complete"},
        {"on, another word", true, 0xAA, 0x55, MbrSwitchOutcome::Written, "3 Signature 55AAh found... Complete"},
        {"off, signature found", false, 0x55, 0xAA, MbrSwitchOutcome::Written, "3 Signature AA55h found... Complete"},
        {"off, already clear", false, 0x00, 0x00, MbrSwitchOutcome::AlreadySet, "3 Signature 0000h found... Complete"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        MbrRig r;
        const Sector before = Pattern(k.b510, k.b511);
        r.Put(before);
        EXPECT_EQ(SwitchMbrSignature(r.c, k.on), k.outcome);
        EXPECT_EQ(r.Lines(), (std::vector<std::string>{k.on ? "1 Switch MBR ON command" : "1 Switch MBR OFF command",
                                                       "3 Get passport... OK", k.line}));
        Sector expected = before;
        // The target bytes are 55h AAh for on and 00h 00h for off, whatever was found before.
        expected[510] = k.on ? 0x55 : 0x00;
        expected[511] = k.on ? 0xAA : 0x00;
        EXPECT_EQ(r.Get(), expected) << "only bytes 510 and 511 change";
        const bool wrote = k.outcome == MbrSwitchOutcome::Written;
        // When the outcome is Written, exactly one write must reach LBA 0. Blocks(0x40) showing
        // "0+1" means a one-sector verify of that LBA follows the write. Otherwise nothing is
        // written or verified.
        EXPECT_EQ(r.Written(), wrote ? std::vector<int64_t>{0} : std::vector<int64_t>{});
        EXPECT_EQ(r.Blocks(0x40), wrote ? std::vector<std::string>{"0+1"} : std::vector<std::string>{})
            << "the write is verified";
    }
}

TEST(MbrSignature, NothingWrittenAfterAFailure) {
    {
        MbrRig r;
        // When the passport read is aborted, the switch gives up before reading the sector, so no
        // 0x20 read is ever sent.
        r.Fault({CommandFault::Kind::Abort, 0xEC});
        EXPECT_EQ(SwitchMbrSignature(r.c, true), MbrSwitchOutcome::PassportError);
        EXPECT_EQ(r.log.LastText(), "Drive is corrupted! Process aborted");
        EXPECT_EQ(r.CountOf(0x20), 0);
    }
    {
        MbrRig r;
        // An unreadable sector 0 stops the switch before the write, so nothing is written.
        r.Unc({0});
        EXPECT_EQ(SwitchMbrSignature(r.c, true), MbrSwitchOutcome::ReadError);
        EXPECT_EQ(r.Lines().back(), "4 Error reading MBR");
        EXPECT_TRUE(r.Written().empty());
    }
    {
        MbrRig r;  // the sector does not read back after the write
        // Only the verify that follows the write fails. The error is added to the line that
        // reports the found word.
        r.Fault({CommandFault::Kind::Unc, 0x40, 0});
        EXPECT_EQ(SwitchMbrSignature(r.c, true), MbrSwitchOutcome::WriteError);
        EXPECT_EQ(r.Lines().back(), "4 Signature 0000h found... Error writing MBR");
    }
    {
        MbrRig r;  // a disk the system holds
        r.Put(Pattern(0, 0));
        // A refusal stops everything before the first command, even the passport read, and the
        // refusal text is logged as an error line.
        r.ata.writeRefusal = "/dev/sdz is in use by the system: nothing is written to it";
        EXPECT_EQ(SwitchMbrSignature(r.c, true), MbrSwitchOutcome::Refused);
        EXPECT_EQ(r.Lines().back(), "4 /dev/sdz is in use by the system: nothing is written to it");
        EXPECT_TRUE(r.Sent().empty());
        EXPECT_EQ(r.Get(), Pattern(0, 0));
    }
}

}  // namespace
}  // namespace kvl::test
