/*
 * Reads the drive's native size and sets a new maximum address, checking the requested size
 * against the native size and the channel's addressing form both before the user is asked and
 * again right after a fresh READ NATIVE MAX. The slider and the L1 text are both taken from the
 * passport state's HpaValue. After SET MAX succeeds, the passport is reread and any running scan
 * or seek test is moved to the new end or ended.
 */
#include "service/hpa.h"

#include "ata/task_file.h"
#include "base/decimal_size.h"
#include "base/parse_sector_count.h"
#include "channel/channel_owner.h"

namespace kvl {

namespace {

constexpr uint8_t kReadNativeMax = 0xF8, kSetMax = 0xF9, kIdnf = 0x10;
// The largest sector count a 28-bit channel can set; sizes above it are clamped to this value.
constexpr int64_t kMax28BitSize = 0x0FFFFFFF;
constexpr int kTrackEnd = 400;

void Log(PassportContext& c, const std::string& text, bool replace, int kind) {
    // A context without a log is allowed; the line is then dropped.
    if (c.ata.log) c.ata.log->AddLogLine(text, replace, kind);
}

struct Bracket {
    // Must stay declared before `command`: members are built in declaration order, and `command`
    // may bind to it.
    ChannelOwner alone;
    DriveCommand command;
    explicit Bracket(PassportContext& c) : command(c.channel ? *c.channel : alone) {}
    explicit operator bool() const { return static_cast<bool>(command); }
};

// The slider and L1 showing HpaValue.
void ShowValue(PassportContext& c, int position) {
    c.st.hpa.trackPosition = position;
    c.st.hpa.l1 = HpaSizeText(c.st.passport.HpaValue, c.opt.HpaMb);
    if (c.view) c.view->ShowHpa(c.st.hpa);
}

// READ NATIVE MAX ADDRESS with the waits and checks SET MAX needs after it; false on any
// time-out or error. `native` is the drive's native size in sectors.
bool ReadNativeMaxBeforeSet(AtaContext& a, int64_t& native) {
    if (!IssueLba(a, kReadNativeMax, 0, 0)) return false;
    if (WaitNotBusy(a) < 0 || ReadErrorIfAny(a) != 0 || WaitNotBusy(a) < 0) return false;
    // The register holds the last addressable LBA, so the size is one more: last LBA 999 gives
    // 1000 sectors.
    native = static_cast<int64_t>(ReadTaskFileLba(a) + 1);
    return WaitNotBusy(a) >= 0 && ReadErrorIfAny(a) == 0 && WaitNotBusy(a) >= 0;
}

// Why SET MAX to `size` sectors may not be sent: a size beyond the drive's native size (when
// known), or a last LBA the channel's form cannot carry. Empty when it may.
std::string SetMaxRefusal(const AtaContext& a, int64_t native, bool permanent, int64_t size) {
    // A native size of 0 or less means it is unknown, so only the form check below applies.
    if (native > 0 && size > native) {
        return "HPA size " + std::to_string(size) + " is beyond the drive's native size, " + std::to_string(native) +
               " LBAs: not sent";
    }
    // SET MAX carries the last LBA, size - 1, and a count of 1 for a permanent setting, exactly as
    // HpaBtnClick later issues it.
    const std::string form = LbaRefusalLine(a, kSetMax, permanent ? 1 : 0, size - 1);
    return form.empty() ? form : "HPA: " + form;
}

// A running test whose position lies at or past the new end is ended, not retargeted.
void FollowNewEnd(RunningTests& t, int64_t lastLba) {
    if (const auto pos = t.ScanPosition()) {
        // A scan at LBA 5000 is ended for a new last LBA of 4000 or 5000; with 6000 its end moves
        // to 6000.
        if (lastLba <= *pos) t.EndScan();
        else t.SetScanEnd(lastLba);
    }
    if (const auto start = t.SeekStart()) {
        if (lastLba <= *start) t.EndSeek();
        else t.SetSeekEnd(lastLba);
    }
}

}  // namespace

std::string HpaSizeText(int64_t sectors, bool mb) {
    // 2048 sectors of 512 bytes make one Mb; the division truncates, so 3000 sectors show as "1
    // Mb".
    return mb ? std::to_string(sectors / 2048) + " Mb" : std::to_string(sectors);
}

bool NHPABtnClick(PassportContext& c) {
    AtaContext& a = c.ata;
    Bracket b(c);
    if (!b || !WaitReady(a)) return false;
    Log(c, "Get native size...", true, kLogStep);
    ClearBreakRequest(a);
    if (!IssueLba(a, kReadNativeMax, 0, 0) || WaitNotBusy(a) < 0 || ReadErrorIfAny(a) != 0) {
        Log(c, "Get native size... command aborted", true, kLogError);
        return false;
    }
    const auto n = static_cast<int64_t>(ReadTaskFileLba(a) + 1);
    DrivePassport& p = c.st.passport;
    p.NativeMaxLba = n;
    Log(c, "Get native size...OK, " + std::to_string(n) + " LBAs (" + std::to_string(n / 2048) + " Mb)", true, kLogOk);
    // Sets the HPA value to the native size and puts the slider at its end position, which
    // HpaTrackChange also maps to the native size.
    p.HpaValue = n;
    ShowValue(c, kTrackEnd);
    return true;
}

std::string HpaQuestion(int64_t size, int64_t nativeSize, bool permanent) {
    std::string q = std::string("Set the maximum address ") +
                    (permanent ? "permanently" : "until the drive is powered off") + "?\nNew size: " +
                    std::to_string(size) + " LBAs, " + DecimalSizeWithBinary(BytesOfSectors(size)) + " (" +
                    std::to_string(size / 2048) + " Mb).\n";
    if (nativeSize <= 0) return q + "The sectors from LBA " + std::to_string(size) + " on will be hidden.";
    if (size >= nativeSize) return q + "No sector will be hidden.";
    // For example, size 1000 and native 1500 hide LBA 1000..1499, that is 500 LBAs.
    const int64_t hidden = nativeSize - size;
    return q + "LBA " + std::to_string(size) + ".." + std::to_string(nativeSize - 1) + " will be hidden (" +
           std::to_string(hidden) + " LBAs, " + DecimalSize(BytesOfSectors(hidden)) + ").";
}

HpaOutcome HpaBtnClick(HpaContext& c, const std::string& l1) {
    PassportContext& pc = c.pc;
    AtaContext& a = pc.ata;
    // Checked before claiming the channel, so a refused drive never waits for it.
    if (!a.writeRefusal.empty()) {
        Log(pc, a.writeRefusal, false, kLogError);
        return HpaOutcome::NotSent;
    }
    Bracket b(pc);
    if (!b || !WaitReady(a)) return HpaOutcome::NotSent;

    const bool permanent = !c.Temp;
    // A size that does not fit 64 bits or is below one sector would wrap into another address.
    const std::optional<int64_t> parsed = ParseSectorCount(l1, pc.st.passport.MaxLba);
    if (!parsed || *parsed < 1) {
        Log(pc, "Wrong HPA size \"" + l1 + "\", nothing sent", false, kLogError);
        return HpaOutcome::NotSent;
    }
    int64_t size = *parsed;
    pc.st.hpa.l1 = std::to_string(size);
    if (pc.view) pc.view->ShowHpa(pc.st.hpa);
    // On a 28-bit channel a request of 0x10000000 sectors is sent as 0x0FFFFFFF, and the question
    // shows that clamped size.
    const int64_t sent = a.ch.Lba48 ? size : std::min(size, kMax28BitSize);
    // The first check uses the native size already in the passport, which may be unknown (0); the
    // check at 398 repeats it with a freshly read native size.
    if (const std::string why = SetMaxRefusal(a, pc.st.passport.NativeMaxLba, permanent, sent); !why.empty()) {
        Log(pc, why, false, kLogError);
        return HpaOutcome::NotSent;
    }
    const std::string question = HpaQuestion(sent, pc.st.passport.NativeMaxLba, permanent);
    // With no host there is no one to answer, so the result is Cancelled.
    const bool yes = c.host && (permanent ? c.host->Confirm(question) : c.host->ConfirmTemporary(question));
    if (!yes) return HpaOutcome::Cancelled;

    // The log shows the requested size; the command uses the possibly clamped value assigned on
    // the next line.
    Log(pc, "Set HPA Command, Max LBA=" + std::to_string(size) + " (" + std::to_string(size / 2048) + " Mb), " +
                (permanent ? "permanent" : "temporarily"),
        true, kLogStep);
    size = sent;

    const auto report = [&] {
        Log(pc, "HPA Error! " + ErrorText(ReadErrorIfAny(a)) + ", (Press 'PASSPORT' key and try again)", false,
            kLogError);
        return HpaOutcome::Refused;
    };
    // SET MAX must follow READ NATIVE MAX directly.
    int64_t native = 0;
    if (!ReadNativeMaxBeforeSet(a, native)) return report();
    if (const std::string why = SetMaxRefusal(a, native, permanent, size); !why.empty()) {
        Log(pc, why, false, kLogError);
        return HpaOutcome::NotSent;
    }
    if (!IssueLba(a, kSetMax, permanent ? 1 : 0, size - 1)) return HpaOutcome::NotSent;
    if (WaitNotBusy(a) < 0) return report();
    const uint8_t error = ReadErrorIfAny(a);
    // IDNF gets its own line because the drive rejected the address itself, not the command in
    // general.
    if (error == kIdnf) {
        Log(pc, "HPA error! Wrong LBA parameters or need power-restart!", false, kLogError);
        return HpaOutcome::Refused;
    }
    if (error != 0) return report();
    // The passport is reread only if the drive goes idle again, but the result is Set either way.
    if (WaitNotBusy(a) >= 0) GetPassport(pc, false, true);
    if (c.tests) FollowNewEnd(*c.tests, size - 1);
    return HpaOutcome::Set;
}

void HpaTrackChange(PassportContext& c, int position) {
    DrivePassport& p = c.st.passport;
    // Any position other than the end gives a multiple of the step: step 1000 at position 3 gives
    // 3000 sectors.
    p.HpaValue = position == kTrackEnd ? p.NativeMaxLba : p.HpaStep * position;
    ShowValue(c, position);
}

}  // namespace kvl
