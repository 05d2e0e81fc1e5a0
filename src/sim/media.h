#pragma once
// The platters: a sparse store of written sectors over zeros or a raw image file, and the
// defect lists (unreadable, IDNF, slow, hanging). Lookups are binary searches over sorted
// vectors, so a verify of any length costs the same.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/drive_profile.h"

namespace kvl {

class Media {
public:
    explicit Media(const DriveProfile& profile);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    void Read(int64_t lba, uint8_t* out512) const;
    void Write(int64_t lba, const uint8_t* in512);
    // Security erase: every sector reads as zeros from now on (the image is left alone).
    void EraseAll();

    // First defect of a kind in [lba, lba + count), or -1.
    int64_t FirstUnreadable(int64_t lba, int64_t count) const { return FirstIn(unc_, lba, count); }
    int64_t FirstIdnf(int64_t lba, int64_t count) const { return FirstIn(idnf_, lba, count); }
    int64_t FirstHang(int64_t lba, int64_t count) const;
    // Extra milliseconds a command touching [lba, lba + count) spends on slow sectors.
    double SlowMs(int64_t lba, int64_t count) const;

    bool IsUnreadable(int64_t lba) const { return FirstUnreadable(lba, 1) >= 0; }
    // Defects that appear while the drive runs, as on a wearing surface.
    void MakeUnreadable(int64_t lba);
    void MakeIdnf(int64_t lba);
    void MakeHanging(const LbaRange& r) { hang_.push_back(r); }
    void MakeSlow(const SlowRange& r);
    // A rewrite of an unreadable sector: it moves to a spare. Returns true when it was one.
    bool Reallocate(int64_t lba);
    size_t PendingCount() const { return unc_.size(); }
    size_t ReallocatedCount() const { return reallocated_; }
    const std::string& ImageError() const { return imageError_; }

private:
    static int64_t FirstIn(const std::vector<int64_t>& v, int64_t lba, int64_t count);

    using Sector = std::array<uint8_t, 512>;
    std::unordered_map<int64_t, std::unique_ptr<Sector>> written_;
    std::FILE* image_ = nullptr;
    int64_t imageSectors_ = 0;
    bool imageWritable_ = false;
    bool erased_ = false;
    std::string imageError_;
    std::vector<int64_t> unc_;
    std::vector<int64_t> idnf_;
    struct Slow {
        int64_t lba, end;
        double ms;
    };
    std::vector<Slow> slow_;         // sorted by lba
    std::vector<int64_t> slowMaxEnd_;  // running maximum of the ends
    std::vector<LbaRange> hang_;
    size_t reallocated_ = 0;
};

}  // namespace kvl
