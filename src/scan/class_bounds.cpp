/*
 * Derives the drive timing factor M from the drive's facts and the direction factor K from the
 * scan order, then scales fixed base bounds by the time unit, K and M into T1..T5. AccessClass
 * maps a block time to a class by those bounds. ApplyDirectionFactor and the M setters must run
 * before ApplyClassThresholds, because it reads both factors from the struct.
 */
#include "scan/class_bounds.h"

namespace kvl {

namespace {
uint16_t FromUdma(uint8_t udmaMode) {
    static constexpr uint16_t kByMode[] = {18, 15, 12, 9, 7, 5, 4};
    // UDMA modes of 7 and up get 5, the same value as the default M and as a non-verify scan
    // start.
    return udmaMode < 7 ? kByMode[udmaMode] : 5;
}
constexpr int64_t kBigDrive = 242000000;
}  // namespace

uint16_t PassportTimingFactor(uint8_t udmaMode, bool hpaSupported, int64_t nativeMaxLba) {
    if (hpaSupported && nativeMaxLba > kBigDrive) return 3;
    return FromUdma(udmaMode);
}

uint16_t ScanStartTimingFactor(uint8_t udmaMode, bool hpaSupported, int64_t nativeMaxLba, uint8_t vendorCode,
                               bool verifyOperation, bool timingsDependOnDrive) {
    if (!verifyOperation || !timingsDependOnDrive) return 5;
    // Checked before the UDMA mode, so a big drive with HPA gets 3 whatever its mode, except for
    // vendor code 4.
    if (hpaSupported && nativeMaxLba > kBigDrive && vendorCode != 4) return 3;
    return FromUdma(udmaMode);
}

void ApplyDirectionFactor(ClassBounds& b, bool randomOrButterfly) {
    b.DirectionFactor = randomOrButterfly ? 2 : 1;
    b.Labels[4] = randomOrButterfly ? "1.2s" : "600";
}

void ApplyClassThresholds(ClassBounds& b, bool tscTimerMode, uint8_t udmaMode) {
    const uint16_t unit = tscTimerMode ? 10 : 1;
    // Example: with the polling timer (unit 10), K=2 and M=5, T4 is 40*10*10 = 4000 and T5 is
    // 600*10*2 = 12000, since T5 ignores M.
    const auto km = static_cast<uint16_t>(b.DirectionFactor * b.DriveTimingFactor);
    const uint16_t t4 = udmaMode == 0 ? 20 : 40;
    b.T[0] = static_cast<uint16_t>(1 * unit * km);
    b.T[1] = static_cast<uint16_t>(4 * unit * km);
    b.T[2] = static_cast<uint16_t>(10 * unit * km);
    b.T[3] = static_cast<uint16_t>(t4 * unit * km);
    b.T[4] = static_cast<uint16_t>(600 * unit * b.DirectionFactor);
    b.TimeUnitPerMs = unit;
    // The labels divide the unit back out so they read in ms; T1 = 100 with unit 10 gives "10".
    // The fifth label is not set here; ApplyDirectionFactor sets it.
    for (int i = 0; i < 4; ++i) b.Labels[i] = std::to_string(b.T[i] / unit);
}

int AccessClass(const ClassBounds& b, uint16_t time) {
    for (int i = 0; i < 5; ++i) {
        // Strict comparison: a time equal to a bound falls into the next class, so t = T1 gives
        // class 2.
        if (time < b.T[i]) return i + 1;
    }
    return 6;
}

}  // namespace kvl
