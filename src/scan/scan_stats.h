#pragma once
// The scan's statistics: the six access-time classes, the counters, the speed sample, the
// remaining time, the position and percentage texts and the results phrase.
#include <cstdint>
#include <string>

#include "scan/class_bounds.h"
#include "scan/scan_types.h"

namespace kvl {

struct ScanCounters {
    uint32_t ClassCount[6] = {};
    uint32_t ErrorCount = 0;
    uint32_t WarningCount = 0;
};

void ResetScanCounters(ScanCounters& c);

// The outcome of classifying one block that ended without an error.
struct BlockClassification {
    char cls = '1';
    bool fast = true;        // class 1 or 2
    bool logged = false;     // a class line was written (and counted as a warning)
    std::string line;        // the line, when logged
};

// Sorts block time t (signed, in timer units) into its class, counts it and, when its "To LOG"
// box is checked and the sector probe is off, builds the kind-4 line and counts a warning.
BlockClassification ClassifyBlock(int32_t t, const ClassBounds& limits, const ScanLogBoxes& boxes,
                                  bool defectoscopeOn, int64_t curLba, ScanCounters& counters);

// "no warnings, no errors" or "Warnings - W, errors - E".
std::string ResultText(const ScanCounters& c);
std::string ResultsLine(const ScanCounters& c);

// Seconds as HH:MM:SS (hours not limited to two digits).
std::string FormatHms(int64_t seconds);

// Blocks per speed sample, chosen from the range at a fresh start.
uint8_t SpeedSampleBlocksFor(int64_t scanRange);

// The speed of a sample in kB/s: the sample length in 10 ms units plus one divides the block count.
uint32_t SampleSpeedKbs(uint32_t sampleBlocks, uint64_t sampleTicks, int32_t ticksPer100us, uint16_t blockSize);

// The estimated remaining time, truncated towards zero (64-bit: a 20 TB range at a low speed
// overflows 32 bits).
int64_t RemainSeconds(ScanDirection dir, uint32_t speedKbs, int64_t startLba, int64_t endLba, int64_t curLba,
                      int64_t bflyLow, int64_t bflyMid);

// The percentage with one decimal, as " 45.7".
std::string PercentText(double p);
// The percentage by direction (relative to LBA 0); " n/a" for random. A butterfly whose middle
// is 0 has nothing left to do: 100.0.
std::string ScanPercentText(ScanDirection dir, int64_t curLba, int64_t endLba, int64_t bflyLow, int64_t bflyMid);

}  // namespace kvl

namespace kvl {
// The map letter of a failed block by its error register: 80h '*', 40h 'x', 10h 'S', 04h '!',
// 02h '0', 01h 'A', anything else (0 for a time-out, or several bits) 'T'.
char ErrorLetter(uint8_t error);
}  // namespace kvl
