#pragma once
// The host protected area: the drive's native size (READ NATIVE MAX ADDRESS), a new maximum
// address (SET MAX ADDRESS, for this power cycle or for good) and the slider that walks the
// size. The size controls' state lives in the passport state (HpaControls), which the passport
// read also sets.
#include <cstdint>
#include <optional>
#include <string>

#include "identify/passport.h"

namespace kvl {

// The scan or seek test that runs (parked) while the maximum address moves. Every method has
// a do-nothing default: no test runs.
class RunningTests {
public:
    virtual ~RunningTests() = default;
    // The running scan's current LBA, the running seek test's start LBA.
    virtual std::optional<int64_t> ScanPosition() { return std::nullopt; }
    virtual std::optional<int64_t> SeekStart() { return std::nullopt; }
    // Moves the test's end LBA, or ends the test as Break All would.
    virtual void SetScanEnd(int64_t /*lastLba*/) {}
    virtual void EndScan() {}
    virtual void SetSeekEnd(int64_t /*lastLba*/) {}
    virtual void EndSeek() {}
};

class HpaHost {
public:
    virtual ~HpaHost() = default;
    // A modal Yes/No warning; true only for Yes. A permanent size always asks.
    virtual bool Confirm(const std::string& /*text*/) { return false; }
    // The question before a size for this power cycle. The window asks it as it asks for a
    // permanent one; a caller that has its answer already (the command line's --temp) says Yes.
    virtual bool ConfirmTemporary(const std::string& /*text*/) { return true; }
};

struct HpaContext {
    PassportContext& pc;
    bool Temp = false;  // HPATpChk "TEMP": the new size lasts until the drive is powered off
    HpaHost* host = nullptr;
    RunningTests* tests = nullptr;
    AtaContext& ata() const { return pc.ata; }
};

// L1 by the size display rule: sectors, or sectors / 2048 + " Mb" with "Mb" checked.
std::string HpaSizeText(int64_t sectors, bool mb);

// "RHPA". True when the drive told its native size.
bool NHPABtnClick(PassportContext& c);

enum class HpaOutcome : uint8_t { NotSent, Cancelled, Set, Refused };
// "HPA" with the text of L1.
HpaOutcome HpaBtnClick(HpaContext& c, const std::string& l1);
// The question a new size asks first: the size in LBAs and decimal units, and the sectors it
// hides up to the native size (`nativeSize` 0 or less: not known).
std::string HpaQuestion(int64_t size, int64_t nativeSize, bool permanent);

// The slider moved to `position` (0..400).
void HpaTrackChange(PassportContext& c, int position);

}  // namespace kvl
