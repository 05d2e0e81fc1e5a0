// READ SECTORS, WRITE SECTORS, READ VERIFY (28- and 48-bit), WRITE LONG, SEEK, RECALIBRATE.
// Media timing comes from the mechanics; defects from the media's sorted lists, so a verify
// costs the same whatever its length.
#include <algorithm>

#include "sim/ata_device.h"
#include "sim/command_table.h"
#include "sim/smart_sectors.h"

namespace kvl {

namespace {

// The addressed range lies within the current maximum; otherwise IDNF at once.
bool CheckRange(AtaDevice& d, int64_t lba, int64_t count, bool ext) {
    if (lba >= 0 && lba + count <= d.hpa.max) return true;
    d.SetLbaRegisters(std::max<int64_t>(lba, 0), ext);
    d.Fail(d.WorkStart(), ata::kIdnf);
    return false;
}

uint64_t SlowTicks(const AtaDevice& d, int64_t lba, int64_t count) {
    const double ms = d.media.SlowMs(lba, count);
    return ms > 0 ? d.mech.Ticks(ms * 1000) : 0;
}

uint64_t RetryTicks(const AtaDevice& d) { return d.mech.Delay(d.profile.timing.retryMs * 1000); }

// ---- Reads: one data-in block per sector.

void ReadSector(AtaDevice& d) {
    AtaDevice::Running& run = d.run;
    const int64_t lba = run.lba;
    const uint64_t ready = run.plan.Ready(run.index) + run.extra;
    if (d.media.FirstIdnf(lba, 1) >= 0) {
        d.SetLbaRegisters(lba, run.ext);
        return d.Fail(ready, ata::kIdnf);
    }
    if (d.media.IsUnreadable(lba)) {
        d.SetLbaRegisters(lba, run.ext);
        return d.Fail(ready + RetryTicks(d), ata::kUnc);
    }
    d.media.Read(lba, d.Bytes());
    d.DataIn(ready, 256);
}

void StartRead(AtaDevice& d, bool ext) {
    const int64_t lba = d.CommandLba(ext);
    const uint32_t count = d.CommandCount(ext);
    if (!CheckRange(d, lba, count, ext)) return;
    if (d.media.FirstHang(lba, count) >= 0) return d.Hang();
    d.run.lba = lba;
    d.run.left = count;
    d.run.ext = ext;
    d.run.plan = d.mech.Read(lba, count, d.WorkStart(), d.lookAhead);
    d.run.extra = SlowTicks(d, lba, count);
    ReadSector(d);
}

void Read28(AtaDevice& d) { StartRead(d, false); }
void Read48(AtaDevice& d) { StartRead(d, true); }

void ReadBlock(AtaDevice& d) {
    AtaDevice::Running& run = d.run;
    ++run.lba;
    ++run.index;
    if (--run.left == 0) return d.Complete(d.Now());
    ReadSector(d);
}

// ---- Verify: no data phase, the whole range at once.

void StartVerify(AtaDevice& d, bool ext) {
    const int64_t lba = d.CommandLba(ext);
    const uint32_t count = d.CommandCount(ext);
    if (!CheckRange(d, lba, count, ext)) return;
    if (d.media.FirstHang(lba, count) >= 0) return d.Hang();
    const Mechanics::Plan plan = d.mech.Read(lba, count, d.WorkStart(), d.lookAhead);
    const uint64_t extra = SlowTicks(d, lba, count);
    const int64_t unc = d.media.FirstUnreadable(lba, count);
    const int64_t idnf = d.media.FirstIdnf(lba, count);
    if (idnf >= 0 && (unc < 0 || idnf < unc)) {
        d.SetLbaRegisters(idnf, ext);
        return d.Fail(plan.Ready(idnf - lba) + extra, ata::kIdnf);
    }
    if (unc >= 0) {
        d.SetLbaRegisters(unc, ext);
        return d.Fail(plan.Ready(unc - lba) + extra + RetryTicks(d), ata::kUnc);
    }
    d.Complete(plan.Ready(count - 1) + extra);
}

void Verify28(AtaDevice& d) { StartVerify(d, false); }
void Verify48(AtaDevice& d) { StartVerify(d, true); }

// ---- Writes: one data-out block per sector.

void StartWrite(AtaDevice& d, bool ext) {
    const int64_t lba = d.CommandLba(ext);
    const uint32_t count = d.CommandCount(ext);
    if (!CheckRange(d, lba, count, ext)) return;
    if (d.media.FirstHang(lba, count) >= 0) return d.Hang();
    d.run.lba = lba;
    d.run.left = count;
    d.run.ext = ext;
    d.mech.ForgetStream();
    d.DataOut(d.WorkStart(), 256);
}

void Write28(AtaDevice& d) { StartWrite(d, false); }
void Write48(AtaDevice& d) { StartWrite(d, true); }

// When a written sector is on the platter: at once with the write cache, else after the
// head got there.
uint64_t WriteDone(AtaDevice& d, int64_t lba) {
    if (d.writeCache || d.mech.Exact()) return d.Now();
    return d.mech.Locate(lba, d.Now()) + d.mech.SectorTicks(lba);
}

void StoreSector(AtaDevice& d, int64_t lba) {
    d.media.Write(lba, d.Bytes());
    // Rewriting an unreadable sector moves it to a spare.
    if (d.media.Reallocate(lba)) ReallocateAttributes(d);
}

void WriteBlock(AtaDevice& d) {
    AtaDevice::Running& run = d.run;
    const int64_t lba = run.lba;
    if (d.media.FirstIdnf(lba, 1) >= 0) {
        d.SetLbaRegisters(lba, run.ext);
        return d.Fail(d.Now(), ata::kIdnf);
    }
    StoreSector(d, lba);
    const uint64_t done = WriteDone(d, lba);
    ++run.lba;
    if (--run.left == 0) return d.Complete(done);
    d.DataOut(done, 256);
}

// WRITE LONG: the sector and its check bytes as the host sends them; the check bytes never
// match, so the sector reads back as uncorrectable.
void WriteLong(AtaDevice& d) {
    const int64_t lba = d.CommandLba(false);
    if (d.CommandCount(false) != 1) return d.Abort();
    if (!CheckRange(d, lba, 1, false)) return;
    d.run.lba = lba;
    d.run.left = 1;
    d.DataOut(d.WorkStart(), 260);
}

void WriteLongBlock(AtaDevice& d) {
    const int64_t lba = d.run.lba;
    d.media.Write(lba, d.Bytes());
    if (!d.media.IsUnreadable(lba)) {
        d.media.MakeUnreadable(lba);
        for (SimAttribute& a : d.attributes) {
            if (a.id == 197) a.raw += 1;
        }
    }
    d.Complete(WriteDone(d, lba));
}

void Seek(AtaDevice& d) {
    const int64_t lba = d.CommandLba(false);
    if (!CheckRange(d, lba, 1, false)) return;
    d.Complete(d.mech.SeekTo(lba, d.WorkStart()));
}

void Recalibrate(AtaDevice& d) { d.Complete(d.mech.Recalibrate(d.WorkStart())); }

}  // namespace

void RegisterReadWriteCommands(CommandTable& t) {
    constexpr uint8_t kSectors = cmd::kMedia | cmd::kAddressed;
    t[0x20] = {"READ SECTORS", kSectors, Read28, ReadBlock};
    t[0x21] = {"READ SECTORS WITHOUT RETRY", kSectors, Read28, ReadBlock};
    t[0x24] = {"READ SECTORS EXT", kSectors | cmd::kLba48, Read48, ReadBlock};
    t[0x30] = {"WRITE SECTORS", kSectors, Write28, WriteBlock};
    t[0x31] = {"WRITE SECTORS WITHOUT RETRY", kSectors, Write28, WriteBlock};
    t[0x34] = {"WRITE SECTORS EXT", kSectors | cmd::kLba48, Write48, WriteBlock};
    t[0x32] = {"WRITE LONG", kSectors, WriteLong, WriteLongBlock};
    t[0x33] = {"WRITE LONG WITHOUT RETRY", kSectors, WriteLong, WriteLongBlock};
    t[0x40] = {"READ VERIFY SECTORS", kSectors, Verify28, nullptr};
    t[0x41] = {"READ VERIFY SECTORS WITHOUT RETRY", kSectors, Verify28, nullptr};
    t[0x42] = {"READ VERIFY SECTORS EXT", kSectors | cmd::kLba48, Verify48, nullptr};
    for (int op = 0x70; op <= 0x7F; ++op) t[static_cast<size_t>(op)] = {"SEEK", kSectors, Seek, nullptr};
    for (int op = 0x10; op <= 0x1F; ++op) {
        t[static_cast<size_t>(op)] = {"RECALIBRATE", cmd::kMedia, Recalibrate, nullptr};
    }
}

}  // namespace kvl
