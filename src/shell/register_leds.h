#pragma once
// The register indicators at the foot of the window: the Status and Error registers of the
// selected channel as lamps and two hex values, refreshed every 20 ms. The logic reads at most
// two ports per tick, never writes one, and reports only what changed so the window repaints
// little.
#include <array>
#include <cstdint>
#include <string>

#include "ata/ata_channel.h"
#include "base/colours.h"

namespace kvl {

enum class Indicator : uint8_t {
    ErrLed, INXLabel, CorrLabel, DRQLed, DRSCLed, WRFLed, DRDYLed, BsyLed,      // Status row
    AmnfLabel, T0nfLabel, ABRTLabel, IDNFLabel, UNCLabel, BBKLabel,            // Error row
};
inline constexpr int kIndicatorCount = 14;

// The control's form name.
const char* IndicatorName(Indicator which);
// Labels change their text colour; the others (the lamps) their fill.
bool IsTextIndicator(Indicator which);

struct IndicatorPaint {
    Indicator which;
    uint32_t color;
};

// The changes of one tick.
struct LedRepaint {
    bool statusChanged = false;  // StRegL gets statusText
    bool errorChanged = false;   // ErRegL gets errorText
    std::string statusText;
    std::string errorText;
    std::array<IndicatorPaint, 8> paints{};
    int paintCount = 0;
    bool Empty() const { return !statusChanged && !errorChanged; }
};

class RegisterLeds {
public:
    // One tick: reads the Alternate Status register (CtrlPort, whatever the status port is)
    // and, when the status has not changed and the drive is not busy, the Error register.
    LedRepaint Update(PortSpace& io, const AtaChannel& ch);

    uint8_t LastStatus() const { return lastStatus_; }
    uint8_t LastError() const { return lastError_; }

private:
    uint8_t lastStatus_ = 0;
    uint8_t lastError_ = 0;
};

}  // namespace kvl
