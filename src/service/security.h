#pragma once
// ATA security: setting a password (Lock), unlocking and removing it (Unlock), the security
// erase and the Erase button that prepares a drive for it. The password box, the type and
// level groups are kept here; the window only shows them through SecurityHost.
//
// A password never leaves this module in the clear: the log masks it, the settings keep only
// the placeholder word, and the sector buffer that carried it is zeroed when a handler ends.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "identify/passport.h"

namespace kvl {

// The word the password box shows as a grey cue while it is empty.
inline constexpr std::string_view kPasswordCue = "password";
// The four-letter password the Erase button sets before erasing (a setting, this by default).
inline constexpr std::string_view kDefaultErasePassword = "kvle";
// A password box text that names a password file.
inline constexpr std::string_view kPasswordFilePrefix = "file: ";
inline constexpr size_t kPasswordBytes = 32;
// A password file gives its first 32 bytes; one larger than this is not a password file.
inline constexpr size_t kPasswordFileMax = size_t{1} << 20;

inline constexpr const char* kOpenPasswordTitle = "Open password file";
inline constexpr const char* kOpenPasswordFilter = "All files (*.*)";

struct SecurityControls {
    std::string PwdEdit;           // the box's text, UTF-8; starts empty
    bool Master = false;           // PwdTypeGrp: "Master" (item 0) or "User" (item 1)
    bool LevelMax = false;         // PwdLevGrp: "High" (item 0) or "Max" (item 1)
    std::filesystem::path PasswordFolder;  // where the last chosen password file lies
    std::string ErasePassword = std::string(kDefaultErasePassword);
    // Where the Erase button's password is kept, as its warning names it (the window: its setting).
    std::string ErasePasswordKept = "the program's built-in word \"" + std::string(kDefaultErasePassword) + "\"";
};

// The window's side: the Yes/No warnings and the controls the handlers change.
class SecurityHost {
public:
    virtual ~SecurityHost() = default;
    // A modal Yes/No warning; true only for Yes.
    virtual bool Confirm(const std::string& /*text*/) { return false; }
    // The box text, the type, the level and whether the level group is enabled.
    virtual void ShowSecurityControls(const SecurityControls&) {}
    // A new typed password asked for again before Lock sends it: false when the user gave
    // none (cancelled); `again` holds what was typed.
    virtual bool TypePasswordAgain(std::string& /*again*/) { return false; }
};

struct SecurityContext {
    PassportContext& pc;  // the drive record, the channel and its owner
    SecurityControls& st;
    SecurityHost* host = nullptr;
    AtaContext& ata() const { return pc.ata; }
};

// Why a password block could not be built (nothing is sent then).
enum class PasswordProblem : uint8_t { None, FileError, FileWrongLength, TooLong, NotOneByte };

// The first 32 bytes of a password file: a regular file of 32 bytes to kPasswordFileMax, read
// through the checked reader (a FIFO or a device is refused without waiting on it). `reason`
// (when given) gets the line naming the file and why it cannot be used.
PasswordProblem ReadPasswordFile(const std::filesystem::path& path, std::array<uint8_t, kPasswordBytes>& bytes,
                                 std::string* reason = nullptr);

// Fills SectorBuf with the block of the password in the box: word 0 the type (bit 0) and the
// level (bit 8), words 1-16 the password, the rest zero. Logs the "Send password" line with
// the password masked. False (and a line saying why) when the block cannot be built.
bool BuildPasswordBlock(SecurityContext& c);
// The text as the drive gets it: one byte a character of Latin-1. NotOneByte when a character
// has no such byte (or the text is not UTF-8), TooLong past 32 bytes.
PasswordProblem EncodePassword(std::string_view utf8, std::string& bytes);
// "Send password: " line's masked form of the box text.
std::string MaskedPassword(std::string_view utf8);

// The type group: "Master" disables the level group, "User" enables it.
void PwdTypeGrpClick(SecurityContext& c, bool master);
void PwdLevGrpClick(SecurityContext& c, bool levelMax);
void PwdEditChange(SecurityContext& c, std::string text);

// The text of the Yes/No question Lock asks before it sets a password.
std::string LockQuestion(const SecurityControls& st);
// The Erase button's question: it names where the password it sets is kept.
std::string EraseButtonQuestion(const SecurityControls& st);

// Lock: asks, has a typed password typed again (a password file is its own confirmation), then
// sets the password of the chosen type and level. True when the drive took it.
bool LockBtnClick(SecurityContext& c);
// The Lock action without the question (the Erase button runs it twice).
bool LockAction(SecurityContext& c);
// Unlock: unlocks and removes the password (or, at the maximum level with "Master", offers the
// erase). True when the password was removed (or the erase started).
bool UnlockBtnClick(SecurityContext& c);
// SECURITY DISABLE PASSWORD alone, on a drive that is not locked (the command line's
// "disable"). True when the password was removed.
bool DisableAction(SecurityContext& c);
// The Erase button: the master and the user password at the maximum level, then the erase.
// True when the erase started.
bool PwdEraseBtnClick(SecurityContext& c);

enum class EraseOutcome : uint8_t { Refused, Started, Failed };
// The erase itself (the caller holds the channel).
EraseOutcome SecurityErase(SecurityContext& c);
// The erase with the password in the box after the Erase button's warning, without the
// passwords the button sets (the command line's "erase --master"). True when it started.
bool SecurityEraseAction(SecurityContext& c);

// The password file button: `path` is what the dialog returned (empty: cancelled).
bool ChoosePasswordFile(SecurityContext& c, const std::filesystem::path& path);

// The time text of the erase's start line from IDENTIFY's erase time.
std::string EraseTimeText(int eraseMinutes);

}  // namespace kvl
