/*
 * Handles the ATA security commands for the password box. Each public handler clears Break, stops
 * on a write refusal, holds one drive command through Bracket, and clears SectorBuf through
 * SectorBufWipe when it returns. Commands that carry a password go through SendWithPassword: it
 * issues the opcode, waits for DRQ, has BuildPasswordBlock fill SectorBuf, then writes the buffer
 * out. The password is either the typed UTF-8 text narrowed to Latin-1 bytes or the first 32 bytes
 * of a file named after the "file: " prefix. PwdEraseBtnClick chains two locks and the erase, then
 * puts the box's text, type and level back.
 */
#include "service/security.h"

#include <array>
#include <cstring>

#include "ata/task_file.h"
#include "base/sector_file.h"
#include "channel/channel_owner.h"

namespace kvl {

namespace {

// The SECURITY command opcodes from the ATA command set: SET PASSWORD, UNLOCK, ERASE PREPARE,
// ERASE UNIT and DISABLE PASSWORD.
constexpr uint8_t kSetPassword = 0xF1, kUnlock = 0xF2, kErasePrepare = 0xF3, kEraseUnit = 0xF4,
                  kDisablePassword = 0xF6;

// Without a log the line is dropped.
void Log(SecurityContext& c, const std::string& text, bool replace, int kind) {
    if (c.ata().log) c.ata().log->AddLogLine(text, replace, kind);
}

void Show(SecurityContext& c) {
    if (c.host) c.host->ShowSecurityControls(c.st);
}

const DrivePassport& Drive(const SecurityContext& c) { return c.pc.st.passport; }

// The sector buffer carried a password: nothing may find it there once a handler ends (a later
// remap writes SectorBuf to the disk).
struct SectorBufWipe {
    AtaContext& a;
    ~SectorBufWipe() { ClearSectorBuf(a); }
};

// One drive command of the UI thread for the whole handler, the workers parked.
struct Bracket {
    ChannelOwner alone;
    DriveCommand command;
    // With no shared channel the command is taken on a local owner; the object tests false when
    // the command could not be taken.
    explicit Bracket(SecurityContext& c) : command(c.pc.channel ? *c.pc.channel : alone) {}
    explicit operator bool() const { return static_cast<bool>(command); }
};

// Every security command changes the drive: refused on a drive nothing may be written to.
bool WriteRefused(SecurityContext& c) {
    // An empty reason means writes are allowed; otherwise the reason text itself is what gets
    // logged.
    if (c.ata().writeRefusal.empty()) return false;
    Log(c, c.ata().writeRefusal, false, kLogError);
    return true;
}

// Example: Master gives ". Type: MASTER" whatever the level; User with LevelMax gives ". Type:
// USER, level: MAXIMUM".
std::string TypeText(const SecurityControls& st) {
    if (st.Master) return ". Type: MASTER";
    return std::string(". Type: USER, level: ") + (st.LevelMax ? "MAXIMUM" : "HIGH");
}

bool IsFileReference(std::string_view text) { return text.substr(0, kPasswordFilePrefix.size()) == kPasswordFilePrefix; }

// How a command with a password block ended.
enum class Sent : uint8_t { Done, CommandRefused, WaitFailed, NotBuilt, WriteFailed };

// The command, the waits for its data phase, the block and its transfer.
Sent SendWithPassword(SecurityContext& c, uint8_t opcode) {
    // The block is built only after the command is accepted and DRQ is up, so NotBuilt leaves the
    // drive waiting for data; callers answer that with NotSent.
    AtaContext& a = c.ata();
    if (!NonDataCommand(a, AtaCommand::Security(opcode)).Ok()) return Sent::CommandRefused;
    if (WaitNotBusy(a) < 0 || !WaitDrq(a)) return Sent::WaitFailed;
    if (!BuildPasswordBlock(c)) return Sent::NotBuilt;
    return WriteSectorData(a) ? Sent::Done : Sent::WriteFailed;
}

// A block that could not be built after the command was issued: the drive still waits for it.
void NotSent(SecurityContext& c, bool logFirst) {
    // logFirst only decides whether the line comes before or after the soft reset and the passport
    // re-read.
    if (logFirst) Log(c, "Password not send!", false, kLogError);
    SoftReset(c.ata());
    GetPassport(c.pc, false, true);
    if (!logFirst) Log(c, "Password not send!", false, kLogError);
}

bool LockSteps(SecurityContext& c) {
    // A fresh passport makes the FROZEN test on a refused command reflect the drive's current
    // state.
    if (!GetPassport(c.pc, false, true)) return false;
    switch (SendWithPassword(c, kSetPassword)) {
        case Sent::CommandRefused:
            Log(c, Drive(c).SecurityFrozen ? "Pwd error: drive FROZEN!" : "Pwd error", false, kLogError);
            return false;
        case Sent::WaitFailed: return false;
        case Sent::NotBuilt: NotSent(c, false); return false;
        case Sent::WriteFailed: Log(c, "Error after PWD", false, kLogError); return false;
        case Sent::Done: break;
    }
    Log(c, "Security operation complete", false, kLogOk);
    // Re-read so the passport shows the security state the new password produced.
    GetPassport(c.pc, false, true);
    return true;
}

// A typed password is typed again before it is set: a slip would lock the drive with a password
// its owner does not know. A password file is its own confirmation.
bool PasswordConfirmed(SecurityContext& c) {
    if (IsFileReference(c.st.PwdEdit)) return true;
    std::string again;
    const bool typed = c.host && c.host->TypePasswordAgain(again);
    const bool same = typed && again == c.st.PwdEdit;
    // The retyped copy is zeroed before it goes out of scope, whether or not it matched.
    std::fill(again.begin(), again.end(), '\0');
    if (!typed) Log(c, "Password not typed again, nothing sent", false, kLogError);
    else if (!same) Log(c, "The two passwords typed differ, nothing sent", false, kLogError);
    return same;
}

// After a password the drive refused: the tries it has left, as far as it tells them. IDENTIFY
// has no count, only the bit that says none are left until the drive is powered off.
void TellTriesLeft(SecurityContext& c) {
    // Nothing is logged when the passport cannot be read or security is no longer enabled.
    if (!GetPassport(c.pc, false, true) || !Drive(c).SecurityEnabled) return;
    Log(c, Drive(c).SecurityCountExpired ? "Tries left: none until the drive is powered off and on again"
                                         : "Tries left: some (the drive tells only when none are left)",
        false, kLogError);
}

void DispwdError(SecurityContext& c) {
    const DrivePassport& p = Drive(c);
    // An expired count is reported before frozen when both bits are set.
    const char* text = p.SecurityCountExpired ? "Error after DISPWD: attempts EXPIRED"
                       : p.SecurityFrozen     ? "Error after DISPWD: drive FROZEN"
                                              : "Error after DISPWD";
    Log(c, text, false, kLogError);
}

// SECURITY DISABLE PASSWORD with the box's password; false after any failure (logged).
bool DisableSteps(SecurityContext& c) {
    Log(c, "Disable Password", false, kLogStep);
    switch (SendWithPassword(c, kDisablePassword)) {
        case Sent::Done: break;
        case Sent::NotBuilt: NotSent(c, false); return false;
        case Sent::WaitFailed: DispwdError(c); return false;
        // A refused command or a failed write may mean a wrong password, so the tries left are
        // reported as well.
        default: DispwdError(c); TellTriesLeft(c); return false;
    }
    Log(c, "PWD removing complete", false, kLogOk);
    GetPassport(c.pc, false, true);
    return true;
}

}  // namespace

PasswordProblem ReadPasswordFile(const std::filesystem::path& path, std::array<uint8_t, kPasswordBytes>& bytes,
                                 std::string* reason) {
    std::string content;
    // An empty reason means the read succeeded; a reason beginning "larger than" is classed as a
    // wrong length, any other as a file error.
    std::string why = ReadSavedFile(path, kPasswordFileMax, content);
    PasswordProblem problem = PasswordProblem::None;
    if (!why.empty()) {
        problem = why.rfind("larger than", 0) == 0 ? PasswordProblem::FileWrongLength : PasswordProblem::FileError;
    } else if (content.size() < bytes.size()) {
        why = std::to_string(content.size()) + " bytes, shorter than a password of " + std::to_string(kPasswordBytes);
        problem = PasswordProblem::FileWrongLength;
    } else {
        std::memcpy(bytes.data(), content.data(), bytes.size());
    }
    // The file content is zeroed whatever the outcome.
    std::fill(content.begin(), content.end(), '\0');
    if (reason) *reason = why.empty() ? std::string() : SavedFileMessage(path, why);
    return problem;
}

PasswordProblem EncodePassword(std::string_view utf8, std::string& bytes) {
    bytes.clear();
    // One-byte ASCII and valid two-byte sequences are decoded; any other lead byte, a stray
    // continuation byte or a cut-off sequence fails. Example: "é" is C3 A9, giving (0x03 << 6) |
    // 0x29 = 0xE9, one byte. C0 80 decodes to 0 and is refused as overlong.
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size() && (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
            if (cp < 0x80) return PasswordProblem::NotOneByte;  // an overlong form is not UTF-8
            i += 2;
        } else {
            return PasswordProblem::NotOneByte;  // three bytes and more encode U+0800 on
        }
        if (cp > 0xFF) return PasswordProblem::NotOneByte;
        bytes.push_back(static_cast<char>(cp));
    }
    // The limit is on encoded bytes and is checked after the whole text: 33 ASCII characters fail,
    // 32 characters of "é" pass.
    if (bytes.size() > kPasswordBytes) return PasswordProblem::TooLong;
    return PasswordProblem::None;
}

std::string MaskedPassword(std::string_view utf8) {
    size_t chars = 0;
    // Counts bytes that are not UTF-8 continuation bytes, one star per character. Example: "é1" is
    // three bytes and gives "**".
    for (char ch : utf8) chars += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    return std::string(chars, '*');
}

bool BuildPasswordBlock(SecurityContext& c) {
    AtaContext& a = c.ata();
    SecurityControls& st = c.st;
    ClearSectorBuf(a);
    // Example: Master with LevelMax gives 1 + 256 = 0x0101.
    a.ch.SectorBuf[0] = static_cast<uint16_t>((st.Master ? 1 : 0) + 256 * (st.LevelMax ? 1 : 0));
    // The password starts at byte 2 (word 1); 32 bytes fill words 1-16, and ClearSectorBuf has
    // already zeroed the rest and any unused padding.
    auto* bytes = reinterpret_cast<uint8_t*>(a.ch.SectorBuf) + 2;
    const std::string type = TypeText(st);

    if (IsFileReference(st.PwdEdit)) {
        std::filesystem::path path(st.PwdEdit.substr(kPasswordFilePrefix.size()));
        // A bare or relative name is taken from the folder of the last chosen file.
        if (path.is_relative() && !st.PasswordFolder.empty()) path = st.PasswordFolder / path;
        std::array<uint8_t, kPasswordBytes> file{};
        std::string reason;
        const PasswordProblem problem = ReadPasswordFile(path, file, &reason);
        if (problem != PasswordProblem::None) {
            Log(c, problem == PasswordProblem::FileError ? "File error!" : "File has incorrect length!", false, kLogError);
            Log(c, reason, false, kLogError);
            return false;
        }
        std::memcpy(bytes, file.data(), file.size());
        // The local copy is zeroed once it is in SectorBuf.
        file.fill(0);
        // The box shows the name alone; the folder is kept, so that the command that follows
        // (Unlock's DISABLE PASSWORD) reads the same file.
        st.PasswordFolder = path.parent_path();
        st.PwdEdit = std::string(kPasswordFilePrefix) + path.filename().string();
        Show(c);
        Log(c, "Send password from file: " + PrintablePath(path) + type, true, kLogStep);
        return true;
    }

    std::string encoded;
    switch (EncodePassword(st.PwdEdit, encoded)) {
        case PasswordProblem::TooLong: Log(c, "Password is longer than 32 bytes!", false, kLogError); return false;
        case PasswordProblem::NotOneByte:
            Log(c, "Password has a character that is not one byte in Latin-1!", false, kLogError);
            return false;
        default: break;
    }
    // encoded is at most 32 bytes here, so the copy stays inside words 1-16.
    std::memcpy(bytes, encoded.data(), encoded.size());
    std::fill(encoded.begin(), encoded.end(), '\0');
    Log(c, "Send password: \"" + MaskedPassword(st.PwdEdit) + "\"" + type, true, kLogStep);
    return true;
}

void PwdTypeGrpClick(SecurityContext& c, bool master) {
    // Show lets the window enable or disable the level group for the new type; a level change
    // alone does not call it.
    c.st.Master = master;
    Show(c);
}

void PwdLevGrpClick(SecurityContext& c, bool levelMax) { c.st.LevelMax = levelMax; }

void PwdEditChange(SecurityContext& c, std::string text) { c.st.PwdEdit = std::move(text); }

std::string LockQuestion(const SecurityControls& st) {
    return std::string("Set the ") + (st.Master ? "MASTER" : "USER") + " password, security level " +
           (st.LevelMax ? "MAXIMUM" : "HIGH") + "?";
}

bool LockAction(SecurityContext& c) {
    // The refusal is checked before Bracket, so a refused drive never has its command taken.
    ClearBreakRequest(c.ata());
    if (WriteRefused(c)) return false;
    Bracket b(c);
    if (!b) return false;
    // Declared after Bracket, so it is destroyed first and SectorBuf is cleared while the drive
    // command is still held.
    SectorBufWipe wipe{c.ata()};
    return LockSteps(c);
}

std::string EraseButtonQuestion(const SecurityControls& st) {
    return "Security erase! User data will be lost!\nFirst the drive's master and user passwords are set to the "
           "Erase button's password: " + st.ErasePasswordKept + ".\nAn erase cut short (power lost, the drive "
           "reset) leaves the drive locked with that password.";
}

bool LockBtnClick(SecurityContext& c) {
    // Both questions are asked before LockAction takes the drive command.
    if (!c.host || !c.host->Confirm(LockQuestion(c.st))) return false;
    if (!PasswordConfirmed(c)) return false;
    return LockAction(c);
}

bool UnlockBtnClick(SecurityContext& c) {
    AtaContext& a = c.ata();
    ClearBreakRequest(a);
    if (WriteRefused(c)) return false;
    Bracket b(c);
    if (!b) return false;
    SectorBufWipe wipe{a};
    if (!GetPassport(c.pc, false, true)) return false;

    // With the drive at the maximum level and the Master type chosen, only the erase is offered;
    // declining returns false with nothing sent.
    if (Drive(c).SecurityLevelMax && c.st.Master) {
        if (c.host && c.host->Confirm("Security level = MAXIMUM\nNeed security erase. User data will be lost!")) {
            // The erase runs under this handler's Bracket and wipe.
            return SecurityErase(c) == EraseOutcome::Started;
        }
        return false;
    }

    Log(c, "Unlocking HDD", false, kLogStep);
    switch (SendWithPassword(c, kUnlock)) {
        case Sent::Done: break;
        case Sent::NotBuilt: NotSent(c, false); return false;
        case Sent::WaitFailed: DispwdError(c); return false;
        default: DispwdError(c); TellTriesLeft(c); return false;
    }
    Log(c, "Unlock complete", false, kLogOk);
    // The same box text builds the DISABLE PASSWORD block; for a file, the folder kept by
    // BuildPasswordBlock makes it read the same file.
    return DisableSteps(c);
}

bool DisableAction(SecurityContext& c) {
    ClearBreakRequest(c.ata());
    if (WriteRefused(c)) return false;
    Bracket b(c);
    if (!b) return false;
    SectorBufWipe wipe{c.ata()};
    // DisableSteps runs only when the passport was read.
    return GetPassport(c.pc, false, true) && DisableSteps(c);
}

std::string EraseTimeText(int eraseMinutes) {
    // Example: 0 gives ", unknown time"; 90 gives ", ~90 min.".
    if (eraseMinutes == 0) return ", unknown time";
    return ", ~" + std::to_string(eraseMinutes) + " min.";
}

EraseOutcome SecurityErase(SecurityContext& c) {
    AtaContext& a = c.ata();
    // Both refusals before the erase commands leave the drive untouched.
    if (!c.st.Master) {
        Log(c, "Need MASTER password!", false, kLogError);
        return EraseOutcome::Refused;
    }
    if (!ReadPassport(c.pc, false).Ok()) return EraseOutcome::Refused;
    if (!Drive(c).SecurityLevelMax) {
        Log(c, "Need MAX security level of HDD!", false, kLogError);
        return EraseOutcome::Refused;
    }

    Log(c, "HDD Erase Prepare", false, kLogStep);
    // Each step runs only if the one before succeeded; any failure skips the block and falls
    // through to the error line.
    const bool issued = NonDataCommand(a, AtaCommand::Security(kErasePrepare)).Ok() &&
                        NonDataCommand(a, AtaCommand::Security(kEraseUnit)).Ok() && WaitNotBusy(a) >= 0 && WaitDrq(a);
    if (issued) {
        if (!BuildPasswordBlock(c)) {
            NotSent(c, true);
            return EraseOutcome::Failed;
        }
        // The drive stays busy for the whole erase: the block goes out without a wait for it.
        a.io->OutString16(static_cast<uint16_t>(a.ch.BasePort + reg::kData), a.ch.SectorBuf, 256);
        ClearSectorBuf(a);
        // After 3 s the drive must still be busy with no error for the erase to count as running.
        a.clock->SleepMs(3000);
    }
    // The error register is also read when the commands were not issued, so that the error line
    // can include its text.
    const uint8_t error = ReadErrorIfAny(a);
    if (issued && error == 0 && IsBusy(a)) {
        Log(c, "Starting security ERASE" + EraseTimeText(Drive(c).EraseMinutes), false, kLogStep);
        return EraseOutcome::Started;
    }
    Log(c, "Error after DISPWD," + ErrorText(error), false, kLogError);
    return EraseOutcome::Failed;
}

bool SecurityEraseAction(SecurityContext& c) {
    ClearBreakRequest(c.ata());
    if (WriteRefused(c)) return false;
    if (!c.host || !c.host->Confirm("Security erase! User data will be lost!")) return false;
    Bracket b(c);
    if (!b) return false;
    SectorBufWipe wipe{c.ata()};
    return SecurityErase(c) == EraseOutcome::Started;
}

bool PwdEraseBtnClick(SecurityContext& c) {
    AtaContext& a = c.ata();
    ClearBreakRequest(a);
    if (WriteRefused(c)) return false;
    if (!c.host || !c.host->Confirm(EraseButtonQuestion(c.st))) return false;
    Bracket b(c);
    if (!b) return false;
    SectorBufWipe wipe{a};

    // restore puts back only the box text, the type and the level, and shows them.
    const SecurityControls saved = c.st;
    const auto restore = [&] {
        c.st.PwdEdit = saved.PwdEdit;
        c.st.Master = saved.Master;
        c.st.LevelMax = saved.LevelMax;
        Show(c);
    };
    // First pass: the master password becomes the erase password, at the level the box had.
    c.st.PwdEdit = c.st.ErasePassword;
    c.st.Master = true;
    Show(c);
    // The window processes its events so the changed controls appear before the drive work starts.
    a.ProcessEvents();
    // A failed Lock ends the sequence: the drive keeps what it had.
    if (!LockSteps(c)) return restore(), false;
    a.clock->SleepMs(1000);

    // Second pass: the user password at the maximum level.
    c.st.Master = false;
    c.st.LevelMax = true;
    Show(c);
    if (!LockSteps(c)) return restore(), false;
    a.clock->SleepMs(1000);

    c.st.Master = true;
    Show(c);
    // The erase uses the master password that was just set.
    const EraseOutcome erase = SecurityErase(c);
    // A drive that finished the erase within the wait has no password left to take off.
    if (erase != EraseOutcome::Started && (!GetPassport(c.pc, false, true) || Drive(c).SecurityEnabled)) {
        // The user password just set is one nobody typed: take it off again.
        c.st.Master = false;
        Show(c);
        if (DisableSteps(c)) {
            Log(c, "Security erase did not start; the password was removed", false, kLogError);
        } else {
            Log(c, "Security erase did not start; the password could not be removed!", false, kLogError);
        }
    }
    // Reached on every path past the second Lock, so the box never keeps the erase password.
    restore();
    return erase == EraseOutcome::Started;
}

bool ChoosePasswordFile(SecurityContext& c, const std::filesystem::path& path) {
    // An empty path means the dialog was cancelled; nothing is changed.
    if (path.empty()) return false;
    std::array<uint8_t, kPasswordBytes> bytes{};
    std::string reason;
    const PasswordProblem problem = ReadPasswordFile(path, bytes, &reason);
    // The bytes are read only to check the file and are zeroed at once; BuildPasswordBlock reads
    // the file again when it sends.
    bytes.fill(0);
    if (problem != PasswordProblem::None) {
        if (problem == PasswordProblem::FileError) Log(c, "Open file: " + path.string() + " - Error", true, kLogError);
        else Log(c, "File has incorrect length!", false, kLogError);
        Log(c, reason, false, kLogError);
        return false;
    }
    Log(c, "Open file: " + path.string(), false, kLogStep);
    c.st.PasswordFolder = path.parent_path();
    // The box shows the prefix and the bare file name; the folder is kept apart and joined again
    // when sending.
    c.st.PwdEdit = std::string(kPasswordFilePrefix) + path.filename().string();
    Show(c);
    return true;
}

}  // namespace kvl
