#pragma once
// Disks as the system lists them: which block devices are whole disks, and what holds a disk
// (a mounted file system on it or a partition, active swap, a device-mapper or RAID holder). Read
// from /sys, /proc/self/mounts and /proc/swaps under a root folder, so tests give a scratch one.
#include <cstdint>
#include <string>
#include <vector>

#include "ata/command_result.h"

namespace kvl {

class SystemDisks {
public:
    explicit SystemDisks(std::string root = "") : root_(std::move(root)) {}

    // Whole disks in /sys/block with a device behind them (no loop, ram or zram), in name order.
    std::vector<std::string> WholeDisks() const;
    bool IsWholeDisk(const std::string& name) const;
    bool IsPartition(const std::string& name) const;
    // The disk's partitions ("sdb1", "nvme0n1p2").
    std::vector<std::string> Partitions(const std::string& disk) const;
    // One line for each thing that holds the disk or a partition of it.
    std::vector<std::string> Holders(const std::string& disk) const;
    // From /sys/block: the size in bytes and the model the kernel shows.
    uint64_t SizeBytes(const std::string& disk) const;
    std::string Model(const std::string& disk) const;
    // The serial number the kernel shows without a command to the disk: NVMe's "serial", else the
    // SCSI unit serial number page (which libata fills from IDENTIFY); "" when neither is there.
    std::string Serial(const std::string& disk) const;

private:
    std::string Path(const std::string& p) const { return root_ + p; }
    std::string root_;
};

// Why a device path cannot be used, or "" when it names a whole disk. `name` receives the
// kernel's name of the disk ("sdb"): the path's own name after its links are followed.
std::string WholeDiskRefusal(const std::string& path, const SystemDisks& disks, std::string& name);
// The same for a block device the kernel calls `name`.
std::string DiskNameRefusal(const std::string& path, const std::string& name, const SystemDisks& disks);

// Why nothing may be written to the disk `name`: what holds it, or "" when nothing does.
std::string InUseRefusal(const std::string& path, const std::string& name, const SystemDisks& disks);

// A whole disk opened for pass-through: read-write (SG_IO needs it), exclusively for an operation
// that writes. A refusal carries a message and the transport outcome that fits it.
struct OpenedDisk {
    int fd = -1;
    std::string name;
    Transport refusal = Transport::Reached;
    std::string message;
    bool inUse = false;  // refused because something holds the disk, before anything was sent
    // Refused by this program before anything was sent: the path is there but is not a whole
    // disk, or something holds it (inUse). A path that cannot be reached is not a refusal.
    bool refused = false;
    bool Ok() const { return fd >= 0; }
};
OpenedDisk OpenWholeDisk(const std::string& path, bool exclusive, const SystemDisks& disks);
void CloseDisk(OpenedDisk& disk);

// A whole disk as `--device` without a path offers it (the command line's list, the window's
// picker): model and serial from its IDENTIFY when it answers ATA pass-through, else what the
// kernel shows; the size from /sys/block. Each node is opened read-only for the IDENTIFY, so a
// test gives a `devDir` without device nodes in it.
struct DiskCandidate {
    std::string node, model, serial;
    uint64_t bytes = 0;
    bool passThrough = false;
};
std::vector<DiskCandidate> ListDiskCandidates(const SystemDisks& disks, const std::string& devDir = "/dev");
// "/dev/sda  QEMU HARDDISK  serial QM00001  134.2 MB (128.0 MiB)  ATA pass-through: yes"
std::string CandidateLine(const DiskCandidate& c);

}  // namespace kvl
