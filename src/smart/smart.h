#pragma once
// The S.M.A.R.T. tab's work: reading and decoding the data and thresholds sectors (from the
// drive or a file), the overall status, the S.M.A.R.T. file, the switches, the off-line
// routines and self-tests, and the monitor. The state is kept here; the window only shows it
// through SmartView.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "identify/passport.h"
#include "smart/smart_decode.h"

namespace kvl {

// The status indicator SmartLed with its label SmrtStLabel.
struct SmartStatusLed {
    std::string text = "- - - - -";
    uint32_t textColour = 0x808080;
    uint32_t fill = 0x000000;
    bool operator==(const SmartStatusLed&) const = default;
};

enum class SmartHealth : uint8_t { Unknown, Good, Bad };

// The test kinds of SmScanBox, in the list's order.
struct SmartTestKind {
    const char* listText;
    int number;  // -1: the number in SmVSTestEdit
    const char* logName;
};
inline constexpr SmartTestKind kSmartTestKinds[] = {
    {"Off-line data collect", 0, "Off-line routine"},
    {"Off-line short test", 1, "Off-line short"},
    {"Ext. off-line routine", 2, "Ext off-line routine"},
    {"Selective routine", 4, "Selective routine"},
    {"Short test (captive)", 129, "Short (captive)"},
    {"Ext. test (captive)", 130, "Ext. (captive)"},
    {"Selective test (captive)", 132, "Selective (captive)"},
    {"Vendor specific", -1, "Vendor specific"},
};
inline constexpr int kSmartTestKindCount = 8, kVendorSpecificItem = 7;
inline constexpr int kAbortTestNumber = 127;

// The monitor's period box NumberEdit8.
inline constexpr int kMonitorPeriodMin = 1, kMonitorPeriodMax = 777, kMonitorPeriodDefault = 60;
inline constexpr uint32_t kMonitorLedOn = 0xFFC437, kMonitorLedOff = 0x808080;

struct SmartState {
    SmartSector data{};        // the data sector last decoded (from the drive or a file)
    SmartSector thresholds{};  // the thresholds sector last read from a drive
    std::string fileProblem;   // the last file that could not be read: "'PATH': why"
    std::string saveProblem;   // the last S.M.A.R.T. file that could not be written: "'PATH': why"
    std::vector<SmartAttributeRow> rows;
    std::optional<SmartTestRows> tests;  // none: the test list is empty
    int meter = 0;
    SmartStatusLed led;
    SmartHealth health = SmartHealth::Unknown;
    std::string temperatureText = " n/a";  // SeekTmprtLed
    std::optional<int> temperature;        // degrees, when the last read found attribute 194
    // The test box.
    int testItem = 0;        // SmScanBox
    int testNumber = 0;      // SmVSTestEdit
    bool testNumberEnabled = false;
    // The monitor.
    bool monitorOn = false;  // SmTimerChk
    int monitorPeriod = kMonitorPeriodDefault;  // NumberEdit8, seconds
    int skippedTicks = 0;    // ticks that fell inside another drive command
};

struct SmartOptions {
    bool SaveBin = true;  // SmrtChkFileSave "Save BIN"
};

// What the S.M.A.R.T. work changes in the window. Every method has a do-nothing default.
class SmartView {
public:
    virtual ~SmartView() = default;
    virtual void ShowAttributes(const std::vector<SmartAttributeRow>&) {}
    virtual void ShowTests(const std::optional<SmartTestRows>&, int /*meter*/) {}
    virtual void ShowStatusLed(const SmartStatusLed&) {}
    virtual void ShowTemperature(const std::string&) {}
    // SmVSTestEdit: its number, enabled, and whether it takes the input focus.
    virtual void ShowTestNumber(int /*number*/, bool /*enabled*/, bool /*focus*/) {}
    // SmTimerLED's colour and the timer: running with this period (ms), or stopped (0).
    virtual void ShowMonitor(uint32_t /*ledColour*/, int /*periodMs*/) {}
};

struct SmartContext {
    PassportContext& pc;  // the drive record, the access mode, the logs folder, the channel
    SmartState& st;
    SmartOptions& opt;
    SmartView* view = nullptr;
    AtaContext& ata() const { return pc.ata; }
};

// How a read ended. The window's callers take it as a number (Code).
enum class SmartReadOutcome : uint8_t {
    Found,        // value: the attribute's masked raw value
    NotInDrive,   // the drive's data sector holds no such attribute
    NotInFile,    // the file holds no such attribute
    DriveFailed,  // ENABLE OPERATIONS, READ DATA or its data phase failed
    FileFailed,   // the file is missing, shorter than 512 bytes or not a plain file
};
struct SmartReadResult {
    SmartReadOutcome outcome = SmartReadOutcome::DriveFailed;
    uint32_t value = 0;
    bool Found() const { return outcome == SmartReadOutcome::Found; }
    // The value; -2 for an attribute missing from the drive's data; -1 for every other failure.
    int32_t Code() const {
        switch (outcome) {
            case SmartReadOutcome::Found: return static_cast<int32_t>(value);
            case SmartReadOutcome::NotInDrive: return -2;
            default: return -1;
        }
    }
};

inline constexpr uint8_t kHdaTemperatureId = 194;

// Reads (or loads) and decodes both lists; the result for attribute `attrId`.
SmartReadResult ReadSmart(SmartContext& c, uint8_t attrId, bool fromFile, const std::filesystem::path& fileName = {});

enum class SmartReturn : uint8_t { ThresholdExceeded = 0, Good = 1, Unknown = 0xFF };
SmartReturn SmartReturnStatus(SmartContext& c);

// What "Get SMART" did: nothing (another drive command was in progress), stopped at the passport
// read before it, or read the sectors and the status.
struct SmartClick {
    enum class Step : uint8_t { ChannelBusy, PassportFailed, Done } step = Step::ChannelBusy;
    SmartReadResult read;
    SmartReturn status = SmartReturn::Unknown;
    bool Ran() const { return step == Step::Done; }
};
// "Get SMART" (also the monitor's tick).
SmartClick SmartBtnClick(SmartContext& c);
// "Open BIN" with the name the dialog gave (empty: cancelled).
SmartReadResult OpenSmartFile(SmartContext& c, const std::filesystem::path& fileName);
inline constexpr const char* kOpenSmartTitle = "Open BIN file of SMART";
inline constexpr const char* kOpenSmartFilter = "BIN Files (*.bin)";
// "Clear screen".
void ClearSmartScreen(SmartContext& c);

// The switches. False only when another drive command was in progress: the drive's answer is
// not reported (the passport refresh shows the resulting state).
bool SmartOnBtnClick(SmartContext& c);
bool SmartOffBtnClick(SmartContext& c);
bool SmartAutosaveOnBtnClick(SmartContext& c);
bool SmartAutosaveOffBtnClick(SmartContext& c);

// SmScanBox changed to `item` (0..7).
void SmScanBoxChange(SmartContext& c, int item);
// SmVSTestEdit changed (0..255; anything else is refused and the box keeps its number).
bool SetTestNumber(SmartContext& c, int number);
// "Begin": the test of the chosen item. False when another drive command was in progress, the
// drive did not become ready or the drive rejected the test.
bool BeginSmartTest(SmartContext& c);
// "Abort". False when another drive command was in progress or the drive rejected the abort.
bool AbortSmartTest(SmartContext& c);

// The monitor: SmTimerChk switched, NumberEdit8 changed (1..777, anything else refused), and one
// timer tick. A tick that falls inside another drive command is skipped: nothing is done.
void SmTimerChkClick(SmartContext& c, bool checked);
bool SetMonitorPeriod(SmartContext& c, int seconds);
SmartClick SmartTimerTick(SmartContext& c);

// The health the status indicator shows.
std::string_view HealthName(SmartHealth h);

}  // namespace kvl
