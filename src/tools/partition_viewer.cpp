/*
 * Lists a disk's partitions by reading raw sectors through a SectorSource. Walk is single-use: Run
 * reads the table at LBA 0 and follows the first extended link of each table along the chain.
 * EndOfWalk then reads the GUID partition table when the boot record held a protective entry, and
 * appends a free-space row. Each row goes into the caller's vector, and to the view when one is
 * given, as soon as it is found. DriveSectorSource reads the drive and ImageSource reads memory;
 * AnalyzePartitions takes the channel and the passport's MaxLba before walking.
 */
#include "tools/partition_viewer.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ata/task_file.h"
#include "base/size_text.h"
#include "channel/channel_owner.h"

namespace kvl {

bool DriveSectorSource::ReadTable(int64_t lba, SectorBytes& out) {
    // ReadSector leaves the data in the channel's SectorBuf, which is copied out on success.
    if (!ReadSector(a_, lba).Ok()) return false;
    std::memcpy(out.data(), a_.ch.SectorBuf, kSectorBytes);
    return true;
}

bool DriveSectorSource::ReadFirstSector(int64_t lba, SectorBytes& out) {
    // The sector buffer still holds the table: the first sector goes to the auxiliary buffer.
    if (WaitNotBusy(a_) < 0) return false;
    // Issues a one-sector command at `lba`. Each later step (not busy, DRQ, data into
    // AuxSectorBuf) must succeed, or the result is false.
    if (!IssueLba(a_, 0x20, 1, lba)) return false;
    if (WaitNotBusy(a_) < 0 || !WaitDrq(a_) || !ReadSectorDataAux(a_)) return false;
    std::memcpy(out.data(), a_.ch.AuxSectorBuf, kSectorBytes);
    return true;
}

// Qualified so that it calls the free function on the context, not this member.
bool DriveSectorSource::BreakRequested() { return kvl::BreakRequested(a_); }

namespace {

// Two overloads let callers pick signed or unsigned text by wrapping the value, as in
// Dec(int64_t{...}).
std::string Dec(int64_t v) { return std::to_string(v); }
std::string Dec(uint64_t v) { return std::to_string(v); }

// Holds references to the caller's source, log, options and rows, so it must not outlive them; one
// instance serves one Run.
class Walk {
public:
    Walk(SectorSource& src, EventLog& log, const PartitionWalkOptions& opt, std::vector<PartitionRow>& rows,
         PartitionView* view)
        : src_(src), log_(log), opt_(opt), rows_(rows), view_(view) {}

    void Run();

private:
    int64_t ReadPartitionTable(int64_t lba);
    int64_t ParsePartitionEntry(const PartitionEntry& e);
    std::string VolumeName(int64_t start);
    void AddRow(PartitionRow row) {
        rows_.push_back(row);
        // The view gets the copy stored in rows_, not the argument.
        if (view_) view_->AddPartitionRow(rows_.back());
    }
    void Log(const std::string& text, int kind) { log_.AddLogLine(text, false, kind); }
    void EndOfWalk();
    void ReadGpt(int64_t protectiveEnd);
    bool ReadGptAt(uint64_t lba, GptHeader& h, std::vector<uint8_t>& entries, std::string& why);
    void ListGpt(const GptHeader& h, const std::vector<uint8_t>& entries, uint64_t diskLast);

    SectorSource& src_;
    EventLog& log_;
    const PartitionWalkOptions& opt_;
    std::vector<PartitionRow>& rows_;
    PartitionView* view_;

    // The walk state.
    int64_t tableLba_ = 0;
    // Sector that the current table's entry `first` values are relative to; it is 0 for the master
    // boot record and each followed table's own LBA after that.
    int64_t tableBase_ = 0;
    // Absolute LBA of the first extended partition; every link after the first is relative to it.
    int64_t firstExtended_ = 0;
    // Extended entries followed; it is 1 exactly when the link from the master boot record is
    // handled.
    int links_ = 0;
    // Non-empty, non-extended entries listed; zero makes EndOfWalk report no boot sector and add
    // no rows.
    int found_ = 0;
    uint8_t number_ = 1;
    // Highest last LBA of any listed entry, used as the start of the free-space row.
    int64_t lastEnd_ = 0;
    // Extended entries found after the first one in the same table; they are counted but not
    // followed.
    int extraExtended_ = 0;
    // Per table.
    int tableExtended_ = 0;
    bool extendedFound_ = false;
    // A protective entry in the master boot record: its end, the disk's last LBA when the
    // passport does not tell it.
    bool protective_ = false;
    int64_t protectiveEnd_ = -1;
    int nextNumber_ = -1;  // after GUID entries: the number after the highest
};

std::string Walk::VolumeName(int64_t start) {
    SectorBytes first{};
    // A read failure shows "error" in the Name column.
    if (!src_.ReadFirstSector(start, first)) return "error";
    return VolumeLabel(first);
}

int64_t Walk::ParsePartitionEntry(const PartitionEntry& e) {
    const std::string name = PartitionTypeName(e.type);
    // Name comparisons rely on the type-name table's texts for empty and extended types.
    if (name == "not used") return 0;
    if (name == "extn") {
        ++tableExtended_;
        if (extendedFound_) {
            ++extraExtended_;
            return 0;
        }
        extendedFound_ = true;
        ++links_;
        Log("Found abstract MBR, LBA " + Dec(int64_t{e.first}), kLogStep);
        // The link is returned raw; Run decides whether it is absolute or relative to
        // firstExtended_.
        return e.first;
    }
    ++found_;
    // The protective entry of a GUID partition table is no partition of its own: the GUID
    // entries that follow carry the numbers, from 1.
    bool isProtective = false;
    // Only the first protective entry, and only in the master boot record, counts.
    if (tableLba_ == 0 && e.type == kGptProtectiveType && !protective_) {
        protective_ = true;
        isProtective = true;
        // For example, first 1 with count 0xFFFFFFFF gives 0xFFFFFFFF, which ReadGpt treats as an
        // unknown disk end.
        protectiveEnd_ = int64_t{e.first} + e.count - 1;
    }
    PartitionRow row;
    row.n = isProtective ? "-" : Dec(int64_t{number_});
    if (e.boot != 0x80 && e.boot != 0x00) {
        // The row carries only its number and "Unk"; no range or name is read.
        row.boot = "Unk";
        AddRow(row);
        return 0;
    }
    row.boot = e.boot == 0x80 ? "Yes" : "Not";
    row.system = name;
    const int64_t start = tableBase_ + e.first;
    // For example, base 0, first 2048, count 204800 gives end 206847; a zero start+count gives 0
    // instead of -1.
    const int64_t end = start + e.count == 0 ? 0 : start + e.count - 1;
    row.start = Dec(start);
    row.end = Dec(end);
    row.size = SizeText(0, e.count);
    // The free space lies behind the partition that ends last, whichever table lists it.
    lastEnd_ = std::max(lastEnd_, end);
    row.name = opt_.getName ? VolumeName(start) : " -";
    AddRow(row);
    if (!isProtective) ++number_;
    return 0;
}

int64_t Walk::ReadPartitionTable(int64_t lba) {
    // Reset for each table, so a second extended entry counts as extra only within one table.
    tableExtended_ = 0;
    extendedFound_ = false;
    SectorBytes table{};
    if (!src_.ReadTable(lba, table)) {
        // The out-of-range wording needs a known MaxLba, which analyzePassport signals.
        if (opt_.analyzePassport && lba > opt_.maxLba) {
            Log("Error reading sector " + Dec(lba) + ": out of range!", kLogError);
        } else {
            Log("Error reading sector " + Dec(lba), kLogError);
        }
        return -1;
    }
    // Every entry of the table is listed, those behind the link too; the first link is the one
    // followed, further ones are only counted.
    int64_t link = 0;
    for (size_t offset : kPartitionEntryOffsets) {
        const int64_t r = ParsePartitionEntry(DecodePartitionEntry(table, offset));
        // All four entries are parsed and listed even after a link is found; only the first
        // non-zero link is kept.
        if (link == 0) link = r;
    }
    return link;
}

void Walk::Run() {
    // Table LBAs already read; a link back to one of them ends the walk instead of looping.
    std::set<int64_t> visited;
    for (int tables = 0;;) {
        if (src_.BreakRequested()) return;
        visited.insert(tableLba_);
        ++tables;
        const int64_t r = ReadPartitionTable(tableLba_);
        // A read error returns before EndOfWalk, so no GUID table and no free-space row follow.
        if (r == -1) {
            Log("Error reading boot sector", kLogError);
            return;
        }
        if (r <= 0) break;
        int64_t next = 0;
        // For example, the master boot record links to 100000, so next is 100000. That table links
        // to 5000, so next is 105000.
        if (links_ == 1) {
            firstExtended_ = r;
            next = r;
        } else {
            next = r + firstExtended_;
        }
        if (visited.count(next)) {
            Log("Extended partition chain loops back to LBA " + Dec(next) + ", walk stopped", kLogError);
            break;
        }
        if (tables >= kMaxPartitionTables) {
            Log("Extended partition chain longer than " + Dec(int64_t{kMaxPartitionTables}) + " tables, walk stopped",
                kLogError);
            break;
        }
        // Entries in the next table are relative to that table's own LBA.
        tableBase_ = next;
        tableLba_ = next;
    }
    EndOfWalk();
}

void Walk::EndOfWalk() {
    if (found_ == 0) {
        Log("Boot sector not found", kLogError);
        return;
    }
    // The GUID table is read before the free-space row so that its entries can move lastEnd_ and
    // nextNumber_.
    if (protective_ && !src_.BreakRequested()) ReadGpt(protectiveEnd_);
    if (extraExtended_ != 0) Log("Oh, shit! Your MBR - Super MBR!", kLogStep);
    if (opt_.analyzePassport) {
        PartitionRow row;
        // Numbered after the last GUID entry when any was listed, otherwise after the last
        // boot-record partition.
        row.n = Dec(int64_t{nextNumber_ >= 0 ? nextNumber_ : number_});
        row.boot = "Not";
        row.system = "free space";
        // For example, lastEnd_ 206847 starts the free space at 206848.
        row.start = Dec(lastEnd_ + 1);
        row.end = Dec(opt_.maxLba);
        row.size = SizeText(0, std::max<int64_t>(0, opt_.maxLba - lastEnd_ + 1));
        row.name = " -";
        AddRow(row);
    }
}

// Reads the header at `lba` and its entry array; false with the reason when either is damaged
// (the header is still filled when only the entries are).
bool Walk::ReadGptAt(uint64_t lba, GptHeader& h, std::vector<uint8_t>& entries, std::string& why) {
    SectorBytes s{};
    if (!src_.ReadTable(static_cast<int64_t>(lba), s)) {
        why = "not readable";
        return false;
    }
    // Cleared only after the sector was read; a header that passes here stays filled even when its
    // entries then fail.
    h = GptHeader{};
    why = CheckGptHeader(s, h);
    if (!why.empty()) return false;
    // A valid header copied to another sector is refused because it names its own LBA.
    if (h.myLba != lba) {
        why = "header names LBA " + Dec(h.myLba);
        return false;
    }
    // The size is bounded before the multiply and the allocation below; for example, 128 entries
    // of 128 bytes are 16384 bytes, or 32 sectors.
    if (h.entrySize < 128 || h.entrySize % 8 != 0 || h.entryCount == 0 ||
        uint64_t{h.entryCount} * h.entrySize > kMaxGptEntryBytes) {
        why = "entry array of " + Dec(uint64_t{h.entryCount}) + " entries of " + Dec(uint64_t{h.entrySize}) +
              " bytes";
        return false;
    }
    const uint64_t bytes = uint64_t{h.entryCount} * h.entrySize;
    const uint64_t sectors = (bytes + kSectorBytes - 1) / kSectorBytes;
    // Keeps every entry sector below 2^48, so the int64 casts of the LBAs stay positive.
    if (h.entriesLba >= (uint64_t{1} << 48) - sectors) {
        why = "entry array at LBA " + Dec(h.entriesLba);
        return false;
    }
    // Rounded up to whole sectors; the CRC below covers only the entryCount × entrySize bytes.
    entries.assign(sectors * kSectorBytes, 0);
    for (uint64_t i = 0; i < sectors; ++i) {
        if (src_.BreakRequested()) {
            why = "interrupted";
            return false;
        }
        if (!src_.ReadTable(static_cast<int64_t>(h.entriesLba + i), s)) {
            why = "entries at LBA " + Dec(h.entriesLba + i) + " not readable";
            return false;
        }
        std::memcpy(&entries[i * kSectorBytes], s.data(), kSectorBytes);
    }
    if (Crc32(entries.data(), bytes) != h.entriesCrc) {
        why = "entries CRC mismatch";
        return false;
    }
    return true;
}

void Walk::ReadGpt(int64_t protectiveEnd) {
    // The disk's last LBA: the passport's, else where the protective entry ends (it covers the
    // disk up to 2 TiB); unknown when neither tells.
    int64_t diskLast = -1;
    if (opt_.analyzePassport && opt_.maxLba > 0) {
        // Without the passport, the protective entry's end is used only when it lies strictly
        // between 1 and 0xFFFFFFFF.
        diskLast = opt_.maxLba - 1;
    } else if (protectiveEnd > 1 && protectiveEnd < 0xFFFFFFFF) {
        diskLast = protectiveEnd;
    }
    Log("Protective MBR, reading GUID partition table...", kLogStep);
    GptHeader h;
    std::vector<uint8_t> entries;
    std::string why;
    if (ReadGptAt(1, h, entries, why)) {
        Log("GPT header at LBA 1: OK", kLogOk);
    } else {
        Log("GPT header at LBA 1 damaged: " + why, kLogError);
        // A primary header that is whole but points at damaged entries still names its backup.
        const bool namesBackup = why.find("entries") != std::string::npos && h.alternateLba > 1;
        const int64_t backup = namesBackup ? static_cast<int64_t>(h.alternateLba) : diskLast;
        // This covers both an unknown diskLast (-1) and a header whose backup field is 0 or 1.
        if (backup <= 1) {
            Log("Backup GPT header: the disk's last LBA is not known", kLogError);
            return;
        }
        if (!ReadGptAt(static_cast<uint64_t>(backup), h, entries, why)) {
            Log("Backup GPT header at LBA " + Dec(backup) + " damaged: " + why, kLogError);
            return;
        }
        Log("Backup GPT header at LBA " + Dec(backup) + ": OK, the table is read from the backup", kLogOk);
    }
    // An unknown disk end is passed as 0, which ListGpt takes as no end check.
    ListGpt(h, entries, diskLast < 0 ? 0 : static_cast<uint64_t>(diskLast));
}

void Walk::ListGpt(const GptHeader& h, const std::vector<uint8_t>& entries, uint64_t diskLast) {
    struct Used {
        uint32_t number;
        uint64_t first, last;
    };
    std::vector<Used> used;
    int64_t highestEnd = -1;
    // Numbers follow array slots, so empty slots leave gaps; for example, slots 0 and 2 used give
    // N 1 and 3.
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const GptEntry e = DecodeGptEntry(&entries[size_t{i} * h.entrySize]);
        if (GuidIsZero(e.type)) continue;
        const uint32_t number = i + 1;
        const std::string tag = "GPT entry " + Dec(uint64_t{number});
        const std::string typeName = GptTypeName(e.type);
        PartitionRow row;
        row.gpt = true;
        row.n = Dec(uint64_t{number});
        row.boot = (e.attributes & 4) ? "Yes" : "Not";  // the legacy BIOS bootable attribute
        row.system = typeName.empty() ? GuidText(e.type) : typeName;
        row.start = Dec(e.first);
        row.end = Dec(e.last);
        row.gptName = e.name;
        row.typeGuid = GuidText(e.type);
        // A range outside the usable area is only logged and stays sound; a reversed range or one
        // past the disk end does not.
        bool sound = true;
        if (e.first > e.last) {
            Log(tag + ": first LBA " + Dec(e.first) + " after last LBA " + Dec(e.last), kLogError);
            sound = false;
        } else if (e.first < h.firstUsable || e.last > h.lastUsable) {
            Log(tag + ": LBA " + Dec(e.first) + "-" + Dec(e.last) + " outside the usable area " + Dec(h.firstUsable) +
                    "-" + Dec(h.lastUsable),
                kLogError);
        }
        if (diskLast > 0 && e.last > diskLast) {
            Log(tag + ": beyond the end of the disk (last LBA " + Dec(diskLast) + ")", kLogError);
            sound = false;
        }
        row.size = sound ? SizeText(0, static_cast<int64_t>(e.last - e.first + 1)) : "?";
        // Only sound entries are checked against earlier ones for overlap and count toward the
        // highest end.
        if (sound) {
            for (const Used& u : used) {
                if (e.first <= u.last && u.first <= e.last)
                    Log(tag + " overlaps GPT entry " + Dec(uint64_t{u.number}), kLogError);
            }
            used.push_back({number, e.first, e.last});
            highestEnd = std::max<int64_t>(highestEnd, static_cast<int64_t>(e.last));
        }
        Log(tag + ": \"" + e.name + "\" " + row.system + ", LBA " + Dec(e.first) + "-" + Dec(e.last), kLogPlain);
        // Volume names are read only for sound entries, so a bad range never sends a read past it.
        row.name = opt_.getName && sound ? VolumeName(static_cast<int64_t>(e.first)) : " -";
        AddRow(row);
        // Set for each listed entry, so the free-space row follows the last slot listed, not the
        // count.
        nextNumber_ = static_cast<int>(number) + 1;
        if (src_.BreakRequested()) break;
    }
    // Reported only when no entry at all was listed; unsound entries still set nextNumber_.
    if (used.empty() && nextNumber_ < 0) Log("GPT holds no partitions", kLogPlain);
    // Replaces rather than raises lastEnd_, so the protective entry's end, which covers the disk,
    // no longer fixes where free space starts.
    if (highestEnd >= 0) lastEnd_ = highestEnd;
}

}  // namespace

void WalkPartitions(SectorSource& src, EventLog& log, const PartitionWalkOptions& opt,
                    std::vector<PartitionRow>& rows, PartitionView* view) {
    Walk(src, log, opt, rows, view).Run();
}

namespace {

// Serves sectors from a caller-owned buffer that must stay valid during the walk; there is no
// buffer sharing, so both reads are the same.
class ImageSource : public SectorSource {
public:
    ImageSource(const uint8_t* data, size_t size, int64_t* reads) : data_(data), size_(size), reads_(reads) {}
    bool ReadTable(int64_t lba, SectorBytes& out) override {
        // Counted before the range check, so refused requests count too.
        if (reads_) ++*reads_;
        if (lba < 0 || static_cast<uint64_t>(lba) >= size_ / kSectorBytes) return false;
        std::memcpy(out.data(), data_ + static_cast<size_t>(lba) * kSectorBytes, kSectorBytes);
        return true;
    }
    bool ReadFirstSector(int64_t lba, SectorBytes& out) override { return ReadTable(lba, out); }

private:
    const uint8_t* data_;
    size_t size_;
    int64_t* reads_;
};

}  // namespace

std::vector<PartitionRow> WalkPartitionImage(const uint8_t* data, size_t size, EventLog& log, bool getName,
                                             int64_t* reads) {
    ImageSource src(data, size, reads);
    PartitionWalkOptions opt;
    opt.getName = getName;
    // analyzePassport keeps its default true, so the free-space row ends at the image's sector
    // count.
    opt.maxLba = static_cast<int64_t>(size / kSectorBytes);
    std::vector<PartitionRow> rows;
    WalkPartitions(src, log, opt, rows);
    return rows;
}

bool AnalyzePartitions(PartitionContext& c) {
    AtaContext& a = c.pc.ata;
    ClearBreakRequest(a);
    ChannelOwner alone;
    // Uses the drive's channel when there is one, otherwise a local owner; false when another
    // command holds it.
    DriveCommand command(c.pc.channel ? *c.pc.channel : alone);
    if (!command) return false;
    a.log->AddLogLine("Partinion analizer v1.1", false, kLogStep);
    c.st.rows.clear();
    if (c.view) c.view->ClearPartitions();
    PartitionWalkOptions walk;
    if (c.opt.AnalyzePassport) {
        const PassportResult r = ReadPassport(c.pc, false);
        // A failed passport read unchecks the option, and the walk runs without a MaxLba.
        if (r.Code() < 0) {
            c.opt.AnalyzePassport = false;
            if (c.view) c.view->UncheckAnalyzePassport();
        } else {
            walk.maxLba = r.maxLba;
        }
    }
    walk.analyzePassport = c.opt.AnalyzePassport;
    walk.getName = c.opt.GetName;
    // Returns true without walking when the drive never becomes ready, since the command was still
    // taken.
    if (c.pc.opt.PioMode && !WaitReady(a)) return true;
    DriveSectorSource src(a);
    WalkPartitions(src, *a.log, walk, c.st.rows, c.view);
    return true;
}

}  // namespace kvl
