#pragma once
// The partition viewer: reads the master boot record straight from LBA 0, walks the chain of
// extended boot records, reads the GUID partition table behind a protective entry, and lists
// every partition with its boot flag, system, first and last LBA, size and volume name, then
// the space behind the last one.
#include <cstdint>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "identify/passport.h"
#include "tools/partition_table.h"

namespace kvl {

// One row of PartList: the texts of columns 1 to 7 (column 0 is hidden and empty).
struct PartitionRow {
    std::string n, boot, system, start, end, size, name;
    // A GUID partition table entry also carries its own name field and type GUID.
    bool gpt = false;
    std::string gptName, typeGuid;
    bool operator==(const PartitionRow&) const = default;
};
inline constexpr const char* kPartitionCaptions[] = {"",         "N",          "Boot",      "    System",
                                                     "Start LBA  ", "End LBA   ", "Size     ", "Name"};
inline constexpr int kPartitionWidths[] = {0, 30, 42, 90, 90, 90, 70, 100};

// The " Partition viewer " group's check boxes.
struct PartitionOptions {
    bool AnalyzePassport = true;  // PartAnalPassChk "Analize passport"
    bool GetName = true;          // PartGetNameChk "get name"
};

class PartitionView {
public:
    virtual ~PartitionView() = default;
    virtual void ClearPartitions() {}
    virtual void AddPartitionRow(const PartitionRow&) {}
    // "Analize passport" unchecked after a failed passport read.
    virtual void UncheckAnalyzePassport() {}
};

// Where the walk reads its sectors. The drive's reads the table into the sector buffer and a
// partition's first sector into the auxiliary one; tests and the fuzz harness read memory.
class SectorSource {
public:
    virtual ~SectorSource() = default;
    virtual bool ReadTable(int64_t lba, SectorBytes& out) = 0;
    virtual bool ReadFirstSector(int64_t lba, SectorBytes& out) = 0;
    virtual bool BreakRequested() { return false; }
};

// Sectors of the drive on the channel, through the task-file primitives.
class DriveSectorSource : public SectorSource {
public:
    explicit DriveSectorSource(AtaContext& a) : a_(a) {}
    bool ReadTable(int64_t lba, SectorBytes& out) override;
    bool ReadFirstSector(int64_t lba, SectorBytes& out) override;
    bool BreakRequested() override;

private:
    AtaContext& a_;
};

// How far the walk goes: a chain longer than this is taken as broken.
inline constexpr int kMaxPartitionTables = 1024;
// The largest GUID entry array read (bytes).
inline constexpr uint32_t kMaxGptEntryBytes = 1u << 20;

struct PartitionWalkOptions {
    bool analyzePassport = true;  // MaxLba is known: the out-of-range wording and the free row
    bool getName = true;
    int64_t maxLba = 0;           // MaxLba of the passport
};

// The walk over `src` with its log lines; the rows go to `rows` (and the view, when given).
// Never reads more than kMaxPartitionTables tables and one GUID entry array.
void WalkPartitions(SectorSource& src, EventLog& log, const PartitionWalkOptions& opt,
                    std::vector<PartitionRow>& rows, PartitionView* view = nullptr);

// The walk over a disk image in memory (`size` bytes; sectors past its end are unreadable), with
// the passport's MaxLba taken as the image's sector count: for the fuzz harness and tools.
// `reads` (when given) counts the sectors asked for.
std::vector<PartitionRow> WalkPartitionImage(const uint8_t* data, size_t size, EventLog& log, bool getName = true,
                                             int64_t* reads = nullptr);

struct PartitionState {
    std::vector<PartitionRow> rows;
};

struct PartitionContext {
    PassportContext& pc;
    PartitionState& st;
    PartitionOptions& opt;
    PartitionView* view = nullptr;
};

// RzBitBtn8Click ("Go"): the whole run with the workers parked. False when another drive
// command was in progress (nothing done).
bool AnalyzePartitions(PartitionContext& c);

}  // namespace kvl
