#pragma once
// A size as drive makers and GNOME Disks print it: decimal units (1 kB = 1000 bytes), one digit
// after the point, rounded half up — "500.1 GB", "2.0 TB", "256.1 MB". The unit is the largest
// that keeps the rounded figure below 1000.0, so 999 950 bytes print "1.0 MB", never "1000.0 kB".
// Below 1000 bytes the count is whole: "0 bytes", "1 byte", "512 bytes". One digit after the point
// is GLib's g_format_size, which GNOME's tools use: two to four significant digits, enough to tell
// a 500.1 GB disk from a 500.0 GB one.
//
// The binary figure goes beside it where the program's own sizes are in MiB ("Mb" = 2048
// sectors): the same rule in units of 1024 (KiB, MiB, GiB, ...), rolling over at 1024.0.
// This is not SizeText (base/size_text.h), the program's own "kb"/"Mb"/"Gb" rule.
#include <cstdint>
#include <string>

namespace kvl {

// "500.1 GB"
std::string DecimalSize(uint64_t bytes);
// "465.8 GiB"
std::string BinarySize(uint64_t bytes);
// "500.1 GB (465.8 GiB)"; below 1000 bytes the count alone ("512 bytes").
std::string DecimalSizeWithBinary(uint64_t bytes);

// Bytes of `sectors` sectors of 512 bytes; 0 for a negative count, the largest figure for a count
// beyond 2^55 sectors (no drive has more than 2^48).
uint64_t BytesOfSectors(int64_t sectors);

}  // namespace kvl
