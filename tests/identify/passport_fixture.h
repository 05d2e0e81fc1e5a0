#pragma once
// A machine for the passport tests: virtual clock, a drive on the secondary channel, the
// passport state and a view that records what the window would show.
#include <ostream>
#include <string>
#include <vector>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "channel/channel_owner.h"
#include "scan/scan_drive_facts.h"
#include "support/ata_setup.h"

namespace kvl {
inline void PrintTo(const PassportRow& r, std::ostream* os) {
    *os << "{\"" << r.label << "\", \"" << r.value << "\", \"" << r.remark << "\"}";
}
}  // namespace kvl

namespace kvl::test {

struct RecordingPassportView : PassportView {
    RecordingPassportView() = default;
    RecordingPassportView(ClassBounds* b, const AtaContext* a) : bounds(b), ata(a) {}
    // When set, the scan's class bounds follow every read, as the window's scan does.
    ClassBounds* bounds = nullptr;
    const AtaContext* ata = nullptr;
    void DriveRead(const DrivePassport& p) override {
        if (bounds && ata) BoundsFollowPassport(*bounds, p, ata->time.TscTimerMode);
    }
    std::vector<PassportRow> rows;
    PassportPanes panes;
    int rowUpdates = 0;
    std::vector<int64_t> limits;
    bool maxLbaButton = false;
    bool lba48Led = false, sataLed = false;
    bool bigLbaEnabled = false, bigLbaChecked = false;
    HpaControls hpa;
    bool aamEnabled = false;
    std::optional<int> aamTrack;
    std::string aamLed;
    int passportPresses = 0;
    std::vector<std::pair<uint16_t, uint16_t>> ports;

    void ShowPassportRows(const std::vector<PassportRow>& r) override { rows = r; ++rowUpdates; }
    void ShowPanes(const PassportPanes& p) override { panes = p; }
    void ShowLeds(bool l, bool s) override { lba48Led = l; sataLed = s; }
    void ShowBigLbaCheck(bool e, bool c) override { bigLbaEnabled = e; bigLbaChecked = c; }
    void ShowHpa(const HpaControls& h) override { hpa = h; }
    void ShowAam(bool e, std::optional<int> t, const std::string& led) override { aamEnabled = e; aamTrack = t; aamLed = led; }
    void ShowTestLimits(int64_t r) override { limits.push_back(r); }
    void EnableMaxLbaButton() override { maxLbaButton = true; }
    void ShowChannelPorts(uint16_t b, uint16_t c) override { ports.emplace_back(b, c); }
    void PressPassportButton() override { ++passportPresses; }
};


inline std::vector<std::string> Texts(const MemoryEventLog& log) {
    std::vector<std::string> out;
    for (const auto& r : log.Rows()) out.push_back(r.text);
    return out;
}

}  // namespace kvl::test
