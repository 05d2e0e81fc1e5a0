#pragma once
// What a virtual machine is made of, as read from a JSON profile: the channels with their
// drives, and the PCI devices. The schema is documented in docs/profiles.md.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

struct SimAttribute {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t value = 100;
    uint8_t worst = 100;
    uint8_t threshold = 0;
    uint64_t raw = 0;  // 48 bits
};

struct LbaRange {
    int64_t lba = 0;
    int64_t count = 1;
};

struct SlowRange {
    int64_t lba = 0;
    int64_t count = 1;
    double extraMs = 0.0;
};

struct DriveTiming {
    double rpm = 7200;
    double trackToTrackMs = 1.0;
    double averageSeekMs = 8.9;
    double fullStrokeMs = 18.0;
    double outerMBps = 72.0;   // media rate at LBA 0
    double innerMBps = 38.0;   // media rate at the last LBA
    double commandOverheadUs = 150.0;
    double retryMs = 400.0;    // the retries before an unreadable sector is given up
    double spinUpMs = 3000.0;  // power-on and wake-up from standby
    double resetMs = 20.0;     // soft reset until the signature is ready
    int heads = 4;
    uint32_t cacheKb = 8192;   // look-ahead buffer
    // When not negative, every command is busy exactly this long plus the extra time of its
    // slow sectors: no seeks, rotation, retries, spin-up or reset time, so that a test can
    // put each busy time where it wants it to the tick.
    double exactCommandUs = -1;
};

struct DriveSecurity {
    bool supported = true;
    bool enabled = false;      // a user password is set
    bool locked = false;       // at power-on an enabled drive is always locked
    bool frozen = false;
    bool freezeAtPowerOn = false;  // as if the BIOS froze it at every power-on
    bool levelMax = false;
    bool enhancedErase = false;
    std::array<uint8_t, 32> userPassword{};
    std::array<uint8_t, 32> masterPassword{};
    uint16_t masterRevision = 0xFFFE;
    uint16_t eraseUnits = 30;  // IDENTIFY word 89: erase time in units of 2 minutes
};

struct DriveSmart {
    bool supported = true;
    bool enabled = true;
    std::vector<SimAttribute> attributes;
    int temperatureId = 194;      // 0: no drift
    double temperatureDrift = 0;  // degrees either side of the attribute's raw value
    double temperaturePeriodS = 900;
    double shortTestMinutes = 2;
    double extendedTestMinutes = 60;
    double offlineSeconds = 600;
    // Saved sectors, when the profile names them: answered as they are (live fields updated).
    std::vector<uint8_t> dataSector;
    std::vector<uint8_t> thresholdSector;
};

struct DriveProfile {
    std::string model = "KORVELIN VIRTUAL DRIVE";
    std::string serial = "KV0000000001";
    std::string firmware = "1.0";
    bool lba = true;
    bool lba48 = true;
    int64_t maxLba = 0;        // user-addressable sectors (maximum address + 1)
    int64_t nativeMaxLba = 0;  // sectors behind the HPA included
    bool hpa = true;
    bool aam = false;
    uint8_t aamLevel = 0xFE;   // 0 = switched off
    uint8_t aamRecommended = 0x80;
    bool apm = false;
    uint8_t apmLevel = 0xFE;   // 0 = switched off
    bool writeCache = true;
    bool lookAhead = true;
    bool lookAheadSupported = true;  // false: SET FEATURES AAh is taken and changes nothing
    int udmaMax = 5;           // -1: no DMA
    int udmaSelected = 5;
    bool sata = false;
    int ataMajor = 7;
    DriveSecurity security;
    DriveSmart smart;
    std::vector<int64_t> unc;  // unreadable sectors (sorted, expanded)
    std::vector<int64_t> idnf;
    std::vector<SlowRange> slow;
    std::vector<LbaRange> hang;
    DriveTiming timing;
    std::string imagePath;  // absolute after loading
    bool imageWritable = false;
    std::vector<uint8_t> passport;  // 512 bytes when the profile names a passport file
};

struct PciDeviceProfile {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint16_t classWord = 0;  // base class << 8 | subclass
    uint8_t progIf = 0;
    uint8_t revision = 0;
    bool multiFunction = false;
    std::array<uint32_t, 6> bars{};
};

struct ChannelProfile {
    uint16_t base = 0x170;
    uint16_t ctrl = 0x376;
    bool portsGiven = false;  // false: the channel sits wherever the user's access options point
    bool powerAdaptor = true;
    std::shared_ptr<DriveProfile> master;
    std::shared_ptr<DriveProfile> slave;
};

struct MachineProfile {
    std::string name;
    std::string path;  // the file it came from
    std::string description;
    std::vector<ChannelProfile> channels;
    std::vector<PciDeviceProfile> pci;
};

// Reads a profile file. On failure returns false and `error` names the file and the field.
bool LoadMachineProfile(const std::string& path, MachineProfile& out, std::string& error);

// The same from text; `path` names the source in errors and anchors relative file names.
bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile& out,
                         std::string& error);

// A drive profile built from a saved 512-byte IDENTIFY block (identity, capacity, features).
DriveProfile DriveFromPassport(const std::vector<uint8_t>& block);

}  // namespace kvl
