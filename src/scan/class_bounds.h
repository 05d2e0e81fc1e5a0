#pragma once
// The access-time class bounds of the surface scan: T1..T5 (upper limits of classes 1 to 5, in
// block-time units), the two factors they are built from and the texts of the bound labels.
// A block of time t belongs to the first class whose bound is greater than t, to class 6 when
// t >= T5.
#include <array>
#include <cstdint>
#include <string>

namespace kvl {

struct ClassBounds {
    std::array<uint16_t, 5> T{50, 200, 500, 2000, 6000};
    uint16_t DirectionFactor = 1;    // K: 1 forward and reverse, 2 random and butterfly
    uint16_t DriveTimingFactor = 5;  // M: expected slowness of the drive
    uint16_t TimeUnitPerMs = 10;     // 10 with the polling timer, 1 with the multimedia timer
    // scTim5, scTim20, scTim50, scTim200, scTim600.
    std::array<std::string, 5> Labels{"5", "20", "50", "200", "600"};
};

// M from the passport: the UDMA mode, then 3 for a big drive with HPA support.
uint16_t PassportTimingFactor(uint8_t udmaMode, bool hpaSupported, int64_t nativeMaxLba);

// M at the scan start: as the passport, except that a Seagate drive (vendor code 4) keeps the
// UDMA-derived value, and anything but a verify, or "Timings depending on HDD" unchecked, gives 5.
uint16_t ScanStartTimingFactor(uint8_t udmaMode, bool hpaSupported, int64_t nativeMaxLba, uint8_t vendorCode,
                               bool verifyOperation, bool timingsDependOnDrive);

// Sets K and the fifth label from the scan direction.
void ApplyDirectionFactor(ClassBounds& b, bool randomOrButterfly);

// Recomputes T1..T5, TimeUnitPerMs and the four numeric labels from the timer kind (true: the
// polling timer), K, M and the drive's UDMA mode.
void ApplyClassThresholds(ClassBounds& b, bool tscTimerMode, uint8_t udmaMode);

// The class (1..6) of a block that took `time` units.
int AccessClass(const ClassBounds& b, uint16_t time);

}  // namespace kvl
