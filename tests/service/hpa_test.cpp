// The host protected area on the virtual drive: the native size, SET MAX in both modes with
// the drive's own rules, the refusals and the slider.
#include <gtest/gtest.h>

#include "service/hpa.h"
#include "service_rig.h"

namespace kvl {
namespace {

struct Host : HpaHost {
    bool answer = true;
    std::vector<std::string> questions;
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
};

struct Tests : RunningTests {
    std::optional<int64_t> scanAt, seekFrom;
    std::vector<std::string> calls;
    std::optional<int64_t> ScanPosition() override { return scanAt; }
    std::optional<int64_t> SeekStart() override { return seekFrom; }
    void SetScanEnd(int64_t l) override { calls.push_back("scan end " + std::to_string(l)); }
    void EndScan() override { calls.push_back("scan ended"); }
    void SetSeekEnd(int64_t l) override { calls.push_back("seek end " + std::to_string(l)); }
    void EndSeek() override { calls.push_back("seek ended"); }
};

struct HpaRig : test::ServiceRig {
    Host host;
    Tests tests;
    HpaContext c{pc, false, &host, &tests};
    HpaRig() {
        ata.ch.Lba48 = true;
        EXPECT_TRUE(GetPassport(pc, false, true));
        Drive().sent.clear();
    }
};

TEST(Hpa, NativeSize) {
    HpaRig r;
    ASSERT_TRUE(NHPABtnClick(r.pc));
    EXPECT_EQ(r.log.LastText(), "Get native size...OK, 312581808 LBAs (152627 Mb)");
    EXPECT_EQ(r.pst.hpa.trackPosition, 400);
    EXPECT_EQ(r.pst.hpa.l1, "312581808");
    r.popt.HpaMb = true;  // shown from the next update on
    EXPECT_EQ(r.pst.hpa.l1, "312581808");
    ASSERT_TRUE(NHPABtnClick(r.pc));
    EXPECT_EQ(r.pst.hpa.l1, "152627 Mb");
}

// Volatile until the power goes, permanent after it; one SET MAX a power cycle.
TEST(Hpa, TemporaryAndPermanent) {
    HpaRig r;
    r.c.Temp = true;
    EXPECT_EQ(HpaBtnClick(r.c, "100 Mb"), HpaOutcome::Set);
    EXPECT_TRUE(r.host.questions.empty());  // only a permanent setting asks
    EXPECT_TRUE(r.Logged("Set HPA Command, Max LBA=204800 (100 Mb), temporarily"));
    EXPECT_EQ(r.Drive().hpa.max, 204800);
    EXPECT_EQ(r.pst.passport.MaxLba, 204800);
    EXPECT_EQ(HpaBtnClick(r.c, "1G"), HpaOutcome::Refused);
    EXPECT_EQ(r.log.LastText(), "HPA error! Wrong LBA parameters or need power-restart!");
    r.PowerCycle();
    EXPECT_EQ(r.Drive().hpa.max, 312500000);

    r.c.Temp = false;
    r.host.answer = false;
    EXPECT_EQ(HpaBtnClick(r.c, "1G"), HpaOutcome::Cancelled);
    ASSERT_EQ(r.host.questions.size(), 1u);
    EXPECT_EQ(r.host.questions[0], HpaQuestion(2097152, 312581808, true));
    EXPECT_EQ(r.CommandsSent(0x37), 2u);  // the two of the first power cycle
    r.host.answer = true;
    EXPECT_EQ(HpaBtnClick(r.c, "1G"), HpaOutcome::Set);
    r.PowerCycle();
    EXPECT_EQ(r.Drive().hpa.max, 2097152);
}

// The question shows the size the box's text was taken as, and what it hides.
TEST(Hpa, QuestionNamesTheSizeAndTheHiddenSectors) {
    const struct {
        int64_t size, native;
        bool permanent;
        const char* text;
    } cases[] = {
        {204800, 312581808, false,
         "Set the maximum address until the drive is powered off?\nNew size: 204800 LBAs, 104.9 MB (100.0 MiB) "
         "(100 Mb).\nLBA 204800..312581807 will be hidden (312377008 LBAs, 159.9 GB)."},
        {1, 312581808, true,
         "Set the maximum address permanently?\nNew size: 1 LBAs, 512 bytes (0 Mb).\nLBA 1..312581807 will be "
         "hidden (312581807 LBAs, 160.0 GB)."},
        {312581808, 312581808, true,
         "Set the maximum address permanently?\nNew size: 312581808 LBAs, 160.0 GB (149.1 GiB) (152627 Mb).\nNo "
         "sector will be hidden."},
        {1000, -1, false,
         "Set the maximum address until the drive is powered off?\nNew size: 1000 LBAs, 512.0 kB (500.0 KiB) (0 "
         "Mb).\nThe sectors from LBA 1000 on will be hidden."},
    };
    for (const auto& k : cases) EXPECT_EQ(HpaQuestion(k.size, k.native, k.permanent), k.text);

    // A host that asks before a temporary size too (the window) gets the question; No sends nothing.
    struct AskingHost : Host {
        bool ConfirmTemporary(const std::string& text) override { return Confirm(text); }
    } asking;
    asking.answer = false;
    HpaRig r;
    r.c.Temp = true;
    r.c.host = &asking;
    EXPECT_EQ(HpaBtnClick(r.c, "100 Mb"), HpaOutcome::Cancelled);
    ASSERT_EQ(asking.questions.size(), 1u);
    EXPECT_EQ(asking.questions[0], HpaQuestion(204800, 312581808, false));
    EXPECT_EQ(r.CommandsSent(0x27) + r.CommandsSent(0x37), 0u);
    EXPECT_EQ(r.Drive().hpa.max, 312500000);
}

TEST(Hpa, SizeAboveNativeAndAbortedCommand) {
    HpaRig r;
    r.c.Temp = true;
    EXPECT_EQ(HpaBtnClick(r.c, "312581809"), HpaOutcome::NotSent);
    EXPECT_EQ(r.log.LastText(), "HPA size 312581809 is beyond the drive's native size, 312581808 LBAs: not sent");
    EXPECT_EQ(r.CommandsSent(0x37), 0u);
    r.Drive().faults.push_back({CommandFault::Kind::Abort, 0x27});
    EXPECT_EQ(HpaBtnClick(r.c, "1000"), HpaOutcome::Refused);
    EXPECT_EQ(r.log.LastText(), "HPA Error!  Error: ABRT, (Press 'PASSPORT' key and try again)");
}

// Sizes that would wrap into another address are refused before anything is sent.
TEST(Hpa, RefusedSizesSendNothing) {
    for (const char* text : {"0", "", "none", "0 Mb", "99999999999999999999", "9999999999999T"}) {
        HpaRig r;
        r.c.Temp = true;
        EXPECT_EQ(HpaBtnClick(r.c, text), HpaOutcome::NotSent) << text;
        EXPECT_TRUE(r.LoggedWithKind(std::string("Wrong HPA size \"") + text + "\", nothing sent", kLogError)) << text;
        EXPECT_EQ(r.CommandsSent(0x27) + r.CommandsSent(0x37), 0u) << text;
    }
}

// A size beyond the native size or beyond what SET MAX can carry never reaches the drive: cut to
// 48 bits, 2^48 + 1000 would set the drive to 1000 sectors. Without a known native size the
// drive's own answer to READ NATIVE MAX decides before SET MAX is sent.
TEST(Hpa, SizesBeyondTheDriveAreRefusedBeforeSetMax) {
    struct Case {
        const char* size;
        bool nativeKnown;
        const char* line;
    };
    for (const Case& c :
         {Case{"281474976711656", true, "HPA size 281474976711656 is beyond the drive's native size, 312581808 LBAs: not sent"},
          Case{"281474976711656", false, "HPA: LBA 281474976711655 is beyond 48-bit addressing: not sent"},
          Case{"312581809", false, "HPA size 312581809 is beyond the drive's native size, 312581808 LBAs: not sent"}}) {
        SCOPED_TRACE(std::string(c.size) + (c.nativeKnown ? " native known" : " native unknown"));
        HpaRig r;
        r.c.Temp = true;
        if (!c.nativeKnown) r.pst.passport.NativeMaxLba = -1;
        EXPECT_EQ(HpaBtnClick(r.c, c.size), HpaOutcome::NotSent);
        EXPECT_TRUE(r.LoggedWithKind(c.line, kLogError));
        EXPECT_EQ(r.CommandsSent(0x37), 0u);
        EXPECT_EQ(r.Drive().hpa.max, 312500000);
    }
}

TEST(Hpa, TwentyEightBitClamp) {
    HpaRig r;
    r.ata.ch.Lba48 = false;
    r.c.Temp = true;
    EXPECT_EQ(HpaBtnClick(r.c, "300000000"), HpaOutcome::Set);
    EXPECT_TRUE(r.Logged("Set HPA Command, Max LBA=300000000 (146484 Mb), temporarily"));
    EXPECT_EQ(r.Drive().hpa.max, 0x0FFFFFFF);  // maximum LBA 0FFFFFFEh
}

TEST(Hpa, SliderEndIsTheNativeSize) {
    HpaRig r;
    HpaTrackChange(r.pc, 400);
    EXPECT_EQ(r.pst.passport.HpaValue, 312581808);  // not 400 x step
    HpaTrackChange(r.pc, 100);
    EXPECT_EQ(r.pst.passport.HpaValue, 312581808 / 400 * 100);
    EXPECT_EQ(r.pst.hpa.l1, std::to_string(312581808 / 400 * 100));
}

// A running test whose position lies past the new end is ended, not pointed backwards.
TEST(Hpa, RunningTestsFollowOrEnd) {
    struct Case {
        std::optional<int64_t> scanAt, seekFrom;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {5000, std::nullopt, {"scan end 9999"}},
        {9999, std::nullopt, {"scan ended"}},
        {std::nullopt, 100, {"seek end 9999"}},
        {std::nullopt, 9999, {"seek ended"}},
    };
    for (const Case& k : cases) {
        HpaRig r;
        r.c.Temp = true;
        r.tests.scanAt = k.scanAt;
        r.tests.seekFrom = k.seekFrom;
        EXPECT_EQ(HpaBtnClick(r.c, "10000"), HpaOutcome::Set);
        EXPECT_EQ(r.tests.calls, k.calls);
    }
}

TEST(Hpa, WriteRefusal) {
    HpaRig r;
    r.ata.writeRefusal = "disk in use";
    EXPECT_EQ(HpaBtnClick(r.c, "1000"), HpaOutcome::NotSent);
    EXPECT_EQ(r.CommandsSent(0x37), 0u);
}

}  // namespace
}  // namespace kvl
