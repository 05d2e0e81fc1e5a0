#pragma once
// "Determine RPM": with look-ahead off every read of the next single sector misses it and waits
// one revolution, so the number of reads in a fixed 3.739 s turns straight into revolutions per
// minute (x16; x10.7 for reads at random within the first ten-thousandth of the drive).
#include <cstdint>
#include <string>

namespace kvl {

class PriorityBoost;
class Random;
struct DriveControlContext;

enum class RpmPattern : uint8_t { Normal, Random };

// What the measurement changes in the window: the meter (0-50) and the result LED.
class RpmView {
public:
    virtual ~RpmView() = default;
    virtual void ShowRpmMeter(int position) = 0;
    virtual void ShowRpmLed(uint32_t colour, const std::string& text) = 0;
};

inline constexpr int kRpmMeterMax = 50;
// The measurement's length in 0.1 ms.
inline constexpr int64_t kRpmDuration100us = 37390;

enum class RpmOutcome : uint8_t { Measured, NotReady, PassportError, ReadError, Broken, Busy };
struct RpmResult {
    RpmOutcome outcome = RpmOutcome::Busy;
    int64_t reads = 0;  // sectors read, counting from 1 as the formula does
    int64_t rpm = 0;    // when measured
};

// The result for `reads` in the pattern: reads x 16, or reads x 10.7 rounded.
int64_t RpmFromReads(RpmPattern pattern, int64_t reads);

// Measures. `boost` raises the priority for the loop and is always put back; the loop lets the
// window process its events and ends on Break All; look-ahead is switched on again on every way
// out. `random` is the program-wide generator.
RpmResult DetectRpm(DriveControlContext& c, RpmPattern pattern, Random& random, PriorityBoost& boost,
                    RpmView* view = nullptr);

}  // namespace kvl
