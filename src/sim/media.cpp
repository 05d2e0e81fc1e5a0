/*
 * Simulates a drive's sector store and its defect lists. Reads look first in the sparse map of
 * written sectors, then in the raw image file while no erase has happened, and otherwise return
 * zeros. Writes go straight to a writable image when the sector lies inside it, and land in the
 * map otherwise. Defect vectors are kept sorted so that each lookup is a binary search. Slow
 * ranges carry a parallel running maximum of their ends, which SlowMs uses to stop its backward
 * walk early; the Make* calls keep both orders.
 */
#include "sim/media.h"

#include <algorithm>
#include <cstring>

namespace kvl {

Media::Media(const DriveProfile& profile) : unc_(profile.unc), idnf_(profile.idnf), hang_(profile.hang) {
    // Sorted order is what FirstIn and Reallocate rely on for their binary searches.
    std::sort(unc_.begin(), unc_.end());
    std::sort(idnf_.begin(), idnf_.end());
    // Stored half-open: lba 100 with count 5 becomes [100, 105).
    for (const SlowRange& r : profile.slow) slow_.push_back({r.lba, r.lba + r.count, r.extraMs});
    std::sort(slow_.begin(), slow_.end(), [](const Slow& a, const Slow& b) { return a.lba < b.lba; });
    // slowMaxEnd_[i] is the largest end among slow_[0..i]. For example, ends 50, 30, 80 give 50,
    // 50, 80.
    int64_t maxEnd = 0;
    for (const Slow& s : slow_) {
        maxEnd = std::max(maxEnd, s.end);
        slowMaxEnd_.push_back(maxEnd);
    }
    if (!profile.imagePath.empty()) {
        imageWritable_ = profile.imageWritable;
        // On failure image_ stays null and only imageError_ records it, so reads fall back to
        // zeros.
        image_ = std::fopen(profile.imagePath.c_str(), imageWritable_ ? "r+b" : "rb");
        if (!image_) {
            imageError_ = "cannot open the image '" + profile.imagePath + "'";
        } else if (std::fseek(image_, 0, SEEK_END) == 0) {
            // Whole sectors only: a 1300-byte image gives 2 sectors, and the trailing 276 bytes
            // are never read.
            imageSectors_ = static_cast<int64_t>(std::ftell(image_)) / 512;
        }
    }
}

Media::~Media() {
    if (image_) std::fclose(image_);
}

void Media::Read(int64_t lba, uint8_t* out) const {
    auto it = written_.find(lba);
    // A map entry wins over the image. After EraseAll the map holds only sectors written since the
    // erase.
    if (it != written_.end()) {
        std::memcpy(out, it->second->data(), 512);
        return;
    }
    // Zero first, so a failed seek or an lba past the image still yields a zero sector.
    std::memset(out, 0, 512);
    if (image_ && !erased_ && lba < imageSectors_) {
        if (std::fseek(image_, static_cast<long>(lba * 512), SEEK_SET) == 0) {
            const size_t got = std::fread(out, 1, 512, image_);
            if (got < 512) std::memset(out + got, 0, 512 - got);
        }
    }
}

void Media::Write(int64_t lba, const uint8_t* in) {
    // The sector must lie inside the image, and the image must be writable and not erased.
    if (image_ && imageWritable_ && !erased_ && lba < imageSectors_) {
        if (std::fseek(image_, static_cast<long>(lba * 512), SEEK_SET) == 0 && std::fwrite(in, 1, 512, image_) == 512) {
            std::fflush(image_);
            // Drops any older in-memory copy, which would otherwise shadow the bytes just written
            // to the image.
            written_.erase(lba);
            return;
        }
    }
    // Reached for sectors outside the image, a read-only or erased image, or a failed seek or
    // write.
    auto& slot = written_[lba];
    if (!slot) slot = std::make_unique<Sector>();
    std::memcpy(slot->data(), in, 512);
}

void Media::EraseAll() {
    written_.clear();
    // Setting erased_ stops both Read and Write from touching the image, so every unwritten sector
    // reads as zeros.
    erased_ = true;
}

int64_t Media::FirstIn(const std::vector<int64_t>& v, int64_t lba, int64_t count) {
    // The first defect at or after lba counts only if it lies before lba + count. With v = {10,
    // 20}, lba 12 and count 8, the candidate 20 is not below 20, so the result is -1.
    auto it = std::lower_bound(v.begin(), v.end(), lba);
    if (it != v.end() && *it < lba + count) return *it;
    return -1;
}

int64_t Media::FirstHang(int64_t lba, int64_t count) const {
    int64_t first = -1;
    // hang_ is unsorted, so this is a linear scan. The result is the earliest overlapped sector,
    // clamped to lba.
    for (const LbaRange& r : hang_) {
        if (r.lba < lba + count && lba < r.lba + r.count) {
            const int64_t at = std::max(lba, r.lba);
            if (first < 0 || at < first) first = at;
        }
    }
    return first;
}

double Media::SlowMs(int64_t lba, int64_t count) const {
    if (slow_.empty()) return 0.0;
    const int64_t end = lba + count;
    // Ranges starting before `end`, walked back while some range could still reach `lba`.
    auto it = std::lower_bound(slow_.begin(), slow_.end(), end, [](const Slow& s, int64_t v) { return s.lba < v; });
    double ms = 0.0;
    for (size_t i = static_cast<size_t>(it - slow_.begin()); i-- > 0;) {
        // No range at or before i ends after lba, so none further back can overlap.
        if (slowMaxEnd_[i] <= lba) break;
        if (slow_[i].end > lba) ms += slow_[i].ms;
    }
    return ms;
}

namespace {
void InsertSorted(std::vector<int64_t>& v, int64_t lba) {
    auto it = std::lower_bound(v.begin(), v.end(), lba);
    // Duplicates are skipped, so marking a sector twice keeps a single entry.
    if (it == v.end() || *it != lba) v.insert(it, lba);
}
}  // namespace

void Media::MakeUnreadable(int64_t lba) { InsertSorted(unc_, lba); }

void Media::MakeIdnf(int64_t lba) { InsertSorted(idnf_, lba); }

void Media::MakeSlow(const SlowRange& r) {
    const Slow s{r.lba, r.lba + r.count, r.extraMs};
    // upper_bound puts the new range after any ranges with the same start.
    const auto at = std::upper_bound(slow_.begin(), slow_.end(), s, [](const Slow& a, const Slow& b) { return a.lba < b.lba; });
    const size_t i = static_cast<size_t>(at - slow_.begin());
    slow_.insert(at, s);
    slowMaxEnd_.insert(slowMaxEnd_.begin() + static_cast<std::ptrdiff_t>(i), 0);
    // The insertion shifts every later entry and may raise their maxima, so the running max is
    // recomputed from i onward.
    for (size_t k = i; k < slow_.size(); ++k) {
        slowMaxEnd_[k] = std::max(k > 0 ? slowMaxEnd_[k - 1] : 0, slow_[k].end);
    }
}

// Only listed unreadable sectors count. Removing one lowers PendingCount and raises
// ReallocatedCount, and later lookups no longer report that sector.
bool Media::Reallocate(int64_t lba) {
    auto it = std::lower_bound(unc_.begin(), unc_.end(), lba);
    if (it == unc_.end() || *it != lba) return false;
    unc_.erase(it);
    ++reallocated_;
    return true;
}

}  // namespace kvl
