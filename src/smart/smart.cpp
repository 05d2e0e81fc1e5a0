/*
 * Carries out the S.M.A.R.T. panel's actions. Each handler clears any pending Break request and
 * takes the channel through Bracket. It then sends subcommands of ATA command B0h either through
 * the task-file ports (PIO mode) or as an operating-system drive request. ReadSmart fills
 * SmartState's data and thresholds sectors from the drive or a saved file, decodes the attribute
 * rows and the test table, and reports one attribute's raw value. SmartBtnClick combines that read
 * with RETURN STATUS to set the temperature and the health LED, and SmartTimerTick repeats it
 * while the monitor is on. Results go to SmartState, and to the view when one is attached.
 */
#include "smart/smart.h"

#include <algorithm>
#include <cstring>

#include "ata/os_access.h"
#include "ata/task_file.h"
#include "base/colours.h"
#include "channel/channel_owner.h"
#include "smart/smart_file.h"

namespace kvl {

namespace {

// S.M.A.R.T. subcommand codes, sent in the Features register.
constexpr uint8_t kEnable = 0xD8, kDisable = 0xD9, kAutosave = 0xD2, kExecuteOffline = 0xD4, kReturnStatus = 0xDA;
// Sector-count value that turns attribute autosave on; 0 turns it off.
constexpr uint8_t kAutosaveOn = 0xF1;
// RETURN STATUS leaves the key in LBA Mid/High while no threshold is exceeded.
constexpr uint8_t kKeyMid = 0x4F, kKeyHigh = 0xC2;

// Logging is skipped silently when the context has no log.
void Log(SmartContext& c, const std::string& text, bool replace, int kind) {
    if (c.ata().log) c.ata().log->AddLogLine(text, replace, kind);
}

bool Pio(const SmartContext& c) { return c.pc.opt.PioMode; }

// The operating-system request of a S.M.A.R.T. subcommand.
ApiCommand SmartApi(const SmartContext& c, uint8_t sub, uint8_t count, uint8_t lbaLow, bool dataIn) {
    ApiCommand cmd;
    cmd.drive = c.pc.opt.ApiDriveNumber;
    cmd.dataSize = dataIn ? 512 : 0;
    cmd.features = sub;
    cmd.sectorCount = count;
    cmd.sectorNumber = lbaLow;
    cmd.cylLow = kKeyMid;
    cmd.cylHigh = kKeyHigh;
    cmd.driveHead = 0xA0;
    cmd.command = 0xB0;
    return cmd;
}

bool Api(SmartContext& c, const ApiCommand& cmd) { return c.pc.os && c.pc.os->ApiDriveCommand(cmd); }

// A no-data subcommand through the path the access mode chooses; true when the drive took it.
bool SendNoData(SmartContext& c, uint8_t sub, uint8_t count = 0, uint8_t lbaLow = 0) {
    // In PIO mode the result is the command's own status. Through the API it is false when there
    // is no operating-system access at all.
    if (Pio(c)) return NonDataCommand(c.ata(), AtaCommand::Smart(sub, count, lbaLow)).Ok();
    return Api(c, SmartApi(c, sub, count, lbaLow, false));
}

// A data-in subcommand (READ DATA, READ THRESHOLDS) into `words`.
bool ReadIn(SmartContext& c, uint8_t sub, uint16_t* words, bool aux) {
    AtaContext& a = c.ata();
    if (Pio(c)) {
        // On the PIO path the sector lands in the channel's SectorBuf, or AuxSectorBuf when aux is
        // set, and `words` is ignored. Callers must therefore pass the buffer that aux selects, as
        // ReadSmart does.
        if (!NonDataCommand(a, AtaCommand::Smart(sub)).Ok() || !WaitDrq(a)) return false;
        aux ? ReadSectorDataAux(a) : ReadSectorData(a);
        return true;
    }
    // The API path sends sector count and LBA Low of 1, then copies the returned sector into
    // `words`.
    if (!Api(c, SmartApi(c, sub, 0x01, 0x01, true))) return false;
    c.pc.os->CopyDataWords(words);
    return true;
}

void WordsToBytes(const uint16_t* words, SmartSector& bytes) {
    // Low byte first: the word 1234h becomes bytes 34h, 12h.
    for (size_t i = 0; i < 256; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void ShowTests(SmartContext& c) {
    c.st.tests = BuildTestRows(c.st.data);
    c.st.meter = MeterPosition(c.st.data[smart::kSelfTestStatus]);
    if (c.view) c.view->ShowTests(c.st.tests, c.st.meter);
}

void SetLed(SmartContext& c, SmartStatusLed led) {
    c.st.led = std::move(led);
    if (c.view) c.view->ShowStatusLed(c.st.led);
}

// SeekTmprtLed: the signed byte of attribute 194 in degrees, or " n/a".
void SetTemperature(SmartContext& c, const SmartReadResult& t) {
    const auto b = static_cast<uint8_t>(t.value);
    c.st.temperature.reset();
    // Two's-complement byte: 28h gives 40, and F6h gives -(128 - 76h) = -10.
    if (t.Found()) c.st.temperature = b < 0x80 ? int{b} : -(128 - (b & 0x7F));
    c.st.temperatureText = t.Found() ? SignedByteText(b) + " \xC2\xB0" "C" : " n/a";
    if (c.view) c.view->ShowTemperature(c.st.temperatureText);
}

void ShowTestNumber(SmartContext& c, bool focus) {
    if (c.view) c.view->ShowTestNumber(c.st.testNumber, c.st.testNumberEnabled, focus);
}

void ShowMonitor(SmartContext& c) {
    // The period is held in seconds and passed in milliseconds; 0 means the monitor is off.
    if (c.view) c.view->ShowMonitor(c.st.monitorOn ? kMonitorLedOn : kMonitorLedOff,
                                    c.st.monitorOn ? c.st.monitorPeriod * 1000 : 0);
}

// Every handler: one drive command at a time, the workers parked for its whole duration.
struct Bracket {
    ChannelOwner alone;
    DriveCommand command;
    // Without a channel, a local ChannelOwner stands in, so handlers still run under a
    // DriveCommand. When the command is refused the handler returns false before sending anything.
    Bracket(SmartContext& c) : command(c.pc.channel ? *c.pc.channel : alone) {}
    explicit operator bool() const { return static_cast<bool>(command); }
};

// The S.M.A.R.T. on (or off) steps: the line, the subcommand (its answer is not reported) and
// the passport refresh that shows the resulting state.
void SwitchSteps(SmartContext& c, bool on) {
    Log(c, on ? "SMART ON command" : "SMART OFF command", false, kLogStep);
    // The API path sends sector count and LBA Low of 1 on enable and 0 on disable; PIO sends
    // neither.
    if (Pio(c)) NonDataCommand(c.ata(), AtaCommand::Smart(on ? kEnable : kDisable));
    else Api(c, SmartApi(c, on ? kEnable : kDisable, on ? 0x01 : 0x00, on ? 0x01 : 0x00, false));
    GetPassport(c.pc, false, true);
}

bool Switch(SmartContext& c, bool on) {
    ClearBreakRequest(c.ata());
    Bracket b(c);
    if (!b) return false;
    SwitchSteps(c, on);
    return true;
}

bool Autosave(SmartContext& c, bool on) {
    ClearBreakRequest(c.ata());
    Bracket b(c);
    if (!b) return false;
    Log(c, on ? "SMART Attribute Autosave ON command" : "SMART Attribute Autosave OFF command", false, kLogStep);
    // SMART ON is sent before either autosave setting, so the drive has S.M.A.R.T. enabled even
    // when autosave is being turned off.
    SwitchSteps(c, true);
    SendNoData(c, kAutosave, on ? kAutosaveOn : 0x00);
    return true;
}

}  // namespace

std::string_view HealthName(SmartHealth h) {
    switch (h) {
        case SmartHealth::Good: return "good";
        case SmartHealth::Bad: return "bad";
        default: return "unknown";
    }
}

SmartReadResult ReadSmart(SmartContext& c, uint8_t attrId, bool fromFile, const std::filesystem::path& fileName) {
    AtaContext& a = c.ata();
    SmartState& st = c.st;
    // Starts as a failure of the chosen source. It becomes NotInFile or NotInDrive once a sector
    // is available to decode, and Found when attrId turns up.
    SmartReadResult result{fromFile ? SmartReadOutcome::FileFailed : SmartReadOutcome::DriveFailed, 0};
    // The list is emptied on screen before reading, so any failure leaves no attribute rows shown.
    st.rows.clear();
    if (c.view) c.view->ShowAttributes(st.rows);

    bool decode = false;
    if (fromFile) {
        SmartSector bytes{};
        std::string reason;
        st.fileProblem.clear();
        if (LoadSmartFile(fileName, bytes, &reason) != SmartLoad::Ok) {
            Log(c, "Error! Incorrect length of file", false, kLogError);
            st.fileProblem = SavedFileMessage(fileName, reason);
            return result;
        }
        st.data = bytes;
        // The loaded bytes also go into SectorBuf, so the channel buffer matches what is decoded.
        std::memcpy(a.ch.SectorBuf, bytes.data(), smart::kDecodedBytes);
        result.outcome = SmartReadOutcome::NotInFile;
        decode = true;
    } else {
        if (!st.monitorOn) Log(c, "Get S.M.A.R.T. command...", false, kLogStep);
        ClearSectorBuf(a);
        // Enable is sent before every drive read. Only when it succeeds is the data sector
        // requested.
        if (SendNoData(c, kEnable, Pio(c) ? 0x00 : 0x01, Pio(c) ? 0x00 : 0x01)) {
            if (!ReadIn(c, AtaCommand::kSmartReadData, a.ch.SectorBuf, false)) {
                Log(c, "Get tresholds... Error!", false, kLogError);
            } else {
                if (!st.monitorOn) Log(c, "Get S.M.A.R.T. command... OK", true, kLogOk);
                result.outcome = SmartReadOutcome::NotInDrive;
                decode = true;
                // A failed thresholds read leaves the previous thresholds in the column.
                if (ReadIn(c, AtaCommand::kSmartReadThresholds, a.ch.AuxSectorBuf, true))
                    WordsToBytes(a.ch.AuxSectorBuf, st.thresholds);
            }
        }
        // Runs even after a failed read, so st.data then takes SectorBuf as ClearSectorBuf left
        // it, and the test table below is built from that.
        WordsToBytes(a.ch.SectorBuf, st.data);
        // Only a sector that was actually read is saved, under a name built from the passport's
        // model and serial.
        if (decode && c.opt.SaveBin) {
            const DrivePassport& p = c.pc.st.passport;
            const std::filesystem::path file = SmartFilePath(c.pc.opt.LogsFolder, p.Model, p.Serial);
            const std::string why = SaveSmartFile(file, st.data);
            st.saveProblem = why.empty() ? std::string() : SavedFileMessage(file, why);
            if (!why.empty()) Log(c, "Can't write " + st.saveProblem, false, kLogError);
        }
    }

    if (decode) {
        // The rows are published whole, so whatever the window does between two entries sees
        // the list as it was.
        std::vector<SmartAttributeRow> rows;
        const uint8_t vendor = c.pc.st.passport.VendorCode;
        for (int i = 0; i < smart::kEntries; ++i) {
            // Lets the window handle its events between entries during a long decode.
            a.ProcessEvents();
            const size_t at = static_cast<size_t>(smart::kFirstEntry + smart::kEntrySize * i);
            // An entry with ID 0 ends the table; later entries are not examined.
            if (st.data[at] == 0) break;
            // The threshold for an entry sits one byte past the same offset in the thresholds
            // sector. If attrId occurs twice, the later entry's raw value is the one reported.
            rows.push_back(DecodeAttribute(&st.data[at], st.thresholds[at + 1], vendor));
            if (rows.back().id == attrId) {
                result.outcome = SmartReadOutcome::Found;
                result.value = rows.back().raw;
            }
        }
        st.rows = std::move(rows);
        if (c.view) c.view->ShowAttributes(st.rows);
    }
    ShowTests(c);
    return result;
}

SmartReturn SmartReturnStatus(SmartContext& c) {
    AtaContext& a = c.ata();
    uint8_t mid = 0, high = 0;
    if (Pio(c)) {
        if (!NonDataCommand(a, AtaCommand::Smart(kReturnStatus)).Ok()) return SmartReturn::Unknown;
        // Over PIO the key is read straight from the LBA Mid/High ports after the command
        // completes.
        mid = a.io->In8(static_cast<uint16_t>(a.ch.BasePort + reg::kLbaMid));
        high = a.io->In8(static_cast<uint16_t>(a.ch.BasePort + reg::kLbaHigh));
    } else {
        if (!Api(c, SmartApi(c, kReturnStatus, 0x01, 0x01, false))) return SmartReturn::Unknown;
        // The registers come back as IDEREGS after the header: LBA Mid and High at 3 and 4.
        mid = c.pc.os->Result()[smart_ioctl::kResultHeader + 3];
        high = c.pc.os->Result()[smart_ioctl::kResultHeader + 4];
    }
    // Any pair other than the exact key counts as a threshold exceeded. Only a failed command
    // gives Unknown.
    return mid == kKeyMid && high == kKeyHigh ? SmartReturn::Good : SmartReturn::ThresholdExceeded;
}

SmartClick SmartBtnClick(SmartContext& c) {
    SmartClick click;
    ClearBreakRequest(c.ata());
    Bracket b(c);
    if (!b) return click;
    c.ata().clock->SleepMs(70);
    click.step = SmartClick::Step::PassportFailed;
    // Only PIO mode reads the passport first. A failed read stops here with step PassportFailed,
    // before any S.M.A.R.T. command is sent.
    if (Pio(c) && !GetPassport(c.pc, true, true)) return click;
    click.step = SmartClick::Step::Done;

    // Reads the whole table and picks out the temperature attribute for the display.
    const SmartReadResult t = ReadSmart(c, kHdaTemperatureId, false);
    click.read = t;
    SetTemperature(c, t);
    // With the monitor on no step line was written, so there is nothing to replace.
    if (t.Code() == -1) Log(c, "Get S.M.A.R.T. command... Error reading S.M.A.R.T!", !c.st.monitorOn, kLogError);

    const bool quiet = c.st.monitorOn;
    click.status = SmartReturnStatus(c);
    switch (click.status) {
        case SmartReturn::Unknown:
            c.st.health = SmartHealth::Unknown;
            SetLed(c, {"UNCN", rgb::kBlack, rgb::kYellow});
            if (!quiet) Log(c, "SMART status = Unknown", false, kLogStep);
            break;
        case SmartReturn::Good:
            c.st.health = SmartHealth::Good;
            SetLed(c, {"GOOD", rgb::kNavy, rgb::kLime});
            if (!quiet) Log(c, "SMART status = GOOD", false, kLogOk);
            break;
        case SmartReturn::ThresholdExceeded:
            c.st.health = SmartHealth::Bad;
            SetLed(c, {"BAD!", rgb::kWhite, rgb::kRed});
            if (!quiet) Log(c, "SMART status = BAD", false, kLogError);
            break;
    }
    return click;
}

SmartReadResult OpenSmartFile(SmartContext& c, const std::filesystem::path& fileName) {
    // An empty file name fails without taking the channel.
    if (fileName.empty()) return {SmartReadOutcome::FileFailed, 0};
    // A file touches no drive, but SectorBuf is the channel's.
    ChannelOwner alone;
    DriveCommand command(c.pc.channel ? *c.pc.channel : alone, DriveCommand::Workers::Run);
    if (!command) return {SmartReadOutcome::FileFailed, 0};
    const SmartReadResult t = ReadSmart(c, kHdaTemperatureId, true, fileName);
    // The temperature changes only when the file holds the attribute, so the earlier reading stays
    // on screen otherwise. SmartBtnClick, by contrast, shows " n/a".
    if (t.Found()) SetTemperature(c, t);
    return t;
}

void ClearSmartScreen(SmartContext& c) {
    c.st.rows.clear();
    c.st.tests.reset();
    c.st.meter = 0;
    if (c.view) {
        c.view->ShowAttributes(c.st.rows);
        c.view->ShowTests(c.st.tests, c.st.meter);
    }
    c.st.health = SmartHealth::Unknown;
    // Health and the LED return to the blank state, but temperature and test number are left as
    // they were.
    SetLed(c, {"- - - -", rgb::kGrey, rgb::kBlack});
}

bool SmartOnBtnClick(SmartContext& c) { return Switch(c, true); }
bool SmartOffBtnClick(SmartContext& c) { return Switch(c, false); }
bool SmartAutosaveOnBtnClick(SmartContext& c) { return Autosave(c, true); }
bool SmartAutosaveOffBtnClick(SmartContext& c) { return Autosave(c, false); }

void SmScanBoxChange(SmartContext& c, int item) {
    if (item < 0 || item >= kSmartTestKindCount) return;
    c.st.testItem = item;
    const SmartTestKind& k = kSmartTestKinds[item];
    // Kinds with a negative number let the user type one. Fixed kinds overwrite testNumber with
    // their own value and disable the box.
    c.st.testNumberEnabled = k.number < 0;
    if (k.number >= 0) c.st.testNumber = k.number;
    ShowTestNumber(c, k.number < 0);
}

bool SetTestNumber(SmartContext& c, int number) {
    // The number goes into LBA Low, so it must fit in one byte.
    if (number < 0 || number > 255) return false;
    c.st.testNumber = number;
    return true;
}

bool BeginSmartTest(SmartContext& c) {
    AtaContext& a = c.ata();
    ClearBreakRequest(a);
    Bracket b(c);
    if (!b) return false;
    SwitchSteps(c, true);
    // Clamped so that an out-of-range testItem still picks a valid kind.
    const SmartTestKind& k = kSmartTestKinds[std::clamp(c.st.testItem, 0, kSmartTestKindCount - 1)];
    const int number = k.number >= 0 ? k.number : c.st.testNumber;
    c.st.testNumber = number;
    ShowTestNumber(c, false);
    const std::string tag = std::string(k.logName) + " SMART Test (" + std::to_string(number) + ")";
    Log(c, "Starting " + tag, false, kLogStep);
    bool ok = true;
    if (Pio(c)) {
        if (!WaitReady(a)) return false;
        WriteTaskFile(a, AtaCommand::Smart(kExecuteOffline, 0x00, static_cast<uint8_t>(number)));
        // A drive shows a rejection only once its command overhead has passed, so the answer is
        // given that long (the DRQ time-out); a captive test keeps the drive busy until it ends,
        // and a drive still busy then has taken the test.
        const uint64_t deadline = a.clock->ReadTsc() + a.ch.DrqTimeout;
        // Busy-waits on the TSC. It ends as soon as the drive drops BSY, or when the DRQ time-out
        // passes.
        while (IsBusy(a) && a.clock->ReadTsc() < deadline) {
        }
        // A drive still busy at the deadline counts as accepted. Otherwise the test counts as
        // accepted only when no error is reported.
        ok = IsBusy(a) || ReadErrorIfAny(a) == 0;
        if (!ok) Log(c, tag + " error!", false, kLogError);
    } else {
        ok = Api(c, SmartApi(c, kExecuteOffline, 0x00, static_cast<uint8_t>(number), false));
        if (!ok) Log(c, tag + " error!", false, kLogError);
        // The API path pauses 2 s after the request, whether or not the drive took it.
        a.clock->SleepMs(2000);
    }
    Log(c, "Send SMART test command", false, kLogOk);
    return ok;
}

bool AbortSmartTest(SmartContext& c) {
    AtaContext& a = c.ata();
    ClearBreakRequest(a);
    Bracket b(c);
    if (!b) return false;
    // In PIO mode the drive is reset before SMART ON and the abort are sent.
    if (Pio(c)) ResetDrive(a);
    SwitchSteps(c, true);
    // The abort number is shown in the number box as if it were the chosen test.
    c.st.testNumber = kAbortTestNumber;
    ShowTestNumber(c, false);
    Log(c, "Aborting offline SMART Test", false, kLogPlain);
    const bool ok = SendNoData(c, kExecuteOffline, 0x00, kAbortTestNumber);
    if (!ok) Log(c, "Error after command!", false, kLogError);
    Log(c, "Send abort SMART test command", false, kLogStep);
    return ok;
}

void SmTimerChkClick(SmartContext& c, bool checked) {
    c.st.monitorOn = checked;
    ShowMonitor(c);
}

bool SetMonitorPeriod(SmartContext& c, int seconds) {
    // Out-of-range periods are refused and the old period is kept.
    if (seconds < kMonitorPeriodMin || seconds > kMonitorPeriodMax) return false;
    c.st.monitorPeriod = seconds;
    return true;
}

SmartClick SmartTimerTick(SmartContext& c) {
    if (!c.st.monitorOn) return {};
    // The period box is read on every tick, so a changed period holds from the next one.
    ShowMonitor(c);
    // Inside another drive command the tick is dropped whole: clearing that command's Break
    // request or nesting a read inside its wait would both be wrong.
    if (c.pc.channel && c.pc.channel->ShouldSkipTick()) {
        // Counts ticks dropped because another drive command held the channel.
        ++c.st.skippedTicks;
        return {};
    }
    ClearBreakRequest(c.ata());
    // Pending window events are handled before the read begins.
    c.ata().ProcessEvents();
    return SmartBtnClick(c);
}

}  // namespace kvl
