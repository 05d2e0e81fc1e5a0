/*
 * Reads the Linux view of block devices through SystemDisks, which puts its root in front of every
 * /sys and /proc path so a test can point it at a scratch tree. WholeDiskRefusal checks a path
 * with stat and /sys, DiskNameRefusal names the parent disk of a partition, and InUseRefusal joins
 * the lines from Holders into one message. OpenWholeDisk runs these checks in that order, the
 * holder check only for exclusive opens, before opening the node, and maps each failure to a
 * Transport outcome. ListDiskCandidates joins the /sys facts with an IDENTIFY sent through SG_IO
 * pass-through, taking the drive's own model and serial when the command succeeds.
 */
#include "ata/block_device.h"

// Whole disks, mounts and holders are read the Linux way; the Windows build has none of it.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "ata/ata_pass_through.h"
#include "ata/sg_io_transport.h"
#include "base/decimal_size.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives "", because getline on a failed stream leaves the line empty;
// trailing spaces and carriage returns are cut so a sysfs value such as "sdb1 " compares equal to
// a name.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// A text field of the drive's (IDENTIFY, the serial number page): blanks and NULs cut from the
// end, blanks from the start.
std::string TrimmedField(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// The error_code overload never throws, so a missing directory gives an empty list; sorting gives
// callers a stable name order.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An error while checking counts as absent.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::vector<std::string> SystemDisks::WholeDisks() const {
    std::vector<std::string> disks;
    for (const std::string& name : Entries(Path("/sys/block"))) {
        // The device link separates disks backed by a device from virtual ones such as loop or
        // ram.
        if (Exists(Path("/sys/block/" + name + "/device"))) disks.push_back(name);
    }
    return disks;
}

bool SystemDisks::IsWholeDisk(const std::string& name) const {
    // A name with a slash is rejected so that "sdb/sdb1" cannot reach a nested sysfs directory.
    return !name.empty() && name.find('/') == std::string::npos && Exists(Path("/sys/block/" + name + "/device"));
}

bool SystemDisks::IsPartition(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    // A partition has a "partition" file in its sysfs directory; the fallback looks under each
    // whole disk's directory, where the kernel places the disk's partitions.
    if (Exists(Path("/sys/class/block/" + name + "/partition"))) return true;
    for (const std::string& disk : Entries(Path("/sys/block"))) {
        if (Exists(Path("/sys/block/" + disk + "/" + name + "/partition"))) return true;
    }
    return false;
}

std::vector<std::string> SystemDisks::Partitions(const std::string& disk) const {
    std::vector<std::string> parts;
    // Other entries of the disk's directory ("device", "queue", "holders") have no "partition"
    // file and are skipped.
    for (const std::string& name : Entries(Path("/sys/block/" + disk))) {
        if (Exists(Path("/sys/block/" + disk + "/" + name + "/partition"))) parts.push_back(name);
    }
    return parts;
}

std::vector<std::string> SystemDisks::Holders(const std::string& disk) const {
    std::vector<std::string> devices = Partitions(disk);
    // The disk itself goes first, so its own mounts and holders are checked along with its
    // partitions'.
    devices.insert(devices.begin(), disk);
    // The kernel's name of a device node named in a table; on the real system through its links
    // (/dev/disk/by-uuid/..., /dev/mapper/...).
    auto kernelName = [this](const std::string& node) {
        // Sources that are not device nodes ("proc", "tmpfs") give "" and are skipped.
        if (node.rfind("/dev/", 0) != 0) return std::string();
        std::error_code ec;
        // Links are followed only under the real root: with a test root, canonical would resolve
        // against the real /dev. On failure the node's own last name is used, so /dev/mapper/x
        // resolving to /dev/dm-0 gives "dm-0".
        const fs::path real = root_.empty() ? fs::canonical(node, ec) : fs::path(node);
        return (ec ? fs::path(node) : real).filename().string();
    };
    auto ours = [&](const std::string& name) { return std::find(devices.begin(), devices.end(), name) != devices.end(); };

    std::vector<std::string> holders;
    std::ifstream mounts(Path("/proc/self/mounts"));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream words(line);
        std::string source, target;
        words >> source >> target;
        const std::string name = kernelName(source);
        if (!name.empty() && ours(name)) holders.push_back("/dev/" + name + " is mounted on " + target);
    }
    std::ifstream swaps(Path("/proc/swaps"));
    std::string line;
    std::getline(swaps, line);  // the heading
    while (std::getline(swaps, line)) {
        std::istringstream words(line);
        std::string source;
        words >> source;
        const std::string name = kernelName(source);
        if (!name.empty() && ours(name)) holders.push_back("/dev/" + name + " is active swap");
    }
    for (const std::string& dev : devices) {
        // The disk's holders sit in /sys/block/sdb/holders, a partition's in
        // /sys/block/sdb/sdb1/holders.
        const std::string dir = dev == disk ? "/sys/block/" + disk : "/sys/block/" + disk + "/" + dev;
        for (const std::string& holder : Entries(Path(dir + "/holders"))) {
            // A device-mapper holder adds its table name, e.g. "/dev/sdb1 is held by dm-0
            // (vg-root)"; other holders such as md devices have no dm/name and get no suffix.
            const std::string dm = FirstLine(Path(dir + "/holders/" + holder + "/dm/name"));
            holders.push_back("/dev/" + dev + " is held by " + holder + (dm.empty() ? "" : " (" + dm + ")"));
        }
    }
    return holders;
}

uint64_t SystemDisks::SizeBytes(const std::string& disk) const {
    // The kernel's size file counts 512-byte sectors whatever the disk's sector size: "262144"
    // gives 134217728 bytes. Parsing stops at the first non-digit, and an empty file gives 0.
    const std::string text = FirstLine(Path("/sys/block/" + disk + "/size"));
    uint64_t sectors = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        sectors = sectors * 10 + static_cast<uint64_t>(c - '0');
    }
    return sectors * 512;
}

std::string SystemDisks::Model(const std::string& disk) const { return FirstLine(Path("/sys/block/" + disk + "/device/model")); }

std::string SystemDisks::Serial(const std::string& disk) const {
    std::string serial = FirstLine(Path("/sys/block/" + disk + "/device/serial"));
    if (serial.empty()) {
        // Page 80h: four bytes of header, the length in bytes 2-3, then the serial in ASCII.
        std::ifstream in(Path("/sys/block/" + disk + "/device/vpd_pg80"), std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Byte 1 must hold the page code 80h; substr stops at the end of the data, so a length
        // larger than the bytes read keeps what is there.
        if (page.size() > 4 && static_cast<uint8_t>(page[1]) == 0x80) {
            const size_t length = static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8 | static_cast<uint8_t>(page[3]);
            serial = page.substr(4, length);
        }
    }
    return TrimmedField(serial);
}

// stat follows links, so a /dev/disk/by-id path is checked as its target. `name` is written only
// once the path is known to be a block device; the "no such device" wording is what OpenWholeDisk
// looks for.
std::string WholeDiskRefusal(const std::string& path, const SystemDisks& disks, std::string& name) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return path + ": no such device";
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISBLK(st.st_mode)) return path + " is not a disk (not a block device)";
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    name = (ec ? fs::path(path) : real).filename().string();
    return DiskNameRefusal(path, name, disks);
}

std::string DiskNameRefusal(const std::string& path, const std::string& name, const SystemDisks& disks) {
    // For a partition, the whole disks are searched for its parent so the message names it:
    // "/dev/sdb1 is a partition; the whole disk is /dev/sdb".
    if (disks.IsPartition(name)) {
        for (const std::string& disk : disks.WholeDisks()) {
            const auto parts = disks.Partitions(disk);
            if (std::find(parts.begin(), parts.end(), name) != parts.end()) {
                return path + " is a partition; the whole disk is /dev/" + disk;
            }
        }
        return path + " is a partition, not a whole disk";
    }
    if (!disks.IsWholeDisk(name)) return path + " is not a whole disk";
    return {};
}

std::string InUseRefusal(const std::string& path, const std::string& name, const SystemDisks& disks) {
    const std::vector<std::string> holders = disks.Holders(name);
    if (holders.empty()) return {};
    // Every holder is listed, first after the colon and the rest joined by "; ".
    std::string message = path + " is in use, so nothing is written to it: " + holders.front();
    for (size_t i = 1; i < holders.size(); ++i) message += "; " + holders[i];
    return message;
}

OpenedDisk OpenWholeDisk(const std::string& path, bool exclusive, const SystemDisks& disks) {
    OpenedDisk d;
    d.message = WholeDiskRefusal(path, disks, d.name);
    if (!d.message.empty()) {
        // A missing path maps to NoDevice and counts as not refused; any other refusal is
        // `refused` only if the path can still be stat'ed.
        const bool missing = d.message.find("no such device") != std::string::npos;
        d.refusal = missing ? Transport::NoDevice : Transport::OsError;
        struct stat st {};
        d.refused = !missing && ::stat(path.c_str(), &st) == 0;
        return d;
    }
    if (exclusive) {
        // The holder check runs only for exclusive opens, the ones meant for writing.
        d.message = InUseRefusal(path, d.name, disks);
        if (!d.message.empty()) {
            d.refusal = Transport::OsError;
            d.inUse = d.refused = true;
            return d;
        }
    }
    // O_NONBLOCK keeps open from waiting for media; on Linux, O_EXCL on a block device makes open
    // fail with EBUSY while the kernel has it mounted or claimed, which the EBUSY case reports as
    // in use.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0));
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            d.refusal = Transport::NoGrant;
            d.message = path + ": permission denied (ATA pass-through needs root)";
        } else if (e == EBUSY) {
            d.refusal = Transport::OsError;
            d.message = path + " is held by another program, so nothing is written to it";
            d.inUse = d.refused = true;
        } else if (e == ENXIO || e == ENODEV || e == ENOENT) {
            d.refusal = Transport::NoDevice;
            d.message = path + ": no such device";
        } else {
            d.refusal = Transport::OsError;
            d.message = path + ": " + std::strerror(e);
        }
        return d;
    }
    d.fd = fd;
    return d;
}

void CloseDisk(OpenedDisk& disk) {
    // fd is reset to -1, so a second call closes nothing.
    if (disk.fd >= 0) ::close(disk.fd);
    disk.fd = -1;
}

namespace {

// An IDENTIFY text field: two characters a word, the first in the high byte.
std::string IdentifyString(const uint8_t* data, int firstWord, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        // The high byte of each little-endian word comes first: bytes {'B','A'} in a word read as
        // "AB".
        text += static_cast<char>(data[2 * (firstWord + i) + 1]);
        text += static_cast<char>(data[2 * (firstWord + i)]);
    }
    return TrimmedField(std::move(text));
}

}  // namespace

std::vector<DiskCandidate> ListDiskCandidates(const SystemDisks& disks, const std::string& devDir) {
    std::vector<DiskCandidate> out;
    for (const std::string& name : disks.WholeDisks()) {
        DiskCandidate c;
        c.node = devDir + "/" + name;
        c.model = disks.Model(name);
        c.serial = disks.Serial(name);
        c.bytes = disks.SizeBytes(name);
        // A node that cannot be opened keeps the /sys model, serial and size, with passThrough
        // false.
        const int fd = ::open(c.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            SgIoTransport transport(fd);
            AtaPassThrough pt(transport, 5000);
            alignas(64) uint8_t data[512] = {};
            AtaCommand identify = AtaCommand::Identify(1);
            const PassThroughAnswer a = pt.Run(identify, AtaProtocol::PioIn, data, sizeof data);
            // Bit 0 of the status is ATA's ERR bit; a short transfer is treated like a failure, so
            // all 512 bytes must arrive before words 10-19 (serial) and 27-46 (model) are read.
            if (a.transport == Transport::Reached && !(a.status & 0x01) && a.dataBytes == sizeof data) {
                c.passThrough = true;
                c.serial = IdentifyString(data, 10, 10);
                c.model = IdentifyString(data, 27, 20);
            }
            ::close(fd);
        }
        out.push_back(c);
    }
    return out;
}

std::string CandidateLine(const DiskCandidate& c) {
    // A missing model shows as "?", and the serial part is left out when there is none.
    std::string line = c.node + "  " + (c.model.empty() ? "?" : c.model);
    if (!c.serial.empty()) line += "  serial " + c.serial;
    line += "  " + DecimalSizeWithBinary(c.bytes) + "  ATA pass-through: " + (c.passThrough ? "yes" : "no");
    return line;
}

}  // namespace kvl

#endif  // _WIN32
