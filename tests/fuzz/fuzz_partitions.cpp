// Any bytes as a disk image: the boot record, the extended chain and the GUID partition table
// are walked without a crash, and the walk ends within its bound of sector reads.
#include <cstdint>

#include "base/event_log.h"
#include "fuzz_check.h"
#include "tools/partition_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    NullEventLog log;
    int64_t reads = 0;
    const bool names = size > 0 && (data[0] & 1) != 0;
    const std::vector<PartitionRow> rows = WalkPartitionImage(data, size, log, names, &reads);
    FUZZ_CHECK(reads <= kMaxPartitionTables * 5 + 2 * (2 + 2048 + 8192));
    FUZZ_CHECK(rows.size() <= static_cast<size_t>(reads) * 4 + 130);
    return 0;
}
