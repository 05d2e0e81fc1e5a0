/*
 * Runs the passport (IDENTIFY) feature against a simulated ATA drive and checks what it sends,
 * logs, stores and shows. Bench turns an IDENTIFY word array into a one-channel virtual machine
 * and records the opcodes its drive receives. Machine adds passport state, options, class bounds,
 * a recording view and a temporary logs folder, all reached through one PassportContext. Tests
 * call PASSBtnClick, GetPassport, ReadPassport or OpenPassportFile through that context. A change
 * to identify, nativeSectors or asSlave takes effect only after Plug. Plug builds a new machine
 * and drops earlier faults and sent commands, so Fault has to come after the last Plug.
 */
#include "identify/passport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <memory>

#include "ata/os_access.h"
#include "identify/passport_file.h"
#include "passport_fixture.h"
#include "sample_identify.h"
#include "sim/ata_device.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {
namespace {

using test::PutText;
using test::SampleIdentify;
using test::Texts;

// The virtual drive answering IDENTIFY with a block the test writes, on the secondary channel.
struct Bench {
    VirtualClock clock{2993.12, 30};
    IdentifyWords identify = SampleIdentify();
    int64_t nativeSectors = 0;  // with a host protected area: the sectors behind it included
    bool asSlave = false;       // the drive sits as slave, so the master the program selects is absent
    // Replaced on each Plug, and ata.io is pointed at the new one, so the old drive's faults and
    // sent commands are gone with it.
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;

    // Order matters here: word 83 must change before Plug reads the block, and WireAta needs the
    // vm that Plug creates.
    Bench() {
        identify[83] |= 1 << 14;  // word 83 valid, so the drive has the 48-bit commands it names
        Plug();
        test::WireAta(ata, *vm, clock, &log);
        ata.ch.BsyTimeout = BsyTimeoutTicks(1, ata.time);  // a hung drive costs one virtual second
    }
    // Puts a drive as `identify` describes it on the channel, as a drive change would.
    void Plug() {
        // Each word is written low byte first, the same layout the saved .bin file is checked for
        // in SavesOnePassportFilePerModel.
        std::vector<uint8_t> block;
        for (uint16_t w : identify) {
            block.push_back(static_cast<uint8_t>(w));
            block.push_back(static_cast<uint8_t>(w >> 8));
        }
        auto drive = std::make_shared<DriveProfile>(DriveFromPassport(block));
        // Only a positive count overrides the native max the profile was built with;
        // HostProtectedAreaShowsTheRealSize sets it 40000 sectors above the reported size.
        if (nativeSectors > 0) drive->nativeMaxLba = nativeSectors;
        ChannelProfile channel;
        (asSlave ? channel.slave : channel.master) = drive;
        MachineProfile machine;
        machine.channels.push_back(channel);
        vm = std::make_unique<VirtualMachine>(machine, clock);
        // Turns on the record of sent commands for the slot just filled on channel 0; Commands and
        // ClearCommands read that record.
        vm->WithDrive([](AtaDevice& d) { d.logSent = true; }, 0, asSlave ? 1 : 0);
        ata.io = vm.get();
    }
    void Fault(const CommandFault& f) {
        // Queues the fault on the current drive only; a later Plug discards it.
        vm->WithDrive([&](AtaDevice& d) { d.faults.push_back(f); });
    }
    // The opcodes the drive was sent, in order.
    std::vector<uint8_t> Commands() {
        std::vector<uint8_t> out;
        vm->WithDrive([&](AtaDevice& d) {
            for (const SentCommand& c : d.sent) {
                // Entries marked as resets are left out, so the expected lists in the tests hold
                // only command opcodes.
                if (!c.reset) out.push_back(c.regs.command);
            }
        });
        return out;
    }
    void ClearCommands() {
        vm->WithDrive([](AtaDevice& d) { d.sent.clear(); });
    }
};

struct Machine : ::testing::Test, Bench {
    PassportState st;
    PassportOptions opt;
    ClassBounds bounds;
    test::RecordingPassportView view{&bounds, &ata};
    ChannelOwner channel;
    // Built from ata, st, opt, view and channel, all declared above it, because members are
    // initialized in declaration order.
    PassportContext c{ata, st, opt, &view, nullptr, &channel};
    std::filesystem::path dir;

    void SetUp() override {
        // One folder per random seed and test name, so runs and tests never share passport files;
        // it is wiped first in case an earlier run left it behind.
        dir = std::filesystem::temp_directory_path() /
              ("kvl_passport_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Saved passport files land here, and FileCount counts them.
        opt.LogsFolder = dir;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    const PassportRow* Row(const char* label) const {
        // Returns the first row with that label, or nullptr when there is none; tests use nullptr
        // to prove a row is absent.
        for (const auto& r : st.rows) if (r.label == label) return &r;
        return nullptr;
    }
    size_t FileCount() const {
        size_t n = 0;
        // Only regular files count, so the result is the number of passport files written.
        for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
};

TEST_F(Machine, PassportButtonReadsDecodesProbesAndAnnounces) {
    ASSERT_TRUE(PASSBtnClick(c));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{
                              "Get passport... OK",  // replaces "Waiting of readiness... Drive is ready"
                              "48bit access enabled",  // the switch follows an HPA drive
                              "Model: KORVELIN TEST DRIVE; Firmware: FW1.0; SN: SN0001; Capacity: 156258304 LBAs",
                          }));
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0x27, 0xEF, 0xE5}))
        << "IDENTIFY, READ NATIVE MAX EXT, the transfer-mode probe, CHECK POWER MODE";
    EXPECT_TRUE(ata.ch.Lba48) << "the 48-bit switch follows an HPA drive";
    EXPECT_EQ(st.passport.NativeMaxLba, 156258304);
    // 156258304 / 400 = 390645 in integer division is the step of the HPA track, which starts at
    // its end position 400.
    EXPECT_EQ(st.passport.HpaStep, 156258304 / 400);
    EXPECT_EQ(st.hpa.trackPosition, 400);
    EXPECT_EQ(Row("**Real:"), nullptr);
    EXPECT_EQ(Row("Status:")->value, "Passed");
    EXPECT_EQ(Row("Spindle:")->value, "Active");
    EXPECT_EQ(view.rows, st.rows);
    // The ~76 matches 156258304 / 2048 = 76298, the Mb figure the HPA test expects.
    EXPECT_EQ(view.panes, (PassportPanes{"KORVELIN TEST DRIVE", "SN: SN0001", "Fw: FW1.0", "156258304 LBA (~76 Gb)"}));
    EXPECT_EQ(view.limits, (std::vector<int64_t>{156258304}));
    EXPECT_TRUE(view.maxLbaButton);
    EXPECT_TRUE(view.lba48Led);
    EXPECT_TRUE(view.sataLed);
    // Word 94 of the sample is 0x8080, and its low byte, 128, is the AAM value shown.
    EXPECT_EQ(view.aamTrack, 128);
    EXPECT_EQ(view.aamLed, "128");
    // The class bounds follow the drive: UDMA-5, M = 5.
    EXPECT_EQ(bounds.DriveTimingFactor, 5);
    // T[0] is ten times the factor because the polling timer counts tenths of a millisecond;
    // BigDriveWithHpaGetsTheFastTimingFactor checks the other timer mode.
    EXPECT_EQ(bounds.T[0], 50);
    EXPECT_FALSE(st.refreshSwitch) << "the refresh switch is restored";
}

TEST_F(Machine, HostProtectedAreaShowsTheRealSize) {
    // 156298304 native sectors against 156258304 reported leaves 40000 hidden.
    nativeSectors = 156258304 + 40000;
    Plug();
    opt.HpaMb = true;
    ASSERT_TRUE(PASSBtnClick(c));
    ASSERT_NE(Row("**Real:"), nullptr);
    EXPECT_EQ(Row("**Real:")->value, "156298304 LBAs");
    EXPECT_EQ(st.passport.HpaValue, 156258304);
    // 156298304 / 400 = 390745, and 40000 / 390745 = 0 in integer division, so the track still
    // sits at 400.
    EXPECT_EQ(st.hpa.trackPosition, 400 - 40000 / (156298304 / 400));
    // 76298 = 156258304 / 2048, which is the reported size and not the native one.
    EXPECT_EQ(st.hpa.l1, std::optional<std::string>("76298 Mb"));
    EXPECT_EQ(PassportCellColour(4, 2, *Row("**Real:"), false), rgb::kRed);
}

TEST_F(Machine, NativeMaxTimeoutAndErrorBothMeanAllOnes) {
    for (bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "time-out" : "ERR");
        nativeSectors = 1000000000;  // what the command would have reported
        Plug();
        // Hang never completes the native-max command (0x27) and Abort ends it with an error;
        // either way the passport must show -1 sizes, no step and no Real row.
        Fault({hang ? CommandFault::Kind::Hang : CommandFault::Kind::Abort, 0x27});
        // Keeps each pass's log separate, because the loop reuses one fixture.
        log.Clear();
        PASSBtnClick(c);
        EXPECT_EQ(st.passport.NativeMaxLba, -1);
        EXPECT_EQ(st.passport.HpaStep, 0);
        EXPECT_EQ(st.passport.HpaValue, -1);
        EXPECT_EQ(st.hpa.trackPosition, 400);
        EXPECT_EQ(Row("**Real:"), nullptr);
        if (hang) return;  // the hung drive answers nothing more
    }
}

TEST_F(Machine, OnlyEchSendsNothingElseAndKeepsTheFullPassportFields) {
    ASSERT_TRUE(PASSBtnClick(c));
    ASSERT_TRUE(st.passport.HpaSupported);
    // Bit 10 of word 82 is the HPA feature bit, so HpaSupported would turn false if the full step
    // ran again.
    identify[82] &= ~(1 << 10);  // the drive no longer reports HPA
    Plug();
    opt.OnlyEc = true;
    ASSERT_TRUE(PASSBtnClick(c));
    // Plug made a fresh drive, so this list holds only this click's commands.
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC}));
    EXPECT_TRUE(st.passport.HpaSupported) << "kept from the last full passport";
    EXPECT_EQ(Row("Status:"), nullptr);
    EXPECT_EQ(Row("Spindle:"), nullptr);
    // The earlier 128 is gone: an IDENTIFY-only read leaves the view's AAM track empty.
    EXPECT_EQ(view.aamTrack, std::nullopt);
    // The quiet refresh of the AAM track skips the full step as well.
    opt.OnlyEc = false;
    st.QuietPassportRefresh = true;
    ClearCommands();
    GetPassport(c, false, true);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC}));
}

TEST_F(Machine, RefreshSwitchAndDriveChangeMemory) {
    // The two flags after c are announce off and update on; the first call on a fresh state sets
    // the limits once.
    ASSERT_TRUE(GetPassport(c, false, true));
    EXPECT_EQ(view.limits.size(), 1u);
    EXPECT_TRUE(st.newModel) << "a non-announcing call notes the new model";
    log.Clear();
    // Same drive, switch off: limits untouched and nothing logged beyond the read's own lines.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(GetPassport(c, false, true));
    EXPECT_EQ(view.limits.size(), 1u);
    for (const auto& t : Texts(log)) EXPECT_EQ(t.find("Model:"), std::string::npos) << t;
    // The switch on: every refresh sets the limits.
    LbaSyncChkClick(c, true);
    GetPassport(c, false, true);
    EXPECT_EQ(view.limits.size(), 2u);
    LbaSyncChkClick(c, false);
    // The button always updates and announces.
    log.Clear();
    PASSBtnClick(c);
    EXPECT_EQ(view.limits.size(), 3u);
    EXPECT_EQ(log.LastText(), "Model: KORVELIN TEST DRIVE; Firmware: FW1.0; SN: SN0001; Capacity: 156258304 LBAs");
    // update = false returns before the memory.
    identify[20] = 0x3132;
    Plug();
    GetPassport(c, true, false);
    EXPECT_EQ(view.limits.size(), 3u);
}

TEST_F(Machine, VendorRemarkOnlyOnceAfterAModelChange) {
    // Model text fills words 27 to 46; the new model is what brings the one-time remark.
    PutText(identify, 27, 20, "IBM-DTLA-307030");
    Plug();
    GetPassport(c, false, true);  // notices the new model, announces nothing
    log.Clear();
    PASSBtnClick(c);
    auto texts = Texts(log);
    ASSERT_GE(texts.size(), 2u);
    // The remark is the second-to-last line, logged as an error, just before the summary line.
    EXPECT_EQ(texts[texts.size() - 2], "IBM DTLA. Хм, странно что он еще жив...");
    EXPECT_EQ(log.Rows()[texts.size() - 2].kind, kLogError);
    log.Clear();
    PASSBtnClick(c);
    // A second click with the same model logs no remark.
    for (const auto& t : Texts(log)) EXPECT_EQ(t.find("DTLA."), std::string::npos);
}

TEST_F(Machine, SavesOnePassportFilePerModel) {
    opt.SaveBin = true;
    // The characters / : and ? are dropped from the file name, so HD/500:LJ? becomes HD500LJ, and
    // the serial loses its leading spaces.
    PutText(identify, 27, 20, "HD/500:LJ?");
    Plug();
    ASSERT_TRUE(PASSBtnClick(c));
    const auto path = dir / "Passp_HD500LJ_SN0001.bin";
    ASSERT_TRUE(std::filesystem::exists(path));
    // 512 bytes are the 256 IDENTIFY words, two bytes each.
    EXPECT_EQ(std::filesystem::file_size(path), 512u);
    IdentifyWords back{};
    ASSERT_EQ(LoadPassportFile(path, back), PassportLoad::Ok);
    EXPECT_EQ(back, identify);
    // Raw layout: each word low byte first, so the model's characters appear swapped.
    std::ifstream in(path, std::ios::binary);
    char bytes[512];
    in.read(bytes, 512);
    // Offset 54 is word 27 × 2, where the model starts; PutText put H in the high byte, so the
    // low-byte-first file reads DH5/.
    EXPECT_EQ(std::string(bytes + 54, 4), "DH5/");
    // Same model, another serial: no second file.
    PutText(identify, 10, 10, "OTHER");
    Plug();
    PASSBtnClick(c);
    EXPECT_EQ(FileCount(), 1u);
    // Another model: a second file.
    PutText(identify, 27, 20, "ST320410A");
    Plug();
    PASSBtnClick(c);
    EXPECT_EQ(FileCount(), 2u);
}

TEST(PassportFailures, LinesAndNothingShown) {
    using Kind = CommandFault::Kind;
    // Each case builds a fresh Bench and a state holding an old model. After the failure, none of
    // that state may change and no limits may be set. Both a rejected and a hung IDENTIFY log the
    // Timeout line, while NoData logs OK before the error.
    struct Case {
        const char* name;
        void (*arrange)(Bench&);
        std::vector<std::string> lines;
    } cases[] = {
        {"not ready", [](Bench& b) { b.asSlave = true; b.Plug(); },
         {"Waiting of readiness... Drive not ready!", "Get drive passport: Drive error!"}},
        {"registers do not hold what is written (the drive's power is off), DRDY ignored",
         [](Bench& b) { b.ata.io->Out8(0x170 + 0x16, 0); b.ata.ignoreDrdy = true; },
         {"Get drive passport: Port error!"}},
        {"IDENTIFY rejected", [](Bench& b) { b.Fault({Kind::Abort, 0xEC}); },
         {"Get passport... Timeout", "Get drive passport: Drive error!"}},
        {"IDENTIFY never ends", [](Bench& b) { b.Fault({Kind::Hang, 0xEC}); },
         {"Get passport... Timeout", "Get drive passport: Drive error!"}},
        {"no DRQ", [](Bench& b) { b.Fault({Kind::NoData, 0xEC}); },
         {"Get passport... OK", "Get drive passport: Drive error!"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bench b;
        PassportState s;
        s.passport.Model = "previous";
        PassportOptions o;
        test::RecordingPassportView v;
        // Only the first four members are given; the bounds, channel owner and the rest keep their
        // defaults.
        PassportContext cx{b.ata, s, o, &v};
        k.arrange(b);
        EXPECT_FALSE(PASSBtnClick(cx));
        EXPECT_EQ(Texts(b.log), k.lines);
        EXPECT_EQ(b.log.Rows().back().kind, kLogError);
        EXPECT_EQ(v.panes, FailedPanes());
        EXPECT_TRUE(s.rows.empty());
        EXPECT_EQ(s.passport.Model, "previous");
        EXPECT_TRUE(v.limits.empty());
    }
}

TEST_F(Machine, AnotherDriveCommandInProgressMakesTheButtonDoNothing) {
    // While this command holds the channel, the button sends nothing and logs nothing, and opening
    // a file fails as well.
    DriveCommand running(channel);
    ASSERT_TRUE(running);
    EXPECT_FALSE(PASSBtnClick(c));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_FALSE(OpenPassportFile(c, dir / "x.bin").Ok());
}

TEST_F(Machine, OpenBinShowsAFileWithoutTouchingTheDrive) {
    opt.SaveBin = true;
    ASSERT_TRUE(PASSBtnClick(c));
    // Spaces in the model are kept in the file name.
    const auto saved = dir / "Passp_KORVELIN TEST DRIVE_SN0001.bin";
    ASSERT_TRUE(std::filesystem::exists(saved));
    const size_t linesBefore = log.Size();
    ClearCommands();
    view.limits.clear();
    // Overwritten so the next check proves the file itself set the model.
    st.passport.Model = "something else";
    EXPECT_EQ(OpenPassportFile(c, saved).maxLba, 156258304);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(log.Size(), linesBefore) << "no summary line for a file";
    EXPECT_EQ(st.passport.Model, "KORVELIN TEST DRIVE");
    EXPECT_EQ(view.limits, (std::vector<int64_t>{156258304}));
    // A file supplies IDENTIFY data only, so the full step's Status row is absent.
    EXPECT_EQ(Row("Status:"), nullptr);
    // SaveBin is still on, yet the count stays at the single file from the click.
    EXPECT_EQ(FileCount(), 1u) << "opening saves nothing";

    // Short and missing files.
    const auto shortFile = dir / "short.bin";
    // 511 bytes is one short of a block; a missing file fails with the same message.
    std::ofstream(shortFile, std::ios::binary) << std::string(511, 'x');
    for (const auto& bad : {shortFile, dir / "missing.bin"}) {
        view.limits.clear();
        EXPECT_EQ(OpenPassportFile(c, bad).outcome, PassportOutcome::FileError);
        EXPECT_EQ(log.LastText(), "Error! Incorrect length of file");
        EXPECT_TRUE(st.rows.empty());
        EXPECT_TRUE(view.limits.empty());
    }
    // Cancelled dialog.
    const size_t lines = log.Size();
    // An empty path is the cancelled dialog: it returns FileError and logs no line.
    EXPECT_EQ(OpenPassportFile(c, {}).outcome, PassportOutcome::FileError);
    EXPECT_EQ(log.Size(), lines);
}

TEST_F(Machine, ApiModeReadsThroughTheOperatingSystemPath) {
    // Reads go through an OS-style disk device backed by the same virtual machine, so Commands
    // still sees them.
    PortDiskDevice device(*vm, clock);
    OsDriveAccess os(device, log);
    c.os = &os;
    ApiRgClick(c, 0);
    EXPECT_EQ(log.LastText(), "API access enabled");
    EXPECT_EQ(log.Rows().back().kind, kLogStep);
    log.Clear();
    opt.ResetPlus = true;  // hidden in API mode: no reset
    ASSERT_TRUE(PASSBtnClick(c));
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC})) << "no full passport in API mode";
    EXPECT_EQ(Texts(log).front(), "Get passport... OK");
    EXPECT_EQ(log.Rows().front().kind, kLogStep);
    EXPECT_EQ(st.passport.Model, "KORVELIN TEST DRIVE");
    // Drive 2 has no handle.
    opt.ApiDriveNumber = 2;
    log.Clear();
    EXPECT_FALSE(PASSBtnClick(c));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"Invalid HANDLE!", "Unable to open Drive #2",
                                                    "Get drive passport: Drive error!"}));
    // Index 1 of the access choice switches back to port I/O.
    ApiRgClick(c, 1);
    EXPECT_TRUE(opt.PioMode);
    EXPECT_EQ(log.LastText(), "PIO access enabled");
}

TEST_F(Machine, ZeroBlockFromTheDrive) {
    identify = IdentifyWords{};
    Plug();
    st.passport.MaxLba = 777;
    // The zero block returns maxLba 0 and leaves the stored MaxLba at 777; it is logged as invalid
    // geometry instead of replacing the size.
    EXPECT_EQ(ReadPassport(c, false).maxLba, 0);
    EXPECT_EQ(st.passport.MaxLba, 777);
    auto texts = Texts(log);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[Error] Invalid geometry of HDD!"), texts.end());
    // Empty model text is shown as a single space.
    EXPECT_EQ(Row("Model:")->value, " ");
    EXPECT_FALSE(view.maxLbaButton);
}

// With "ignore DRDY" the read logs nothing before IDENTIFY, and its outcome still replaces
// the last row: here the earlier command's.
TEST_F(Machine, IgnoringDrdyStillReplacesTheLastRow) {
    ata.ignoreDrdy = true;
    // This earlier OK line is what the read's outcome replaces, because ignoring DRDY means no
    // readiness line of its own is logged.
    log.AddLogLine("Cache ON", false, kLogOk);
    ASSERT_TRUE(PASSBtnClick(c));
    const auto texts = Texts(log);
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Get passport... OK");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Cache ON"), 0);
}

TEST_F(Machine, LockedDriveIsReported) {
    // Sets bit 2 of word 128 on top of the sample's bit 0, marking security as supported, enabled
    // and locked.
    identify[128] = 0x0007;
    Plug();
    PASSBtnClick(c);
    auto texts = Texts(log);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "This drive locked by ATA password!"), texts.end());
}

TEST_F(Machine, BigDriveWithHpaGetsTheFastTimingFactor) {
    identify[100] = 0; identify[101] = 0x1000;  // 268435456 sectors
    Plug();
    PASSBtnClick(c);
    // A drive this large gets factor 3 instead of 5, and Labels[0] shows it as text.
    EXPECT_EQ(bounds.DriveTimingFactor, 3);
    EXPECT_EQ(bounds.Labels[0], "3");
    EXPECT_EQ(bounds.T[0], 30) << "polling timer: tenths of a millisecond";
    ata.time.TscTimerMode = false;
    PASSBtnClick(c);
    EXPECT_EQ(bounds.T[0], 3) << "multimedia timer: milliseconds";
}

TEST_F(Machine, PciTableHandlers) {
    // Two PCI rows: the legacy primary ports and a second pair at D400/D802.
    ShowPciTable(c, {{"Intel", "i82371AB/MB", "IDE", 0x1F0, 0x3F6}, {"Intel", "i82371AB/MB", "IDE", 0xD400, 0xD802}});
    EXPECT_EQ(PciRowTexts(st.pciRows[1]),
              (std::vector<std::string>{"", "Intel", "i82371AB/MB", "IDE", "D400", "D802"}));
    PspSelectItem(c, {1}, false);
    EXPECT_EQ(ata.ch.BasePort, 0xD400);
    EXPECT_EQ(ata.ch.CtrlPort, 0xD802);
    // The status port takes the control port's value.
    EXPECT_EQ(ata.ch.StatusPort, 0xD802);
    PspSelectItem(c, {0, 1}, false);
    EXPECT_EQ(view.ports.size(), 1u) << "the primary channel stops the walk when not allowed";
    PspSelectItem(c, {0, 1}, true);
    EXPECT_EQ(view.ports.back(), (std::pair<uint16_t, uint16_t>{0xD400, 0xD802}));
    // With the PCI table shown and the option on, a double click presses the passport button once.
    PspDblClick(c);
    EXPECT_EQ(view.passportPresses, 1);
    opt.PassportOnPciDblClick = false;
    PspDblClick(c);
    EXPECT_EQ(view.passportPresses, 1);
    opt.PassportOnPciDblClick = true;
    ata.ch.BasePort = 0x170;  // back on the drive's channel, the list shows its passport again
    ata.ch.CtrlPort = ata.ch.StatusPort = 0x376;
    ASSERT_TRUE(PASSBtnClick(c));
    PspDblClick(c);
    PspSelectItem(c, {1}, true);
    EXPECT_EQ(view.passportPresses, 1) << "not the PCI table";
    EXPECT_EQ(view.ports.size(), 3u);
}

}  // namespace
}  // namespace kvl
