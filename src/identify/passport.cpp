/*
 * Reads the drive's IDENTIFY block from the registers, the operating-system path or a saved file,
 * decodes it into the shared DrivePassport, and shows the result through the optional view as
 * rows, panes and LED states. ReadPassport first fills the channel's SectorBuf, then copies it
 * into PassportState::block and decodes it. It then settles 48-bit addressing and, only on a full
 * register-path read, runs the host-protected-area probe and the transfer and power probes before
 * building the rows. GetPassport wraps a drive read with a memory of the previous model, serial
 * and size, which decides when to announce the drive and save its block. The button handlers take
 * the channel through DriveCommand so that only one drive command runs at a time, and the
 * PCI-table handlers reuse the same list to retarget the channel's ports.
 */
#include "identify/passport.h"

#include "ata/channel_selection.h"
#include "ata/os_access.h"
#include "ata/task_file.h"
#include "identify/identify_decode.h"
#include "identify/passport_file.h"
#include "channel/channel_owner.h"

namespace kvl {

namespace {

// SET FEATURES "set transfer mode" to PIO flow control mode 4, and CHECK POWER MODE.
constexpr uint8_t kSetTransferMode = 0x03, kPioFlowControlMode4 = 0x0C;
constexpr uint8_t kCheckPowerMode = 0xE5;

// Nothing is logged when no log is attached; `replace` overwrites the last log row instead of
// adding a new one.
void Log(PassportContext& c, const std::string& text, bool replace, int kind) {
    if (c.ata.log) c.ata.log->AddLogLine(text, replace, kind);
}

// Digits are filled from the right, one nibble at a time, so 1F0h gives "01F0".
std::string HexText4(uint16_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string t(4, '0');
    for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4)) t[static_cast<size_t>(i)] = kDigits[v & 0xF];
    return t;
}

void ShowRows(PassportContext& c) {
    if (c.view) c.view->ShowPassportRows(c.st.rows);
}

void SetPanes(PassportContext& c, const PassportPanes& panes) {
    c.st.panes = panes;
    if (c.view) c.view->ShowPanes(panes);
}

// Only drive failures blank the panes to the error text. File failures in ReadPassport return
// without calling this, so the panes keep what they showed.
PassportResult FailureExit(PassportContext& c, PassportOutcome outcome) {
    SetPanes(c, FailedPanes());
    return {outcome, 0};
}

// biglbaChk moved by the read runs its handler: the channel switches and logs the change.
void CheckBigLba(PassportContext& c, bool on) {
    if (c.ata.ch.Lba48 != on) SwitchLba48(c.ata, on);
}

// The full-passport step: HPA probe. Returns whether the drive has a host protected area.
bool ProbeNativeMax(PassportContext& c) {
    DrivePassport& p = c.st.passport;
    AtaContext& a = c.ata;
    // HpaSupported is decoded here and not in DecodeIdentify, so a quiet refresh or a file read
    // leaves whatever value it had.
    p.HpaSupported = identify::kHpaSupported.In(c.st.block.data());
    c.st.hpa.trackEnabled = true;
    // The size label is cleared first, so a drive without a host protected area shows no stale
    // size.
    c.st.hpa.l1.reset();
    bool real = false;
    if (p.HpaSupported) {
        CheckBigLba(c, p.Lba48Supported);  // biglbaChk follows the drive
        if (c.view) c.view->ShowBigLbaCheck(p.Lba48Supported, p.Lba48Supported);
        // A time-out, and equally an answer with ERR, leaves no address in the registers.
        if (!IssueLba(a, 0xF8, 0, 0) || WaitNotBusy(a) < 0 || (a.io->In8(a.ch.StatusPort) & ata::kErr)) {
            // -1 marks no answer. HpaStep then becomes 0, because integer division truncates
            // toward zero. Since -1 is never above MaxLba, the no-HPA branch runs and the track
            // sits at 400.
            p.NativeMaxLba = -1;
        } else {
            // Adding one turns the address read back into the count that is compared with MaxLba.
            p.NativeMaxLba = static_cast<int64_t>(ReadTaskFileLba(a) + 1);
        }
        p.HpaStep = p.NativeMaxLba / 400;
        if (p.NativeMaxLba <= p.MaxLba) {
            p.HpaValue = p.NativeMaxLba;
            c.st.hpa.trackPosition = 400;
        } else {
            real = true;
            p.HpaValue = p.MaxLba;
            if (p.HpaStep > 0) {
                // Example: NativeMaxLba 400000 and MaxLba 360000 give a step of 1000 and a
                // position of 400 - 40000/1000 = 360. A native size below 400 gives a step of 0,
                // and the position is then left as it was.
                c.st.hpa.trackPosition = static_cast<int>(400 - (p.NativeMaxLba - p.MaxLba) / p.HpaStep);
            }
            // Dividing by 2048 gives the Mb figure, the same divisor the rows use: an HpaValue of
            // 360000 shows "175 Mb".
            c.st.hpa.l1 = c.opt.HpaMb ? std::to_string(p.HpaValue / 2048) + " Mb" : std::to_string(p.HpaValue);
        }
    }
    if (c.view) c.view->ShowHpa(c.st.hpa);
    return real;
}

PassportProbes RunProbes(PassportContext& c) {
    PassportProbes probes;
    probes.full = true;
    AtaContext& a = c.ata;
    AtaCommand pio4 = AtaCommand::SetFeatures(kSetTransferMode, kPioFlowControlMode4);
    pio4.lbaMid = 0x4F;  // the probe carries the S.M.A.R.T. key too; drives ignore it here
    pio4.lbaHigh = 0xC2;
    probes.transferOk = NonDataCommand(a, pio4).Ok();
    // A translating layer that keeps the transfer mode to itself never asked the drive: the
    // drive's answer to the next probe stands for both.
    const bool transferNotAsked = !probes.transferOk && a.io->LastCommandNotPassedOn();
    probes.powerOk = NonDataCommand(a, AtaCommand::NoData(kCheckPowerMode)).Ok();
    // Only in that case does the power probe's result overwrite the transfer result.
    if (transferNotAsked) probes.transferOk = probes.powerOk;
    // The power state is the count register read after the command; BuildPassportRows shows 00h as
    // Standby and FFh as Active.
    if (probes.powerOk) probes.powerState = a.io->In8(static_cast<uint16_t>(a.ch.BasePort + reg::kCount));
    return probes;
}

bool AcquireFromDrive(PassportContext& c, PassportOutcome& failure) {
    AtaContext& a = c.ata;
    // The ready wait and the optional reset apply only to the register path. A ready time-out
    // returns false, which the caller reports as its default DriveError.
    if (c.opt.PioMode) {
        if (!WaitReady(a)) return false;
        if (c.opt.ResetPlus) ResetDrive(a);
    }
    a.ProcessEvents();
    if (c.opt.PioMode) {
        // An unresponsive register set is the only case that turns the outcome into PortError.
        if (!RegistersRespond(a)) {
            failure = PassportOutcome::PortError;
            return false;
        }
        // The outcome always replaces the last row, also when "ignore DRDY" let the read log
        // nothing before it.
        if (!NonDataCommand(a, AtaCommand::Identify(0x01, 0x01))) {
            Log(c, "Get passport..." + ErrorText(0), true, kLogError);
            return false;
        }
        Log(c, "Get passport... OK", true, kLogOk);
        // A 1 ms pause comes before the DRQ wait, and a DRQ time-out ends the read as DriveError.
        a.clock->SleepMs(1);
        if (!WaitDrq(a)) return false;
        // ReadPassport then takes the block from a.ch.SectorBuf, just as on the API path.
        ReadSectorData(a);
    } else {
        // Without operating-system access the API path cannot run and the read fails as
        // DriveError.
        if (!c.os) return false;
        ApiCommand cmd;
        cmd.drive = c.opt.ApiDriveNumber;
        cmd.dataSize = 512;
        cmd.sectorCount = 1;
        cmd.sectorNumber = 1;
        cmd.driveHead = 0xA0;
        cmd.command = 0xEC;
        if (!c.os->ApiDriveCommand(cmd)) return false;
        c.os->CopyDataWords(a.ch.SectorBuf);
        // This path adds a new log row instead of replacing the last one.
        Log(c, "Get passport... OK", false, kLogStep);
    }
    return true;
}

}  // namespace

PassportResult ReadPassport(PassportContext& c, bool fromFile, const std::filesystem::path& fileName) {
    AtaContext& a = c.ata;
    DrivePassport& p = c.st.passport;
    // The security flags are cleared on every read because DecodeIdentify keeps the old value of
    // any field whose condition fails.
    p.SecurityFrozen = false;
    p.SecurityCountExpired = false;
    c.st.rows.clear();
    // Clearing the PCI rows returns the list to showing the passport.
    c.st.pciRows.clear();
    ShowRows(c);

    if (fromFile) {
        IdentifyWords words{};
        std::string reason;
        c.st.fileProblem.clear();
        // Every load failure is logged with the same length message, while fileProblem keeps the
        // loader's actual reason.
        if (LoadPassportFile(fileName, words, &reason) != PassportLoad::Ok) {
            Log(c, "Error! Incorrect length of file", false, kLogError);
            c.st.fileProblem = SavedFileMessage(fileName, reason);
            return {PassportOutcome::FileError, 0};
        }
        // The file's words pass through SectorBuf like a drive read, so both paths share the copy
        // below, and the channel buffer holds the file's block afterwards.
        std::copy(words.begin(), words.end(), a.ch.SectorBuf);
    } else {
        PassportOutcome failure = PassportOutcome::DriveError;
        if (!AcquireFromDrive(c, failure)) return FailureExit(c, failure);
    }
    IdentifyWords& w = c.st.block;
    std::copy(a.ch.SectorBuf, a.ch.SectorBuf + 256, w.begin());
    // The geometry check runs only for blocks read from a drive.
    if (!fromFile && InvalidGeometry(w)) Log(c, "[Error] Invalid geometry of HDD!", false, kLogError);

    // The result is fixed here, so the probes that follow cannot change the maxLba that is
    // returned.
    const PassportResult result{PassportOutcome::Read, DecodeIdentify(w, p)};
    // 48-bit addressing follows the drive that has it, also one without the HPA feature set: in
    // 28-bit form every LBA past 0FFFFFFFh is refused. The "48 bit" switch may turn it off after.
    if (!p.Lba48Supported) {
        CheckBigLba(c, false);
    } else if (!fromFile && !p.Lba48SizeInvalid && p.MaxLba > 0) {
        CheckBigLba(c, true);
    }
    if (c.view) {
        c.view->ShowLeds(p.Lba48Supported, p.SataDevice);
        c.view->ShowBigLbaCheck(p.Lba48Supported, p.Lba48Supported && a.ch.Lba48);
    }

    // A full read requires the register path, OnlyEc off, no quiet refresh and no file. Only a
    // full read touches the HPA track, the AAM position and the probe rows.
    const bool full = !c.st.QuietPassportRefresh && c.opt.PioMode && !c.opt.OnlyEc && !fromFile;
    c.st.lastFull = full;
    bool real = false;
    if (full) real = ProbeNativeMax(c);

    if (c.view) {
        std::optional<int> pos;
        if (p.AamSupported && full) pos = p.AamValue;
        // The LED reads "AAM" when the feature is unsupported, "OFF" for values below 80h, and
        // otherwise the number, so 128 shows "128".
        const std::string led = !p.AamSupported ? "AAM" : p.AamValue < 0x80 ? "OFF" : std::to_string(p.AamValue);
        c.view->ShowAam(p.AamSupported, pos, led);
    }

    PassportProbes probes;
    // When the read is not full, the default probes make BuildPassportRows leave out the Status
    // and Spindle rows.
    if (full) probes = RunProbes(c);
    if (p.SecurityLocked) Log(c, "This drive locked by ATA password!", false, kLogError);

    c.st.rows = BuildPassportRows(w, p, probes, real);
    ShowRows(c);
    SetPanes(c, PanesFor(p));

    if (c.view) c.view->DriveRead(p);
    return result;
}

bool GetPassport(PassportContext& c, bool announce, bool update) {
    const PassportResult read = ReadPassport(c, false);
    // The Max LBA button is enabled only after a successful read with LBA, and before the error
    // checks, which return early.
    if (read.Ok() && read.maxLba > 0 && c.view) c.view->EnableMaxLbaButton();
    if (read.outcome == PassportOutcome::PortError) {
        Log(c, "Get drive passport: Port error!", false, kLogError);
        return false;
    }
    if (!read.Ok()) {
        Log(c, "Get drive passport: Drive error!", false, kLogError);
        return false;
    }
    const int64_t result = read.maxLba;
    // Without update the previous-drive memory is untouched, so the next update still compares
    // against the drive seen before.
    if (!update) return true;
    PassportState& s = c.st;
    const DrivePassport& p = s.passport;
    // With refreshSwitch set, every update counts as a change; PASSBtnClick sets it for the
    // duration of its call.
    const bool unchanged = !s.refreshSwitch && p.Model == s.prevModel && p.Serial == s.prevSerial &&
                           result == s.prevResult;
    if (!unchanged) {
        // newModel stays set until an announcing update logs the vendor remark, so a model change
        // seen without announcing is still remarked on the next announcement.
        if (p.Model != s.prevModel) s.newModel = true;
        if (c.view) c.view->ShowTestLimits(result);
        if (announce) {
            if (s.newModel) {
                const auto remark = VendorRemark(p.VendorCode);
                if (!remark.empty()) Log(c, std::string(remark), false, kLogError);
            }
            Log(c, "Model: " + p.Model + "; Firmware: " + p.Firmware + "; SN: " + p.Serial + "; Capacity: " +
                       std::to_string(p.MaxLba) + " LBAs",
                false, kLogStep);
            s.newModel = false;
        }
    }
    // The block is saved only when the model differs from the previous one, so the same model with
    // a new serial writes no file. This compares against prevModel before it is updated below.
    if (c.opt.SaveBin && p.Model != s.prevModel) {
        // A file that cannot be written leaves the passport shown as it is, and says so.
        const std::filesystem::path file = PassportFilePath(c.opt.LogsFolder, p.Model, p.Serial);
        const std::string why = SavePassportFile(file, s.block);
        s.saveProblem = why.empty() ? std::string() : SavedFileMessage(file, why);
        if (!why.empty()) Log(c, "Can't write " + s.saveProblem, false, kLogError);
    }
    // The memory is updated on every update read, changed or not.
    s.prevModel = p.Model;
    s.prevResult = result;
    s.prevSerial = p.Serial;
    return true;
}

bool PASSBtnClick(PassportContext& c) {
    ChannelOwner alone;
    // Without a shared channel owner a local one is used, and it guards only this call.
    DriveCommand command(c.channel ? *c.channel : alone);
    if (!command) return false;
    const bool saved = c.st.refreshSwitch;
    // Forcing the switch makes GetPassport treat the same drive as changed, so the test limits and
    // the announcement always run; the previous value is restored afterwards.
    c.st.refreshSwitch = true;
    const bool ok = GetPassport(c, true, true);
    c.st.refreshSwitch = saved;
    return ok;
}

void ApiRgClick(PassportContext& c, int item) {
    // Item 0 selects the API path and any other item selects PIO.
    c.opt.PioMode = item != 0;
    Log(c, c.opt.PioMode ? "PIO access enabled" : "API access enabled", false, kLogStep);
    if (c.view) c.view->ShowRegisterOnlyChecks(c.opt.PioMode);
}

void LbaSyncChkClick(PassportContext& c, bool checked) { c.st.refreshSwitch = checked; }

PassportResult OpenPassportFile(PassportContext& c, const std::filesystem::path& fileName) {
    // An empty name means the dialog was cancelled.
    if (fileName.empty()) return {PassportOutcome::FileError, 0};
    ChannelOwner alone;
    DriveCommand command(c.channel ? *c.channel : alone, DriveCommand::Workers::Run);  // a file: no drive access
    if (!command) return {PassportOutcome::DriveError, 0};
    const PassportResult r = ReadPassport(c, true, fileName);
    // A file read updates the test limits but not GetPassport's previous-drive memory.
    if (r.Ok() && c.view) c.view->ShowTestLimits(r.maxLba);
    return r;
}

void ShowPciTable(PassportContext& c, std::vector<PciTableRow> rows) {
    // The list shows these rows until the next ReadPassport clears them.
    c.st.pciRows = std::move(rows);
    if (c.view) c.view->ShowPciTable(c.st.pciRows);
}

std::vector<std::string> PciRowTexts(const PciTableRow& row) {
    return {"", row.vendor, row.name, row.cls, row.baseIsPort ? HexText4(row.base) : "----",
            row.altIsPort ? HexText4(row.alt) : "----"};
}

void PspSelectItem(PassportContext& c, const std::vector<size_t>& selected, bool primaryAllowed) {
    for (size_t i : selected) {
        // Indices outside the table are skipped, as are rows that lack either port.
        if (i >= c.st.pciRows.size()) continue;
        const PciTableRow& row = c.st.pciRows[i];
        if (!row.baseIsPort || !row.altIsPort) continue;
        // Base 1F0h without primaryAllowed stops the whole selection: rows after it are ignored,
        // while ports already taken from earlier rows stay.
        if (row.base == 0x1F0 && !primaryAllowed) return;
        // Each accepted row overwrites the ports, so with several rows selected the last accepted
        // one wins. The status and control ports both take the alternate port.
        c.ata.ch.BasePort = row.base;
        c.ata.ch.StatusPort = row.alt;
        c.ata.ch.CtrlPort = row.alt;
        if (c.view) c.view->ShowChannelPorts(row.base, row.alt);
    }
}

void PspDblClick(PassportContext& c) {
    // A double-click acts only while the PCI table is showing.
    if (c.st.pciRows.empty()) return;
    if (c.opt.PassportOnPciDblClick && c.view) c.view->PressPassportButton();
}

}  // namespace kvl
