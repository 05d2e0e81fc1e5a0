// The JSON profile reader: validates everything first, then fills the profile. Every error
// names the file and the field ("default.json: drive.timing.rpm: expected a number").
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/sector_file.h"
#include "sim/builtin_profiles.h"
#include "sim/drive_profile.h"

namespace kvl {

namespace {

using Json = nlohmann::json;

// The message reads "field: what". ParseAtDepth later prefixes the file path.
struct ProfileError : std::runtime_error {
    ProfileError(const std::string& field, const std::string& what) : std::runtime_error(field + ": " + what) {}
};

// One JSON object with the path that leads to it; remembers which keys were read so that
// a misspelt key is reported instead of silently ignored.
class Fields {
public:
    // Each nested section fails here first when its JSON is not an object, so its getters never
    // see another type.
    Fields(const Json& obj, std::string path) : obj_(obj), path_(std::move(path)) {
        if (!obj_.is_object()) throw ProfileError(Name(), "expected an object");
    }

    // Builds the dotted error name: path "drive.timing" with key "rpm" gives "drive.timing.rpm".
    // At the top level the key stands alone.
    std::string Field(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    std::string Name() const { return path_.empty() ? "(top level)" : path_; }
    bool Has(const std::string& key) const { return obj_.contains(key); }
    // Only Get marks a key as used; Has does not. A key that is only tested with Has is therefore
    // still reported by Finish.
    const Json& Get(const std::string& key) {
        used_.insert(key);
        return obj_.at(key);
    }

    // Every typed getter returns the fallback when the key is absent. A present key of the wrong
    // type or out of range throws.
    bool Bool(const std::string& key, bool fallback) {
        if (!Has(key)) return fallback;
        const Json& v = Get(key);
        if (!v.is_boolean()) throw ProfileError(Field(key), "expected true or false");
        return v.get<bool>();
    }
    int64_t Int(const std::string& key, int64_t lo, int64_t hi, int64_t fallback) {
        if (!Has(key)) return fallback;
        return IntValue(Get(key), Field(key), lo, hi);
    }
    double Number(const std::string& key, double lo, double hi, double fallback) {
        if (!Has(key)) return fallback;
        const Json& v = Get(key);
        if (!v.is_number()) throw ProfileError(Field(key), "expected a number");
        const double d = v.get<double>();
        // Non-finite values are rejected along with values outside [lo, hi].
        if (!std::isfinite(d) || d < lo || d > hi) {
            throw ProfileError(Field(key), "expected a number from " + Text(lo) + " to " + Text(hi));
        }
        return d;
    }
    std::string String(const std::string& key, const std::string& fallback) {
        if (!Has(key)) return fallback;
        const Json& v = Get(key);
        if (!v.is_string()) throw ProfileError(Field(key), "expected a text");
        return v.get<std::string>();
    }
    // A number, or a text of hexadecimal digits ("D400").
    uint32_t Hex(const std::string& key, uint32_t hi, uint32_t fallback) {
        if (!Has(key)) return fallback;
        return HexValue(Get(key), Field(key), hi);
    }

    // Must run after every read of the object. Any key never fetched through Get is reported as
    // unknown, so a misspelt key stops the load.
    void Finish() const {
        for (auto it = obj_.begin(); it != obj_.end(); ++it) {
            if (!used_.count(it.key())) throw ProfileError(Field(it.key()), "unknown field");
        }
    }

    static int64_t IntValue(const Json& v, const std::string& field, int64_t lo, int64_t hi) {
        if (!v.is_number_integer()) throw ProfileError(field, "expected a whole number");
        int64_t n = 0;
        // Values above INT64_MAX arrive as unsigned. Reading them as signed would wrap, so they
        // are rejected here.
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) throw ProfileError(field, "number too large");
            n = static_cast<int64_t>(u);
        } else {
            n = v.get<int64_t>();
        }
        if (n < lo || n > hi) {
            throw ProfileError(field, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return n;
    }
    // Integers take the range-checked path. Text is read as up to 8 base-16 digits, so it fits
    // before the hi check: "D400" gives 54272. A "0x" prefix fails on the 'x'.
    static uint32_t HexValue(const Json& v, const std::string& field, uint32_t hi) {
        uint64_t n = 0;
        if (v.is_number_integer()) {
            n = static_cast<uint64_t>(IntValue(v, field, 0, hi));
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (s.empty() || s.size() > 8) throw ProfileError(field, "expected hexadecimal digits");
            for (char c : s) {
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
                if (d < 0) throw ProfileError(field, "expected hexadecimal digits, found '" + s + "'");
                n = n * 16 + static_cast<uint64_t>(d);
            }
        } else {
            throw ProfileError(field, "expected a number or a text of hexadecimal digits");
        }
        if (n > hi) throw ProfileError(field, "value too large");
        return static_cast<uint32_t>(n);
    }

private:
    // Formats range bounds for messages with default stream output, so 1e7 prints as "1e+07".
    static std::string Text(double d) {
        std::ostringstream s;
        s << d;
        return s.str();
    }
    // Only a reference is held, so the Json must outlive this Fields object.
    const Json& obj_;
    std::string path_;
    std::set<std::string> used_;
};

// Declared ahead because DriveValue loads other profile files through it.
bool LoadProfileAtDepth(const std::string& path, MachineProfile& out, std::string& error, int depth);

struct Loader {
    std::filesystem::path dir;  // relative file names are relative to the profile
    int depth = 0;              // profiles naming profiles: a cycle must end in an error

    // Turns a failed sector-file load into an error naming the field.
    std::vector<uint8_t> ReadSectorFile(const std::string& name, const std::string& field) {
        const std::filesystem::path p = Resolve(name);
        SectorBytes sector{};
        std::string reason;
        if (LoadSectorFile(p, sector, &reason) != SectorFileLoad::Ok) {
            throw ProfileError(field, SavedFileMessage(p, reason));
        }
        return std::vector<uint8_t>(sector.begin(), sector.end());
    }
    // Relative names resolve against the profile's own directory, not the working directory.
    std::filesystem::path Resolve(const std::string& name) const {
        std::filesystem::path p(name);
        return p.is_absolute() ? p : dir / p;
    }

    // The text is copied into 32 zero-padded bytes: "abc" fills three bytes and leaves 29 zeros.
    // An absent key gives all zeros.
    static std::array<uint8_t, 32> Password(Fields& f, const std::string& key) {
        std::array<uint8_t, 32> out{};
        const std::string text = f.String(key, "");
        if (text.size() > 32) throw ProfileError(f.Field(key), "a password has at most 32 characters");
        std::copy(text.begin(), text.end(), out.begin());
        return out;
    }

    // Each list item is either a bare integer, meaning one sector, or an object with a required
    // lba and an optional count that defaults to 1.
    void ReadRanges(Fields& f, const std::string& key, std::vector<LbaRange>& out) {
        if (!f.Has(key)) return;
        const Json& list = f.Get(key);
        const std::string field = f.Field(key);
        if (!list.is_array()) throw ProfileError(field, "expected a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string item = field + "[" + std::to_string(i) + "]";
            LbaRange r;
            if (list[i].is_object()) {
                Fields e(list[i], item);
                r.lba = e.Int("lba", 0, int64_t{1} << 48, 0);
                r.count = e.Int("count", 1, int64_t{1} << 32, 1);
                if (!e.Has("lba")) throw ProfileError(e.Field("lba"), "missing");
                e.Finish();
            } else {
                r.lba = Fields::IntValue(list[i], item, 0, int64_t{1} << 48);
            }
            out.push_back(r);
        }
    }

    static std::vector<int64_t> Expand(const std::vector<LbaRange>& ranges, const std::string& field) {
        std::vector<int64_t> out;
        for (const LbaRange& r : ranges) {
            // The cap is checked before each range is expanded and counts duplicates. Two
            // overlapping ranges of 600000 sectors fail even though their union is smaller.
            if (out.size() + static_cast<uint64_t>(r.count) > 1000000) {
                throw ProfileError(field, "more than a million sectors listed");
            }
            for (int64_t i = 0; i < r.count; ++i) out.push_back(r.lba + i);
        }
        // Media receives a sorted list without repeats.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    std::shared_ptr<DriveProfile> DriveValue(const Json& v, const std::string& field) {
        // A string names another profile file. That file is loaded one level deeper, and only its
        // first channel's master is used.
        if (v.is_string()) {
            // Another profile file: its main drive.
            MachineProfile other;
            std::string error;
            const std::filesystem::path p = Resolve(v.get<std::string>());
            // The depth check comes before loading, so profiles that name each other end in an
            // error. From depth 0 the chain A→B→A→B→A stops when depth 4 tries to go further.
            if (depth >= 4) throw ProfileError(field, "profiles name each other too deeply");
            if (!LoadProfileAtDepth(p.string(), other, error, depth + 1)) throw ProfileError(field, error);
            if (other.channels.empty() || !other.channels[0].master) throw ProfileError(field, "names no drive");
            return other.channels[0].master;
        }
        Fields f(v, field);
        auto d = std::make_shared<DriveProfile>();
        Drive(f, *d);
        f.Finish();
        return d;
    }

    // Order matters here. A passport replaces the whole profile first, and each later section
    // overlays fields on that result.
    void Drive(Fields& f, DriveProfile& d) {
        const bool fromPassport = f.Has("passport");
        if (fromPassport) {
            std::vector<uint8_t> block = ReadSectorFile(f.String("passport", ""), f.Field("passport"));
            // d is overwritten entirely, so this must come before any other field is applied.
            d = DriveFromPassport(block);
            // With a passport, identity and features come only from the file. Giving them as well
            // is an error.
            for (const char* key : {"model", "serial", "firmware", "features"}) {
                if (f.Has(key)) throw ProfileError(f.Field(key), "comes from the passport file; remove it");
            }
        } else {
            d.model = f.String("model", d.model);
            d.serial = f.String("serial", d.serial);
            d.firmware = f.String("firmware", d.firmware);
            // The limits match the IDENTIFY string fields: 40, 20 and 8 characters.
            if (d.model.size() > 40) throw ProfileError(f.Field("model"), "at most 40 characters");
            if (d.serial.size() > 20) throw ProfileError(f.Field("serial"), "at most 20 characters");
            if (d.firmware.size() > 8) throw ProfileError(f.Field("firmware"), "at most 8 characters");
            // IDENTIFY holds ATA strings: one printable ASCII character a byte.
            for (const auto& [key, text] : {std::pair{"model", &d.model}, std::pair{"serial", &d.serial},
                                            std::pair{"firmware", &d.firmware}}) {
                for (const char c : *text) {
                    if (c < 0x20 || c > 0x7E) {
                        throw ProfileError(f.Field(key), "only printable ASCII characters (an ATA string)");
                    }
                }
            }
        }

        if (f.Has("capacity")) {
            Fields c(f.Get("capacity"), f.Field("capacity"));
            if (fromPassport) {
                // With a passport only native_sectors may change, and never below the passport's
                // own sector count.
                d.nativeMaxLba = c.Int("native_sectors", d.maxLba, int64_t{1} << 48, d.nativeMaxLba);
            } else {
                d.lba = c.Bool("lba", true);
                d.lba48 = c.Bool("lba48", d.lba48);
                // The limit is 2^48 with lba48 and 0x0FFFFFFF with 28-bit addressing.
                const int64_t limit = d.lba48 ? (int64_t{1} << 48) : 0x0FFFFFFF;
                d.maxLba = c.Int("sectors", 1, limit, 0);
                if (!c.Has("sectors")) throw ProfileError(c.Field("sectors"), "missing");
                // native_sectors defaults to sectors and may not be smaller: sectors 1000 with
                // native omitted gives 1000.
                d.nativeMaxLba = c.Int("native_sectors", d.maxLba, limit, d.maxLba);
            }
            c.Finish();
        } else if (!fromPassport) {
            throw ProfileError(f.Field("capacity"), "missing");
        }
        // Keeps the native size at or above the user maximum on the passport path too.
        if (d.nativeMaxLba < d.maxLba) d.nativeMaxLba = d.maxLba;

        if (f.Has("features")) {
            Fields x(f.Get("features"), f.Field("features"));
            d.hpa = x.Bool("hpa", d.hpa);
            d.writeCache = x.Bool("write_cache", d.writeCache);
            d.lookAheadSupported = x.Bool("look_ahead_supported", d.lookAheadSupported);
            // look_ahead is forced off when look-ahead is unsupported.
            d.lookAhead = x.Bool("look_ahead", d.lookAhead) && d.lookAheadSupported;
            d.sata = x.Bool("sata", d.sata);
            d.ataMajor = static_cast<int>(x.Int("ata_major", 1, 14, d.ataMajor));
            // Accepts true or false, or an object; an object turns the feature on.
            if (x.Has("aam")) {
                const Json& a = x.Get("aam");
                if (a.is_boolean()) {
                    d.aam = a.get<bool>();
                } else {
                    Fields af(a, x.Field("aam"));
                    d.aam = true;
                    d.aamLevel = static_cast<uint8_t>(af.Int("level", 0, 255, d.aamLevel));
                    d.aamRecommended = static_cast<uint8_t>(af.Int("recommended", 0, 255, d.aamRecommended));
                    af.Finish();
                }
            }
            if (x.Has("apm")) {
                const Json& a = x.Get("apm");
                if (a.is_boolean()) {
                    d.apm = a.get<bool>();
                } else {
                    Fields af(a, x.Field("apm"));
                    d.apm = true;
                    d.apmLevel = static_cast<uint8_t>(af.Int("level", 0, 255, d.apmLevel));
                    af.Finish();
                }
            }
            if (x.Has("udma")) {
                Fields u(x.Get("udma"), x.Field("udma"));
                d.udmaMax = static_cast<int>(u.Int("max", -1, 6, d.udmaMax));
                // selected is bounded by the max just read, and its default is clamped too: an old
                // selected of 5 with max 4 gives 4. The value -1 is allowed.
                d.udmaSelected = static_cast<int>(u.Int("selected", -1, d.udmaMax, std::min(d.udmaSelected, d.udmaMax)));
                u.Finish();
            }
            x.Finish();
        }
        // Runs after capacity, which may have turned lba48 off, so the sector count is checked
        // against the final setting.
        if (!d.lba48 && d.maxLba > 0x0FFFFFFF) throw ProfileError(f.Field("capacity"), "too large without lba48");

        if (f.Has("security")) {
            Fields s(f.Get("security"), f.Field("security"));
            DriveSecurity& sec = d.security;
            sec.supported = s.Bool("supported", sec.supported);
            sec.enabled = s.Bool("enabled", sec.enabled);
            // In a hand-written profile an enabled password defaults to locked. A passport keeps
            // its own value.
            sec.locked = s.Bool("locked", sec.enabled && !fromPassport ? true : sec.locked);
            sec.frozen = s.Bool("frozen", sec.frozen);
            sec.freezeAtPowerOn = s.Bool("freeze_at_power_on", sec.freezeAtPowerOn);
            sec.enhancedErase = s.Bool("enhanced_erase", sec.enhancedErase);
            if (s.Has("level")) {
                const std::string level = s.String("level", "");
                if (level != "high" && level != "maximum") {
                    throw ProfileError(s.Field("level"), "expected \"high\" or \"maximum\"");
                }
                sec.levelMax = level == "maximum";
            }
            if (s.Has("user_password")) sec.userPassword = Password(s, "user_password");
            if (s.Has("master_password")) sec.masterPassword = Password(s, "master_password");
            sec.masterRevision = static_cast<uint16_t>(s.Int("master_revision", 0, 0xFFFF, sec.masterRevision));
            if (s.Has("erase_minutes")) {
                const int64_t minutes = s.Int("erase_minutes", 2, 508, 60);
                // Minutes become two-minute units, rounding up: 61 gives 31. The range 2 to 508
                // gives units 1 to 254.
                sec.eraseUnits = static_cast<uint16_t>((minutes + 1) / 2);
            }
            s.Finish();
            // The consistency checks run after all fields are read, so key order in the JSON does
            // not matter.
            if (!sec.supported && (sec.enabled || sec.frozen)) {
                throw ProfileError(f.Field("security"), "enabled or frozen security needs supported = true");
            }
            if (sec.locked && !sec.enabled) throw ProfileError(s.Field("locked"), "a drive without a password cannot be locked");
            if (sec.locked && sec.frozen) throw ProfileError(s.Field("frozen"), "a locked drive cannot be frozen");
        }

        if (f.Has("smart")) {
            Fields s(f.Get("smart"), f.Field("smart"));
            DriveSmart& sm = d.smart;
            sm.supported = s.Bool("supported", sm.supported);
            // The default for enabled also requires supported.
            sm.enabled = s.Bool("enabled", sm.enabled && sm.supported);
            if (s.Has("attributes")) {
                const Json& list = s.Get("attributes");
                const std::string field = s.Field("attributes");
                if (!list.is_array()) throw ProfileError(field, "expected a list");
                if (list.size() > 30) throw ProfileError(field, "at most 30 attributes");
                // A given list replaces the current attributes entirely rather than merging with
                // them.
                sm.attributes.clear();
                for (size_t i = 0; i < list.size(); ++i) {
                    Fields a(list[i], field + "[" + std::to_string(i) + "]");
                    SimAttribute at;
                    at.id = static_cast<uint8_t>(a.Int("id", 1, 255, 0));
                    if (!a.Has("id")) throw ProfileError(a.Field("id"), "missing");
                    at.flags = static_cast<uint16_t>(a.Hex("flags", 0xFFFF, 0x0032));
                    at.value = static_cast<uint8_t>(a.Int("value", 0, 255, 100));
                    // worst defaults to this attribute's value.
                    at.worst = static_cast<uint8_t>(a.Int("worst", 0, 255, at.value));
                    at.threshold = static_cast<uint8_t>(a.Int("threshold", 0, 255, 0));
                    at.raw = static_cast<uint64_t>(a.Int("raw", 0, (int64_t{1} << 48) - 1, 0));
                    a.Finish();
                    sm.attributes.push_back(at);
                }
            }
            if (s.Has("temperature")) {
                Fields t(s.Get("temperature"), s.Field("temperature"));
                sm.temperatureId = static_cast<int>(t.Int("id", 1, 255, sm.temperatureId));
                // When a temperature object is given, drift defaults to 0 instead of keeping the
                // current value.
                sm.temperatureDrift = t.Number("drift", 0, 50, 0);
                sm.temperaturePeriodS = t.Number("period_s", 1, 1e7, sm.temperaturePeriodS);
                t.Finish();
            }
            sm.shortTestMinutes = s.Number("short_test_minutes", 0.01, 1000, sm.shortTestMinutes);
            sm.extendedTestMinutes = s.Number("extended_test_minutes", 0.01, 10000, sm.extendedTestMinutes);
            sm.offlineSeconds = s.Number("offline_seconds", 0.01, 1e6, sm.offlineSeconds);
            s.Finish();
        }
        // Raw sector files replace the corresponding SMART sectors.
        if (f.Has("smart_data")) d.smart.dataSector = ReadSectorFile(f.String("smart_data", ""), f.Field("smart_data"));
        if (f.Has("smart_thresholds")) {
            d.smart.thresholdSector = ReadSectorFile(f.String("smart_thresholds", ""), f.Field("smart_thresholds"));
        }

        if (f.Has("defects")) {
            Fields x(f.Get("defects"), f.Field("defects"));
            std::vector<LbaRange> unc, idnf;
            ReadRanges(x, "unreadable", unc);
            ReadRanges(x, "idnf", idnf);
            // Unreadable and IDNF ranges become sorted single sectors for Media's binary searches.
            // Hang ranges stay as ranges, which FirstHang scans.
            d.unc = Expand(unc, x.Field("unreadable"));
            d.idnf = Expand(idnf, x.Field("idnf"));
            ReadRanges(x, "hang", d.hang);
            if (x.Has("slow")) {
                const Json& list = x.Get("slow");
                const std::string field = x.Field("slow");
                if (!list.is_array()) throw ProfileError(field, "expected a list");
                for (size_t i = 0; i < list.size(); ++i) {
                    Fields e(list[i], field + "[" + std::to_string(i) + "]");
                    SlowRange r;
                    r.lba = e.Int("lba", 0, int64_t{1} << 48, 0);
                    if (!e.Has("lba")) throw ProfileError(e.Field("lba"), "missing");
                    r.count = e.Int("count", 1, int64_t{1} << 32, 1);
                    // The extra time per range defaults to 50 ms.
                    r.extraMs = e.Number("ms", 0, 600000, 50);
                    e.Finish();
                    d.slow.push_back(r);
                }
            }
            x.Finish();
        }

        if (f.Has("timing")) {
            Fields t(f.Get("timing"), f.Field("timing"));
            DriveTiming& tm = d.timing;
            tm.rpm = t.Number("rpm", 1000, 20000, tm.rpm);
            tm.trackToTrackMs = t.Number("track_to_track_ms", 0.05, 100, tm.trackToTrackMs);
            // Bounds chain on values just read: average seek is at least track-to-track, full
            // stroke at least average, and inner speed at most outer. The fallbacks are clamped so
            // an untouched default cannot break a new bound.
            tm.averageSeekMs = t.Number("average_seek_ms", tm.trackToTrackMs, 200, std::max(tm.averageSeekMs, tm.trackToTrackMs));
            tm.fullStrokeMs = t.Number("full_stroke_ms", tm.averageSeekMs, 400, std::max(tm.fullStrokeMs, tm.averageSeekMs));
            tm.outerMBps = t.Number("outer_mb_s", 0.5, 2000, tm.outerMBps);
            tm.innerMBps = t.Number("inner_mb_s", 0.5, tm.outerMBps, std::min(tm.innerMBps, tm.outerMBps));
            tm.commandOverheadUs = t.Number("command_overhead_us", 0, 100000, tm.commandOverheadUs);
            tm.retryMs = t.Number("retry_ms", 0, 600000, tm.retryMs);
            tm.spinUpMs = t.Number("spin_up_ms", 0, 60000, tm.spinUpMs);
            tm.resetMs = t.Number("reset_ms", 0, 60000, tm.resetMs);
            tm.heads = static_cast<int>(t.Int("heads", 1, 255, tm.heads));
            tm.cacheKb = static_cast<uint32_t>(t.Int("cache_kb", 0, 1 << 20, tm.cacheKb));
            // Given in milliseconds and stored in microseconds: 2.5 becomes 2500.
            if (t.Has("exact_command_ms")) tm.exactCommandUs = t.Number("exact_command_ms", 0, 600000, 0) * 1000;
            t.Finish();
        }

        if (f.Has("image")) {
            Fields im(f.Get("image"), f.Field("image"));
            const std::string file = im.String("file", "");
            if (file.empty()) throw ProfileError(im.Field("file"), "missing");
            // The image must exist as a regular file when the profile loads. It is opened
            // read-only unless writable is true.
            d.imagePath = Resolve(file).string();
            std::error_code ec;
            if (!std::filesystem::is_regular_file(d.imagePath, ec)) {
                throw ProfileError(im.Field("file"), "no such file '" + d.imagePath + "'");
            }
            d.imageWritable = im.Bool("writable", false);
            im.Finish();
        }
    }

    PciDeviceProfile Pci(const Json& v, const std::string& field) {
        Fields f(v, field);
        PciDeviceProfile p;
        p.bus = static_cast<uint8_t>(f.Int("bus", 0, 255, 0));
        p.device = static_cast<uint8_t>(f.Int("device", 0, 31, 0));
        p.function = static_cast<uint8_t>(f.Int("function", 0, 7, 0));
        p.vendorId = static_cast<uint16_t>(f.Hex("vendor", 0xFFFF, 0));
        p.deviceId = static_cast<uint16_t>(f.Hex("device_id", 0xFFFF, 0));
        p.classWord = static_cast<uint16_t>(f.Hex("class", 0xFFFF, 0));
        p.progIf = static_cast<uint8_t>(f.Hex("prog_if", 0xFF, 0));
        p.revision = static_cast<uint8_t>(f.Hex("revision", 0xFF, 0));
        p.multiFunction = f.Bool("multifunction", false);
        // Required keys are checked after reading, so a present key is already marked used for
        // Finish.
        for (const char* key : {"vendor", "device_id", "class"}) {
            if (!f.Has(key)) throw ProfileError(f.Field(key), "missing");
        }
        if (f.Has("bars")) {
            const Json& bars = f.Get("bars");
            if (!bars.is_array() || bars.size() > 6) throw ProfileError(f.Field("bars"), "expected a list of at most 6 values");
            for (size_t i = 0; i < bars.size(); ++i) {
                // Up to six BARs, filled from index 0. Entries that are not given keep their
                // current values.
                p.bars[i] = Fields::HexValue(bars[i], f.Field("bars") + "[" + std::to_string(i) + "]", 0xFFFFFFFF);
            }
        }
        f.Finish();
        return p;
    }

    void Machine(const Json& root, MachineProfile& m) {
        // Top-level drive and slave form the first channel without explicit ports. Each entry of
        // channels adds one more channel with ports: one drive plus two entries gives three
        // channels.
        Fields f(root, "");
        m.description = f.String("description", "");
        ChannelProfile main;
        if (f.Has("drive")) main.master = DriveValue(f.Get("drive"), "drive");
        if (f.Has("slave")) main.slave = DriveValue(f.Get("slave"), "slave");
        main.powerAdaptor = f.Bool("power_adaptor", true);
        if (!main.master && main.slave) throw ProfileError("slave", "a slave needs a drive (master) on the channel");
        // The shorthand channel is added only when it has a master.
        if (main.master) m.channels.push_back(main);
        if (f.Has("channels")) {
            const Json& list = f.Get("channels");
            if (!list.is_array()) throw ProfileError("channels", "expected a list");
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string field = "channels[" + std::to_string(i) + "]";
                Fields c(list[i], field);
                ChannelProfile ch;
                // Both port keys are required before any value is read.
                if (!c.Has("base") || !c.Has("ctrl")) throw ProfileError(field, "needs base and ctrl");
                ch.base = static_cast<uint16_t>(c.Hex("base", 0xFFF0, 0));
                ch.ctrl = static_cast<uint16_t>(c.Hex("ctrl", 0xFFFF, 0));
                ch.portsGiven = true;
                ch.powerAdaptor = c.Bool("power_adaptor", true);
                if (c.Has("master")) ch.master = DriveValue(c.Get("master"), c.Field("master"));
                if (c.Has("slave")) ch.slave = DriveValue(c.Get("slave"), c.Field("slave"));
                if (!ch.master && ch.slave) throw ProfileError(c.Field("slave"), "a slave needs a master");
                c.Finish();
                m.channels.push_back(ch);
            }
        }
        // At least one channel must exist, from either form.
        if (m.channels.empty()) throw ProfileError("drive", "missing (a profile needs at least one drive)");
        if (f.Has("pci")) {
            const Json& list = f.Get("pci");
            if (!list.is_array()) throw ProfileError("pci", "expected a list");
            for (size_t i = 0; i < list.size(); ++i) m.pci.push_back(Pci(list[i], "pci[" + std::to_string(i) + "]"));
        }
        f.Finish();
    }
};

bool ParseAtDepth(const std::string& text, const std::string& path, MachineProfile& out, std::string& error,
                  int depth) {
    // The profile is built in a local and moved into out only on success, so out is untouched when
    // parsing fails.
    MachineProfile m;
    m.path = path;
    // The name is the file stem: "profiles/default.json" gives "default".
    m.name = std::filesystem::path(path).stem().string();
    try {
        const Json root = Json::parse(text);
        Loader loader;
        loader.dir = std::filesystem::path(path).parent_path();
        loader.depth = depth;
        loader.Machine(root, m);
    } catch (const Json::parse_error& e) {
        error = PrintablePath(path) + ": not valid JSON: " + e.what();
        return false;
    } catch (const std::exception& e) {
        error = PrintablePath(path) + ": " + e.what();
        return false;
    }
    out = std::move(m);
    return true;
}

// A profile lists at most a million defects: well under this.
constexpr size_t kProfileMaxBytes = size_t{64} << 20;

bool LoadProfileAtDepth(const std::string& path, MachineProfile& out, std::string& error, int depth) {
    // Built-in profile names are matched first and never read from disk.
    if (const BuiltinProfile* p = BuiltinProfileAt(path)) return ParseAtDepth(std::string(p->text), path, out, error, depth);
    std::string text;
    // A file larger than kProfileMaxBytes is refused with a reason.
    const std::string reason = ReadSavedFile(path, kProfileMaxBytes, text);
    if (!reason.empty()) {
        error = PrintablePath(path) + ": cannot read the profile: " + reason;
        return false;
    }
    return ParseAtDepth(text, path, out, error, depth);
}

}  // namespace

// Both public entry points start at depth 0, leaving the full nesting allowance for named
// profiles.
bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile& out, std::string& error) {
    return ParseAtDepth(text, path, out, error, 0);
}

bool LoadMachineProfile(const std::string& path, MachineProfile& out, std::string& error) {
    return LoadProfileAtDepth(path, out, error, 0);
}

}  // namespace kvl
