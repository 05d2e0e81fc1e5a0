#pragma once
// Reading the drive's passport: ReadPassport (drive or file), GetPassport (drive-state refresh
// with the drive-change memory) and the handlers of the passport list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ata/ata_channel.h"
#include "identify/drive_passport.h"
#include "identify/passport_report.h"
#include "identify/passport_view.h"

namespace kvl {

class OsDriveAccess;
class ChannelOwner;

// The controls the passport reads.
struct PassportOptions {
    bool PioMode = true;           // APIRg "PIO"; the two passport check boxes show only then
    uint8_t ApiDriveNumber = 0;    // ApiNumEdit
    bool OnlyEc = false;           // PspOnlyECChk "only ECh"
    bool ResetPlus = false;        // PspplusRstChk "reset+"
    bool SaveBin = false;          // PassChk "save bin"
    bool HpaMb = false;            // HpaMbBox
    bool DisableColour = false;    // DisClinPassChk
    bool PassportOnPciDblClick = true;  // PspDblChk
    std::filesystem::path LogsFolder = ".";
};

// The state the passport keeps for the whole run.
struct PassportState {
    DrivePassport passport;
    IdentifyWords block{};        // the last block decoded (SectorBuf's copy)
    std::vector<PassportRow> rows;
    PassportPanes panes;
    HpaControls hpa;
    bool QuietPassportRefresh = false;  // set by the AAM track around its refresh
    bool refreshSwitch = false;         // lbasyncChk "Refreshing LBA after passport"
    std::string fileProblem;            // the last file that could not be read: "'PATH': why"
    std::string saveProblem;            // the last passport file that could not be written: "'PATH': why"
    // GetPassport's memory of the previous drive.
    std::string prevModel;
    std::string prevSerial;
    int64_t prevResult = 0;
    bool newModel = false;
    bool lastFull = false;  // whether the last read ran the full-passport step
    // The PCI controller table the list shows in place of the passport (empty: the passport).
    std::vector<PciTableRow> pciRows;
};

// Everything a passport operation touches. The optional parts may stay null.
struct PassportContext {
    AtaContext& ata;
    PassportState& st;
    PassportOptions& opt;
    PassportView* view = nullptr;
    OsDriveAccess* os = nullptr;       // needed when !opt.PioMode
    ChannelOwner* channel = nullptr;   // one drive command at a time, the workers parked
};

// How a passport read ended.
enum class PassportOutcome : uint8_t {
    Read,        // decoded; maxLba holds MaxLba (0 without LBA)
    DriveError,  // the drive did not answer IDENTIFY (or the other path failed)
    PortError,   // the task-file registers did not echo: nothing on these ports
    FileError,   // the file is missing or not one passport long
};
struct PassportResult {
    PassportOutcome outcome = PassportOutcome::DriveError;
    int64_t maxLba = 0;

    bool Ok() const { return outcome == PassportOutcome::Read; }
    // As the window's handlers take it: MaxLba, -1 for a drive or file error, -2 for a port error.
    int64_t Code() const {
        switch (outcome) {
            case PassportOutcome::Read: return maxLba;
            case PassportOutcome::PortError: return -2;
            default: return -1;
        }
    }
};

PassportResult ReadPassport(PassportContext& c, bool fromFile, const std::filesystem::path& fileName = {});

// A drive-state refresh; false after a failure.
bool GetPassport(PassportContext& c, bool announce, bool update);

// The "Passport" / "Passp" buttons. False when another drive command was in progress (nothing
// done) or the read failed.
bool PASSBtnClick(PassportContext& c);

// APIRg: item 0 "API" (the operating-system path), item 1 "PIO" (the registers). The register-only
// check boxes (only ECh, reset+, 48-bit, ignore DRDY) are shown only for PIO.
void ApiRgClick(PassportContext& c, int item);
// ApiNumEdit changed.
inline void ApiNumEditChange(PassportContext& c, uint8_t drive) { c.opt.ApiDriveNumber = drive; }

// lbasyncChk changed.
void LbaSyncChkClick(PassportContext& c, bool checked);

// The "Open BIN" dialog: starts in the logs folder with this filter selected and this title.
inline constexpr const char* kOpenBinTitle = "Open BIN file of passport";
inline constexpr const char* kOpenBinFilter = "BIN Files (*.bin)";

// "Open BIN": `fileName` is what the dialog returned (empty: cancelled, a FileError).
PassportResult OpenPassportFile(PassportContext& c, const std::filesystem::path& fileName);

// The passport list showing the PCI controller table (filled by the PCI scan): the rows are
// kept here, the list only shows them.
void ShowPciTable(PassportContext& c, std::vector<PciTableRow> rows);
// The texts of a row's columns, column 0 (hidden, empty) first; ports as four hexadecimal digits.
std::vector<std::string> PciRowTexts(const PciTableRow& row);
inline constexpr const char* kPciCaptions[] = {"", "Vendor", " Name/ID", "  Class", "Base", "Alt"};
// PspSelectItem: takes the base and alternate ports of the selected rows (`selected`: their
// indices, in the list's order). `primaryAllowed` tells whether the primary channel may be chosen.
void PspSelectItem(PassportContext& c, const std::vector<size_t>& selected, bool primaryAllowed);
// PspDblClick.
void PspDblClick(PassportContext& c);

}  // namespace kvl
