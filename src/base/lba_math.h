#pragma once
// LBA arithmetic that cannot overflow. An ATA drive addresses at most 2^48 sectors, so a count or
// an address above that is one no drive can have: refuse it before anything is sent. Within
// that bound every sum of two LBAs and a block fits a signed 64-bit number; the checked forms
// are for values that come from outside (the command line, a file, a drive's answer).
#include <cstdint>
#include <optional>

namespace kvl {

// The largest sector count of a drive (48-bit addresses 0 .. 2^48 - 1).
inline constexpr int64_t kMaxDriveSectors = int64_t{1} << 48;

// True for a sector count or an end LBA (one past the last) that a drive can have.
constexpr bool IsDriveSectorCount(int64_t n) { return n >= 0 && n <= kMaxDriveSectors; }

// a + b, or nullopt when the sum would overflow a signed 64-bit number.
constexpr std::optional<int64_t> CheckedLbaAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a - b, or nullopt when the difference would overflow.
constexpr std::optional<int64_t> CheckedLbaSub(int64_t a, int64_t b) {
    int64_t diff = 0;
    if (__builtin_sub_overflow(a, b, &diff)) return std::nullopt;
    return diff;
}

// a + b when the sum is a sector count a drive can have (0 .. 2^48), else nullopt.
constexpr std::optional<int64_t> DriveLbaAdd(int64_t a, int64_t b) {
    const std::optional<int64_t> sum = CheckedLbaAdd(a, b);
    if (!sum || !IsDriveSectorCount(*sum)) return std::nullopt;
    return sum;
}

}  // namespace kvl
