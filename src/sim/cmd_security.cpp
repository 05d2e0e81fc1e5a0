// The security feature set (F1h-F6h): passwords, lock state, the attempt counter and the
// erase. Every data command carries the password block: word 0 bit 0 master/user, bit 8
// the level, words 1-16 the password.
#include <algorithm>
#include <cstring>

#include "sim/ata_device.h"
#include "sim/command_table.h"
#include "sim/smart_sectors.h"

namespace kvl {

namespace {

struct PasswordBlock {
    bool master = false;
    bool levelMax = false;
    bool enhanced = false;
    std::array<uint8_t, 32> password{};
};

PasswordBlock Parse(AtaDevice& d) {
    PasswordBlock b;
    const uint16_t control = d.Words()[0];
    b.master = (control & 0x0001) != 0;
    b.enhanced = (control & 0x0002) != 0;
    b.levelMax = (control & 0x0100) != 0;
    std::memcpy(b.password.data(), d.Bytes() + 2, 32);
    return b;
}

// The user password always counts; the master one only at the high level unless the
// command is an erase.
bool Matches(const AtaDevice& d, const PasswordBlock& b, bool masterAlways) {
    if (!b.master) return d.sec.enabled && b.password == d.sec.user;
    if (d.sec.levelMax && !masterAlways) return false;
    return b.password == d.sec.master;
}

uint64_t Quick(const AtaDevice& d) { return d.Now() + d.mech.Delay(2000); }

void SetPassword(AtaDevice& d) {
    if (d.sec.frozen || d.sec.locked) return d.Abort();
    d.DataOut(d.WorkStart(), 256);
}

void SetPasswordBlock(AtaDevice& d) {
    const PasswordBlock b = Parse(d);
    if (b.master) {
        d.sec.master = b.password;
    } else {
        d.sec.user = b.password;
        d.sec.enabled = true;
        d.sec.levelMax = b.levelMax;
    }
    d.Complete(Quick(d));
}

void Unlock(AtaDevice& d) {
    if (d.sec.frozen || d.sec.expired || !d.sec.enabled) return d.Abort();
    d.DataOut(d.WorkStart(), 256);
}

void UnlockBlock(AtaDevice& d) {
    if (Matches(d, Parse(d), false)) {
        d.sec.locked = false;
        return d.Complete(Quick(d));
    }
    // Five wrong passwords and the drive refuses until it is powered off.
    if (--d.sec.attemptsLeft <= 0) {
        d.sec.attemptsLeft = 0;
        d.sec.expired = true;
    }
    d.Fail(Quick(d), ata::kAbrt);
}

void ErasePrepare(AtaDevice& d) {
    if (d.sec.frozen) return d.Abort();
    d.Complete(d.WorkStart());
    d.sec.erasePrepared = true;
}

void EraseUnit(AtaDevice& d) {
    if (d.sec.frozen || d.sec.expired || !d.sec.erasePrepared) return d.Abort();
    d.sec.erasePrepared = false;
    d.DataOut(d.WorkStart(), 256);
}

void EraseUnitBlock(AtaDevice& d) {
    const PasswordBlock b = Parse(d);
    if (!Matches(d, b, true)) return d.Fail(Quick(d), ata::kAbrt);
    // Every sector is overwritten: the data is gone and the pending sectors are remapped.
    d.media.EraseAll();
    while (d.media.PendingCount() > 0) {
        d.media.Reallocate(d.media.FirstUnreadable(0, INT64_MAX));
        ReallocateAttributes(d);
    }
    d.sec.enabled = false;
    d.sec.locked = false;
    d.sec.levelMax = false;
    d.sec.user = {};
    const DriveSecurity& p = d.profile.security;
    const uint16_t units = std::max<uint16_t>(1, p.eraseUnits);
    d.mech.ForgetStream();
    d.Complete(d.Now() + d.mech.Delay(units * 2 * 60e6));
}

void FreezeLock(AtaDevice& d) {
    if (d.sec.locked) return d.Abort();
    d.sec.frozen = true;
    d.Complete(d.WorkStart());
}

void DisablePassword(AtaDevice& d) {
    if (d.sec.frozen || d.sec.locked || !d.sec.enabled) return d.Abort();
    d.DataOut(d.WorkStart(), 256);
}

void DisablePasswordBlock(AtaDevice& d) {
    if (!Matches(d, Parse(d), false)) return d.Fail(Quick(d), ata::kAbrt);
    d.sec.enabled = false;
    d.sec.levelMax = false;
    d.sec.user = {};
    d.Complete(Quick(d));
}

}  // namespace

void RegisterSecurityCommands(CommandTable& t) {
    t[0xF1] = {"SECURITY SET PASSWORD", cmd::kSecurity, SetPassword, SetPasswordBlock};
    t[0xF2] = {"SECURITY UNLOCK", cmd::kSecurity, Unlock, UnlockBlock};
    t[0xF3] = {"SECURITY ERASE PREPARE", cmd::kSecurity, ErasePrepare, nullptr};
    t[0xF4] = {"SECURITY ERASE UNIT", cmd::kSecurity, EraseUnit, EraseUnitBlock};
    t[0xF5] = {"SECURITY FREEZE LOCK", cmd::kSecurity, FreezeLock, nullptr};
    t[0xF6] = {"SECURITY DISABLE PASSWORD", cmd::kSecurity, DisablePassword, DisablePasswordBlock};
}

}  // namespace kvl
