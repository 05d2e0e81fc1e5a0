// The host protected area: READ NATIVE MAX ADDRESS (F8h/27h) and SET MAX ADDRESS (F9h/37h).
// SET MAX must directly follow READ NATIVE MAX, may not exceed the native size and works
// once per power cycle; count bit 0 makes it survive a power cycle.
#include <algorithm>

#include "sim/ata_device.h"
#include "sim/command_table.h"

namespace kvl {

namespace {

void ReadNativeMax(AtaDevice& d, bool ext) {
    const int64_t last = d.hpa.native - 1;
    d.SetLbaRegisters(ext ? last : std::min<int64_t>(last, 0x0FFFFFFF), ext);
    d.Complete(d.WorkStart());
}

void ReadNativeMax28(AtaDevice& d) { ReadNativeMax(d, false); }
void ReadNativeMax48(AtaDevice& d) { ReadNativeMax(d, true); }

void SetMax(AtaDevice& d, bool ext) {
    const uint8_t previous = d.PreviousCommand();
    if (d.r.features != 0) return d.Abort();  // the SET MAX password extension is not there
    if (previous != 0xF8 && previous != 0x27) return d.Abort();
    const int64_t last = d.CommandLba(ext);
    if (last < 0 || last + 1 > d.hpa.native || d.hpa.setThisPowerCycle) {
        return d.Fail(d.WorkStart(), ata::kIdnf);
    }
    d.hpa.max = last + 1;
    if (d.r.count & 0x01) d.hpa.permanent = d.hpa.max;
    d.hpa.setThisPowerCycle = true;
    d.Complete(d.WorkStart() + d.mech.Delay(5000));
}

void SetMax28(AtaDevice& d) { SetMax(d, false); }
void SetMax48(AtaDevice& d) { SetMax(d, true); }

}  // namespace

void RegisterMaxAddressCommands(CommandTable& t) {
    t[0xF8] = {"READ NATIVE MAX ADDRESS", cmd::kHpa, ReadNativeMax28, nullptr};
    t[0x27] = {"READ NATIVE MAX ADDRESS EXT", cmd::kHpa | cmd::kLba48, ReadNativeMax48, nullptr};
    t[0xF9] = {"SET MAX ADDRESS", cmd::kHpa | cmd::kMedia, SetMax28, nullptr};
    t[0x37] = {"SET MAX ADDRESS EXT", cmd::kHpa | cmd::kMedia | cmd::kLba48, SetMax48, nullptr};
}

}  // namespace kvl
