/*
 * Turns a decoded DrivePassport and its raw IDENTIFY words into the label/value/remark rows of the
 * passport list, the four status panes and plain clipboard text, and picks each cell's font
 * colour. BuildPassportRows reads both decoded fields and some words directly. PassportCellColour
 * keys mostly on characters of the label and value texts that BuildPassportRows and SecurityRow
 * produce, so renaming a label can change its colour. ListClipboardText serves both the passport
 * rows and the PCI table.
 */
#include "identify/passport_report.h"

#include "base/size_text.h"

namespace kvl {

namespace {
std::string Dec(int64_t v) { return std::to_string(v); }
}  // namespace

std::string LevelClass(uint8_t level) {
    if (level == 0x80) return "Minimum";
    if (level == 0xFE) return "Maximum";
    // 80h and FEh are checked first, so FFh gives "Enabled" and 7Fh gives "Disabled".
    return level > 0x80 ? "Enabled" : "Disabled";
}

PassportRow SecurityRow(uint16_t word128, const DrivePassport& p) {
    PassportRow r{"Security:", "", ""};
    // When security is disabled, Frozen comes from p.SecurityFrozen; when it is enabled, Frozen
    // comes from the word's bit, and only an enabled state can carry the "*Expired" remark.
    if (!identify::kSecStatusSupported.Of(word128)) {
        r.value = "Not supported";
    } else if (!identify::kSecStatusEnabled.Of(word128)) {
        r.value = p.SecurityFrozen ? "OFF, Frozen" : "OFF";
    } else {
        r.value = "ON";
        r.value += p.SecurityLevelMax ? ", Max" : ", High";
        r.value += identify::kSecStatusLocked.Of(word128) ? ", Locked" : ", Unlocked";
        if (identify::kSecStatusFrozen.Of(word128)) r.value += ", Frozen";
        if (p.SecurityCountExpired) r.remark = "*Expired";
    }
    return r;
}

std::vector<PassportRow> BuildPassportRows(const IdentifyWords& block, const DrivePassport& p,
                                           const PassportProbes& probes, bool real) {
    using namespace identify;
    const uint16_t* w = block.data();
    std::vector<PassportRow> rows;
    rows.push_back({"Model:", p.Model, ""});
    rows.push_back({"Firmware:", p.Firmware, ""});
    rows.push_back({"Serial:", p.Serial, ""});
    if (p.LbaSupported) {
        // The Mb figure is LBAs divided by 2048, so 976773168 LBAs give 476940 Mb.
        rows.push_back({"Disk size:", Dec(p.MaxLba) + " LBAs",
                        Dec(p.MaxLba / 2048) + (p.Lba48SizeInvalid ? " Mb, bad 48-bit size" : " Mb")});
    } else {
        rows.push_back({"Disk size:", "LBA not supported", ""});
    }
    // This row appears only when the native-size probe found more than MaxLba.
    if (real) rows.push_back({"**Real:", Dec(p.NativeMaxLba) + " LBAs", Dec(p.NativeMaxLba / 2048) + " Mb"});
    // Example: 16383 cylinders, 16 heads and 63 sectors give 16514064 sectors, and shifting right
    // by 11 gives 8063 Mb.
    const uint32_t chs = uint32_t{w[kSectorsPerTrack]} * w[kHeads] * w[kCylinders];
    rows.push_back({"CHS:", Dec(w[kCylinders]) + "/" + Dec(w[kHeads]) + "/" + Dec(w[kSectorsPerTrack]),
                    Dec(chs >> 11) + " Mb"});

    std::string smart = "Unknown or unsupported";
    if (p.SmartSupported) {
        smart = p.SmartEnabled ? "Enabled" : "Disabled";
        if (kSmartErrorLog.In(w)) smart += ", Errlog";
        if (kSmartSelfTest.In(w)) smart += ", Selftest";
    }
    rows.push_back({"SMART:", smart, ""});

    // A buffer word of 0 reads "Unk.size"; otherwise the word is halved for the k figure, so 16384
    // gives "8192k".
    std::string cache = w[kBufferSize] == 0 ? "Unk.size; " : Dec(w[kBufferSize] / 2) + "k; ";
    cache += p.LookAheadOn ? "L/A=ON; " : "L/A=OFF; ";
    cache += p.WriteCacheOn ? "Wr=ON; " : "Wr=OFF; ";
    // The remark is "ok" (green) only when both caches are on, and "!" (red) otherwise.
    rows.push_back({"CACHE:", cache, p.LookAheadOn && p.WriteCacheOn ? "ok" : "!"});

    std::string support = p.LbaSupported ? "LBA" : "CHS";
    if (p.HpaSupported) support += ", HPA";
    if (p.AamSupported) support += ", AAM";
    if (p.ApmSupported) support += ", APM";
    if (kMicrocodeSupported.In(w)) support += ", DLM";
    support += p.DmaSupported ? ", DMA" : ", PIO";
    rows.push_back({"Support:", support, p.DmaSupported ? "UDMA-" + Dec(p.UdmaMode) : ""});

    if (p.AamSupported) rows.push_back({"AAM val:", Dec(p.AamValue), LevelClass(p.AamValue)});
    if (p.ApmSupported) rows.push_back({"APM val:", Dec(p.ApmValue), LevelClass(p.ApmValue)});
    // The Erase row needs the security-supported bit and an estimate of at least one minute.
    if (kSecStatusSupported.In(w) && p.EraseMinutes >= 1) rows.push_back({"Erase:", "~" + Dec(p.EraseMinutes) + " minutes", ""});
    if (probes.full) rows.push_back({"Status:", probes.transferOk ? "Passed" : "*Failed", ""});
    if (probes.full && probes.powerOk) {
        const char* state = probes.powerState == 0x00 ? "Standby" : probes.powerState == 0xFF ? "Active" : "Unknown";
        rows.push_back({"Spindle:", state, ""});
    }
    rows.push_back(SecurityRow(w[kSecurityStatus], p));

    std::vector<std::string> ata8;
    if (kSctSupported.In(w)) ata8.push_back("SCT");
    // The three features below are read only when their word is nonzero; SCT is checked
    // independently.
    if (w[kAta8Features] != 0) {
        if (kSegmentedMicrocode.In(w)) ata8.push_back("SFDLM");
        if (kWriteUncorrectable.In(w)) ata8.push_back("WrUnk");
        if (kWriteReadVerify.In(w)) ata8.push_back("W-R-V");
    }
    if (!ata8.empty()) {
        std::string joined;
        for (const auto& item : ata8) joined += (joined.empty() ? "" : ", ") + item;
        rows.push_back({"ATA-8:", joined, " "});
    }
    // The word holds the sector size in words, so 256 shows "512 bytes".
    if (w[kSectorSizeWords] != 0) rows.push_back({"Sector:", Dec(int64_t{w[kSectorSizeWords]} * 2) + " bytes", " "});
    return rows;
}

std::optional<uint32_t> PassportCellColour(int row, int column, const PassportRow& r, bool disableColour) {
    using namespace rgb;
    if (disableColour) return std::nullopt;
    // Rows 2 and 3 get a fixed colour in every column, before any column rule applies.
    if (row == 2) return kNavy;
    if (row == 3) return kBlue;
    if (column == 1) return kNavy;
    if (column == 2) {
        // The key is the label's third and fourth characters. For example, "Status:" gives "at",
        // so "Passed" is green and "*Failed" red, and "Security:" gives "cu", so "OFF" (second
        // letter F) is green. Labels shorter than four characters give an empty key, which falls
        // through to navy.
        const std::string key = r.label.size() >= 4 ? r.label.substr(2, 2) : std::string();
        const char first = r.value.empty() ? '\0' : r.value[0];
        const char second = r.value.size() < 2 ? '\0' : r.value[1];
        if (key == "de") return kNavy;
        if (key == "rm") return kGreen;
        if (key == "Re") return kRed;
        if (key == "AR") return kGreen;
        if (key == "pp") return kBlue;
        if (key == "M ") return kPurple;
        if (key == "ct") return kBlue;
        if (key == "in") return first == 'A' ? kGreen : kRed;
        if (key == "as") return first == '~' ? kPurple : kRed;
        if (key == "at") return first == 'P' ? kGreen : kRed;
        if (key == "cu") return second == 'F' ? kGreen : kRed;
        return kNavy;
    }
    if (column == 3) {
        // Remark colours: "ok" is green, "!" is red, and every other remark, blank ones included,
        // is teal.
        if (r.remark == "ok") return kGreen;
        if (r.remark == "!") return kRed;
        return kTeal;
    }
    return kBlack;
}

PassportPanes PanesFor(const DrivePassport& p) {
    return {p.Model, "SN: " + p.Serial, "Fw: " + p.Firmware, Dec(p.MaxLba) + " LBA (" + SizeText(0, p.MaxLba) + ")"};
}

PassportPanes FailedPanes() { return {"Passport error!", "", "", ""}; }

namespace {
std::string PadRight(const std::string& s, size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }
std::string PadLeft(const std::string& s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }
// Missing columns read as empty text, so short rows pad to blanks instead of failing.
const std::string& Cell(const std::vector<std::string>& row, size_t i) {
    static const std::string kEmpty;
    return i < row.size() ? row[i] : kEmpty;
}
}  // namespace

std::string ListClipboardText(const std::vector<std::vector<std::string>>& rows, int columnCount) {
    std::string text;
    for (const auto& row : rows) {
        if (columnCount <= 4) {
            // Example: "Model:" is padded on the left to 10 characters and followed by a blank.
            // Longer texts are never cut, so they push the following columns to the right.
            text += PadLeft(Cell(row, 0), 10) + " " + PadRight(Cell(row, 1), 27) + PadRight(Cell(row, 2), 9);
        } else {
            text += PadRight(Cell(row, 0), 8) + " " + PadRight(Cell(row, 1), 14) + PadRight(Cell(row, 2), 8) + " " +
                    PadRight(Cell(row, 3), 6) + " " + PadRight(Cell(row, 4), 6);
        }
        text += "\n";
    }
    return text;
}

std::string PassportClipboardText(const std::vector<PassportRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    // Each row becomes three cells, and a columnCount of 4 selects the passport layout.
    for (const auto& r : rows) cells.push_back({r.label, r.value, r.remark});
    return ListClipboardText(cells, 4);
}

}  // namespace kvl
