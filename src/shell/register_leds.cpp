/*
 * Turns the ATA status and error registers into lamp colours and hex texts for the window. On each
 * call Update reads the status byte from CtrlPort. If it changed, the call repaints the status
 * lamps and returns without reading the error register. That register is read only on a later call
 * where the status is unchanged and BUSY is clear, and its labels are repainted only when its
 * value differs from the last one read.
 */
#include "shell/register_leds.h"

#include "ata/channel_selection.h"

namespace kvl {

namespace {
// One register bit, the lamp it drives and that lamp's colours for the set and the clear bit.
struct BitLamp {
    Indicator which;
    uint8_t bit;
    uint32_t on, off;
};
// Status lamps other than BUSY, in window order.
constexpr BitLamp kStatusLamps[] = {
    {Indicator::ErrLed, 0x01, rgb::kRed, rgb::kBlack},       {Indicator::INXLabel, 0x02, rgb::kYellow, rgb::kWhite},
    {Indicator::CorrLabel, 0x04, rgb::kBlue, rgb::kWhite},   {Indicator::DRQLed, 0x08, rgb::kFuchsia, rgb::kBlack},
    {Indicator::DRSCLed, 0x10, rgb::kBlue, rgb::kBlack},     {Indicator::WRFLed, 0x20, rgb::kRed, rgb::kBlack},
    {Indicator::DRDYLed, 0x40, rgb::kBlue, rgb::kBlack},
};
// Error bits 0x08 and 0x20 have no label and are not shown.
constexpr BitLamp kErrorLabels[] = {
    {Indicator::AmnfLabel, 0x01, rgb::kRed, rgb::kGrey}, {Indicator::T0nfLabel, 0x02, rgb::kRed, rgb::kGrey},
    {Indicator::ABRTLabel, 0x04, rgb::kRed, rgb::kGrey}, {Indicator::IDNFLabel, 0x10, rgb::kRed, rgb::kGrey},
    {Indicator::UNCLabel, 0x40, rgb::kRed, rgb::kGrey},  {Indicator::BBKLabel, 0x80, rgb::kRed, rgb::kGrey},
};

// Appends one paint entry and advances paintCount.
void Paint(LedRepaint& r, Indicator which, uint32_t color) { r.paints[static_cast<size_t>(r.paintCount++)] = {which, color}; }
}  // namespace

const char* IndicatorName(Indicator which) {
    static constexpr const char* kNames[kIndicatorCount] = {
        "ErrLed", "INXLabel", "CorrLabel", "DRQLed", "DRSCLed", "WRFLed", "DRDYLed",
        "BsyLed", "AmnfLabel", "T0nfLabel", "ABRTLabel", "IDNFLabel", "UNCLabel", "BBKLabel"};
    // Indexed by the enum's value, so this order must follow the enum's order.
    return kNames[static_cast<int>(which)];
}

bool IsTextIndicator(Indicator which) {
    // Depends on the enum's order: every indicator from AmnfLabel on is a text label.
    return which == Indicator::INXLabel || which == Indicator::CorrLabel || which >= Indicator::AmnfLabel;
}

LedRepaint RegisterLeds::Update(PortSpace& io, const AtaChannel& ch) {
    LedRepaint r;
    const uint8_t status = io.In8(ch.CtrlPort);
    if (status != lastStatus_) {
        lastStatus_ = status;
        r.statusChanged = true;
        r.statusText = HexText(status, 2);
        // While busy only three lamps are painted; the others keep the colours they had.
        if (status & ata::kBsy) {
            // While busy the other bits mean nothing; only the lamps a busy drive must not show lit go dark.
            Paint(r, Indicator::BsyLed, rgb::kLime);
            Paint(r, Indicator::DRQLed, rgb::kBlack);
            Paint(r, Indicator::ErrLed, rgb::kBlack);
        } else {
            Paint(r, Indicator::BsyLed, rgb::kBlack);
            for (const BitLamp& l : kStatusLamps) Paint(r, l.which, (status & l.bit) ? l.on : l.off);
        }
        return r;  // the error row follows on the next tick
    }
    // An unchanged busy status leaves the error register unread.
    if (status & ata::kBsy) return r;
    const uint8_t error = io.In8(static_cast<uint16_t>(ch.BasePort + reg::kError));
    if (error == lastError_) return r;
    lastError_ = error;
    r.errorChanged = true;
    r.errorText = HexText(error, 2);
    for (const BitLamp& l : kErrorLabels) Paint(r, l.which, (error & l.bit) ? l.on : l.off);
    return r;
}

}  // namespace kvl
