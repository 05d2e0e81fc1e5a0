/*
 * Turns a scan's raw block times, positions and TSC ticks into its counts and display texts.
 * ClassifyBlock sorts a block into one of six classes, counts it in the caller's ScanCounters, and
 * may build a log line and count a warning. ResultText and ResultsLine later read those same
 * counters. The other helpers are pure conversions for speed, remaining time and percentage.
 */
#include "scan/scan_stats.h"

#include <cstdio>

namespace kvl {

void ResetScanCounters(ScanCounters& c) { c = ScanCounters{}; }

BlockClassification ClassifyBlock(int32_t t, const ClassBounds& limits, const ScanLogBoxes& boxes,
                                  bool defectoscopeOn, int64_t curLba, ScanCounters& counters) {
    BlockClassification r;
    // Example: with bounds 10, 40, 150, 500 and 1500, t = 40 fails both t < 10 and t < 40, so k =
    // 2 and the class is '3'; a t at or above 1500 keeps k = 5, class '6'.
    int k = 5;  // class index 0..5; the first bound above t wins, ties go up
    for (int i = 0; i < 5; ++i) {
        if (t < static_cast<int32_t>(limits.T[static_cast<size_t>(i)])) {
            k = i;
            break;
        }
    }
    r.cls = static_cast<char>('1' + k);
    r.fast = k < 2;
    counters.ClassCount[k] += 1;
    // Classes 1 and 2 have no box and are never logged; classes 3 to 6 follow the 50, 200, 600 and
    // big boxes.
    const bool boxChecked = k == 2 ? boxes.Ms50 : k == 3 ? boxes.Ms200 : k == 4 ? boxes.Ms600 : k == 5 ? boxes.Big : false;
    if (boxChecked && !defectoscopeOn) {
        // A zero unit would divide by zero in t / unit, so it falls back to 1, and the line then
        // shows raw timer units.
        const int32_t unit = limits.TimeUnitPerMs == 0 ? 1 : limits.TimeUnitPerMs;
        r.logged = true;
        r.line = std::string(k >= 4 ? "Warning! Block start at " : "Block start at ") + std::to_string(curLba) + " = " +
                 std::to_string(t / unit) + " ms";
        counters.WarningCount += 1;
    }
    return r;
}

std::string ResultText(const ScanCounters& c) {
    if (c.WarningCount == 0 && c.ErrorCount == 0) return "no warnings, no errors";
    return "Warnings - " + std::to_string(c.WarningCount) + ", errors - " + std::to_string(c.ErrorCount);
}

std::string ResultsLine(const ScanCounters& c) { return "***** Scan results: " + ResultText(c) + " *****"; }

std::string FormatHms(int64_t s) {
    int64_t minutes = s / 60;
    // Example: 3725 s gives 62 minutes and 5 seconds, then 1 hour and 2 minutes, so "01:02:05";
    // hours above 99 print more digits.
    const int64_t seconds = s - 60 * minutes;
    const int64_t hours = minutes / 60;
    minutes -= 60 * hours;
    auto part = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return part(hours) + ":" + part(minutes) + ":" + part(seconds);
}

uint8_t SpeedSampleBlocksFor(int64_t range) {
    if (range < 2048000) return 25;
    if (range < 4096000) return 51;
    if (range < 10240000) return 101;
    if (range < 20480000) return 251;
    return 250;
}

uint32_t SampleSpeedKbs(uint32_t sampleBlocks, uint64_t sampleTicks, int32_t ticksPer100us, uint16_t blockSize) {
    const uint64_t tenMs = static_cast<uint64_t>(ticksPer100us > 0 ? ticksPer100us : 1) * 100;
    // The +1 keeps the divisor nonzero for a sample shorter than 10 ms. Example: 2500 ticks at 10
    // ticks per 100 us is divisor 3, and 25 blocks give 25 * 51 / 3 = 425 before the block-size
    // multiply.
    const uint64_t divisor = sampleTicks / tenMs + 1;
    return static_cast<uint32_t>((uint64_t{sampleBlocks} * 51 / divisor) * blockSize);
}

int64_t RemainSeconds(ScanDirection dir, uint32_t speedKbs, int64_t startLba, int64_t endLba, int64_t curLba,
                      int64_t bflyLow, int64_t bflyMid) {
    // Adding 1 keeps a zero speed from dividing by zero; random order has no remaining distance,
    // so it gives 0.
    const double speed = static_cast<double>(speedKbs) + 1.0;
    switch (dir) {
        case ScanDirection::Forward: return static_cast<int64_t>(static_cast<double>(endLba - curLba) / (speed * 1.7));
        case ScanDirection::Reverse: return static_cast<int64_t>(static_cast<double>(curLba - startLba) / (speed * 1.7));
        case ScanDirection::Random: return 0;
        case ScanDirection::Butterfly: return static_cast<int64_t>(static_cast<double>(bflyMid - bflyLow) * 1.8 / speed);
    }
    return 0;
}

std::string PercentText(double p) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " %.1f", p);
    return buf;
}

std::string ScanPercentText(ScanDirection dir, int64_t curLba, int64_t endLba, int64_t bflyLow, int64_t bflyMid) {
    switch (dir) {
        case ScanDirection::Forward:
            // An end LBA of 0 reads as done, 100.0, rather than dividing by zero.
            return PercentText(endLba == 0 ? 100.0 : static_cast<double>(curLba) * 100.0 / static_cast<double>(endLba));
        case ScanDirection::Reverse:
            return PercentText(endLba == 0 ? 100.0 : 100.0 - static_cast<double>(curLba) * 100.0 / static_cast<double>(endLba));
        case ScanDirection::Random: return " n/a";
        case ScanDirection::Butterfly:
            return PercentText(bflyMid == 0 ? 100.0 : static_cast<double>(bflyLow) * 100.0 / static_cast<double>(bflyMid));
    }
    return " n/a";
}

}  // namespace kvl

namespace kvl {
char ErrorLetter(uint8_t error) {
    switch (error) {
        case 0x80: return '*';
        case 0x40: return 'x';
        case 0x10: return 'S';
        case 0x04: return '!';
        case 0x02: return '0';
        case 0x01: return 'A';
        default: return 'T';
    }
}
}  // namespace kvl
