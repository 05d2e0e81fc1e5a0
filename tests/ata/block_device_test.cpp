// Which disks may be used, and what holds them: read from a scratch copy of the system's tables.
#include "ata/block_device.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// sda: a partition mounted, another swap; sdb: a partition under device-mapper; sdc: free;
// sdd: a RAID member; sde: mounted whole; loop0: no device behind it.
fs::path MakeSystem() {
    const fs::path root = test::ScratchDir("kvl_disks");
    for (const char* d : {"sda", "sdb", "sdc", "sdd", "sde"}) fs::create_directories(root / "sys/block" / d / "device");
    fs::create_directories(root / "sys/block/loop0");
    for (const char* p : {"sda/sda1", "sda/sda2", "sdb/sdb1"}) {
        test::WriteScratchFile(root / "sys/block" / p / "partition", "1\n");
    }
    test::WriteScratchFile(root / "sys/block/sdb/sdb1/holders/dm-0/dm/name", "vg-data\n");
    fs::create_directories(root / "sys/block/sdd/holders/md0");
    test::WriteScratchFile(root / "sys/block/sdc/size", "262144\n");
    test::WriteScratchFile(root / "sys/block/sdc/device/model", "QEMU HARDDISK   \n");
    test::WriteScratchFile(root / "proc/self/mounts",
          "/dev/root / ext4 rw 0 0\nproc /proc proc rw 0 0\n/dev/sda1 /boot ext4 rw 0 0\n/dev/sde /mnt/whole xfs rw 0 0\n");
    test::WriteScratchFile(root / "proc/swaps",
                           "Filename\tType\tSize\tUsed\tPriority\n/dev/sda2 partition 1048572 0 -2\n");
    return root;
}

TEST(SystemDisks, HoldersAreNamed) {
    const fs::path root = MakeSystem();
    const SystemDisks disks(root.string());
    EXPECT_EQ(disks.WholeDisks(), (std::vector<std::string>{"sda", "sdb", "sdc", "sdd", "sde"}));
    EXPECT_EQ(disks.Holders("sda"), (std::vector<std::string>{"/dev/sda1 is mounted on /boot", "/dev/sda2 is active swap"}));
    EXPECT_EQ(disks.Holders("sdb"), (std::vector<std::string>{"/dev/sdb1 is held by dm-0 (vg-data)"}));
    EXPECT_EQ(disks.Holders("sdd"), (std::vector<std::string>{"/dev/sdd is held by md0"}));
    EXPECT_EQ(disks.Holders("sde"), (std::vector<std::string>{"/dev/sde is mounted on /mnt/whole"}));
    EXPECT_TRUE(disks.Holders("sdc").empty());
    EXPECT_EQ(InUseRefusal("/dev/sda", "sda", disks),
              "/dev/sda is in use, so nothing is written to it: /dev/sda1 is mounted on /boot; /dev/sda2 is active swap");
    EXPECT_EQ(InUseRefusal("/dev/sdc", "sdc", disks), "");
    EXPECT_EQ(disks.SizeBytes("sdc"), 134217728u);
    EXPECT_EQ(disks.Model("sdc"), "QEMU HARDDISK");
    fs::remove_all(root);
}

TEST(SystemDisks, OnlyWholeDisksAreTaken) {
    const fs::path root = MakeSystem();
    const SystemDisks disks(root.string());
    EXPECT_EQ(DiskNameRefusal("/dev/sda1", "sda1", disks), "/dev/sda1 is a partition; the whole disk is /dev/sda");
    EXPECT_EQ(DiskNameRefusal("/dev/loop0", "loop0", disks), "/dev/loop0 is not a whole disk");
    EXPECT_EQ(DiskNameRefusal("/dev/sdc", "sdc", disks), "");

    const OpenedDisk gone = OpenWholeDisk((root / "dev/sdq").string(), false, disks);
    EXPECT_FALSE(gone.Ok());
    EXPECT_EQ(gone.refusal, Transport::NoDevice);
    test::WriteScratchFile(root / "dev/notadisk", "");
    const OpenedDisk file = OpenWholeDisk((root / "dev/notadisk").string(), true, disks);
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.message, (root / "dev/notadisk").string() + " is not a disk (not a block device)");
    fs::remove_all(root);
}

// The disks `--device` offers: whole disks only (no partition, nothing without a device behind
// it), in name order, with what the kernel shows of each when no IDENTIFY answers. No device node
// is there to open, so nothing is sent.
TEST(SystemDisks, CandidatesAreTheWholeDisksWithWhatTheKernelShows) {
    const fs::path root = MakeSystem();
    test::WriteScratchFile(root / "sys/block/sdb/size", "976773168\n");
    test::WriteScratchFile(root / "sys/block/sdb/device/model", "WDC WD5000AAKX-0\n");
    test::WriteScratchFile(root / "sys/block/sdb/device/vpd_pg80", std::string("\0\x80\0\x0e   WD-WCAYUS12\0", 18));
    test::WriteScratchFile(root / "sys/block/sdd/device/serial", "S3Z9NB0K123456  \n");
    const SystemDisks disks(root.string());
    const std::string dev = (root / "dev").string();
    const std::vector<DiskCandidate> list = ListDiskCandidates(disks, dev);
    std::vector<std::string> lines;
    for (const DiskCandidate& c : list) {
        EXPECT_FALSE(c.passThrough) << c.node;
        lines.push_back(CandidateLine(c));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         dev + "/sda  ?  0 bytes  ATA pass-through: no",  // no model file, no size file
                         dev + "/sdb  WDC WD5000AAKX-0  serial WD-WCAYUS12  500.1 GB (465.8 GiB)  ATA pass-through: no",
                         dev + "/sdc  QEMU HARDDISK  134.2 MB (128.0 MiB)  ATA pass-through: no",
                         dev + "/sdd  ?  serial S3Z9NB0K123456  0 bytes  ATA pass-through: no",
                         dev + "/sde  ?  0 bytes  ATA pass-through: no",
                     }));
    fs::remove_all(root);
}

// A write is refused on a disk in use before anything is opened or sent (the command line's
// "could not start").
TEST(SystemDisks, AWriteOnADiskInUseIsRefusedAsInUse) {
    std::string node;
    for (const auto& e : fs::directory_iterator("/dev")) {
        std::error_code ec;
        if (e.is_block_file(ec)) {
            node = e.path().filename().string();
            break;
        }
    }
    if (node.empty()) GTEST_SKIP() << "no block device to stand for a disk";
    const fs::path root = test::ScratchDir("kvl_disks_in_use");
    fs::create_directories(root / "sys/block" / node / "device");
    test::WriteScratchFile(root / "proc/self/mounts", "/dev/" + node + " /mnt/x ext4 rw 0 0\n");
    test::WriteScratchFile(root / "proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    const SystemDisks disks(root.string());
    const OpenedDisk d = OpenWholeDisk("/dev/" + node, true, disks);
    EXPECT_FALSE(d.Ok());
    EXPECT_TRUE(d.inUse) << d.message;
    EXPECT_EQ(d.message, "/dev/" + node + " is in use, so nothing is written to it: /dev/" + node + " is mounted on /mnt/x");
    fs::remove_all(root);
}

}  // namespace
}  // namespace kvl
