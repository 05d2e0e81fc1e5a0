/*
 * Parses the terminal command line. Leading words that start with '-' are access options, the
 * first other word is the command, and the rest are its arguments. ParseCommandLine fills a local
 * CommandLine and copies it out only on success; after the loop it checks the combinations of
 * options that are not allowed. Typed channel ports go through the hexadecimal parsers and a guard
 * against the system board and the primary channel.
 */
#include "cli/options.h"

#include "ata/channel_selection.h"

namespace kvl::cli {

namespace {

// Accepts 1 to maxDigits hexadecimal digits in either case, with no prefix or sign; for example,
// "1F0" gives 0x1F0.
bool ParseHex(const std::string& text, size_t maxDigits, uint32_t& out) {
    if (text.empty() || text.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// The window's guard on typed ports: the system disk's channel only when named, nothing on the
// system board, no register block that wraps past FFFFh. Empty when the ports may be used.
std::string ChannelRefusal(uint16_t base, uint16_t ctrl) {
    if (IsSystemBoardPort(base) || IsSystemBoardPort(ctrl)) {
        return "ports below 100h belong to the system board, never to a channel";
    }
    if (IsPrimaryBase(base) || IsPrimaryCtrl(ctrl)) {
        return "these ports reach the primary channel (1F0h-1F7h, 3F6h/3F7h), usually the system disk; "
               "choose it only with --channel primary";
    }
    // Base FFF8h still holds its eight registers up to FFFFh; FFF9h would reach 10000h.
    if (base > 0xFFF8) return "the eight registers from the base port run past FFFFh";
    return {};
}

// The two names set the fixed channels without the guard; only BASE:ALT is checked, for example
// D400:D802 gives base D400h and control D802h.
bool ParseChannel(const std::string& value, AccessOptions& a, std::string& error) {
    if (value == "primary") {
        a.base = 0x1F0;
        a.ctrl = 0x3F6;
        return true;
    }
    if (value == "secondary") {
        a.base = 0x170;
        a.ctrl = 0x376;
        return true;
    }
    // Only the first colon splits the value, so a second colon makes the control part fail to
    // parse.
    const size_t colon = value.find(':');
    uint16_t base = 0, ctrl = 0;
    if (colon == std::string::npos || !ParseHexPort(value.substr(0, colon), base) ||
        !ParseHexPort(value.substr(colon + 1), ctrl)) {
        error = "--channel takes primary, secondary or BASE:ALT in hexadecimal (e.g. D400:D802), not '" + value + "'";
        return false;
    }
    const std::string refusal = ChannelRefusal(base, ctrl);
    if (!refusal.empty()) {
        error = "--channel " + value + " refused: " + refusal;
        return false;
    }
    // The options are written only after both ports pass, so a refused value leaves the previous
    // channel in place.
    a.base = base;
    a.ctrl = ctrl;
    return true;
}

}  // namespace

bool ParseHexPort(const std::string& text, uint16_t& out) {
    uint32_t v = 0;
    if (!ParseHex(text, 4, v)) return false;
    // At most four digits give at most FFFFh, so the cast keeps the value whole.
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseHexByte(const std::string& text, uint8_t& out) {
    uint32_t v = 0;
    if (!ParseHex(text, 2, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool ParseUnsigned(const std::string& v, uint64_t max, uint64_t& out) {
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum cannot
    // overflow.
    if (v.empty() || v.size() > 19) return false;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

bool ParseCommandLine(const std::vector<std::string>& argv, CommandLine& out, std::string& error) {
    CommandLine c;
    // Tracks which kind of access was named, because the mode alone cannot tell --sim from the
    // default; --image counts as --sim.
    bool simGiven = false, portsGiven = false, deviceGiven = false;
    size_t i = 0;
    // Option values may follow as the next word ("--channel primary") or after "=".
    auto value = [&](const std::string& arg, const std::string& name, std::string& v) {
        // The "=" form takes the rest of the word, which may be empty; otherwise the next word is
        // used whatever it is, and the loop index moves past it.
        if (arg.size() > name.size() && arg[name.size()] == '=') {
            v = arg.substr(name.size() + 1);
            return true;
        }
        if (i + 1 >= argv.size()) {
            error = name + " needs a value";
            return false;
        }
        v = argv[++i];
        return true;
    };
    auto is = [](const std::string& arg, const std::string& name) {
        // Matches the bare name or the name followed by "=", so "--imagex" is not taken for
        // --image.
        return arg == name || (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0);
    };
    for (; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // An empty word or a word without a leading dash ends the options; a lone "-" reaches the
        // unknown-option branch.
        if (arg.empty() || arg[0] != '-') break;  // the command
        std::string v;
        if (arg == "-h" || arg == "--help") {
            c.help = true;
        } else if (arg == "--version") {
            c.version = true;
        } else if (arg == "--sim") {
            simGiven = true;
        } else if (arg.compare(0, 6, "--sim=") == 0) {
            simGiven = true;
            c.access.profile = arg.substr(6);
            if (c.access.profile.empty()) {
                error = "--sim= needs a profile name";
                return false;
            }
        } else if (is(arg, "--image")) {
            if (!value(arg, "--image", v)) return false;
            if (v.empty()) {
                error = "--image needs a file";
                return false;
            }
            // An image is the virtual drive too, so it conflicts with --ports and --device just as
            // --sim does.
            simGiven = true;
            c.access.image = v;
        } else if (arg == "--ports") {
            portsGiven = true;
            c.access.mode = AccessMode::Ports;
        } else if (is(arg, "--device")) {
            deviceGiven = true;
            c.access.mode = AccessMode::Device;
            // The path is the next word when it is one ("/dev/sdb"); without it the candidates are listed.
            if (arg.size() > 8) {
                c.access.device = arg.substr(9);
            } else if (i + 1 < argv.size() && argv[i + 1].find('/') != std::string::npos) {
                c.access.device = argv[++i];
            }
            c.access.listDevices = c.access.device.empty();
        } else if (is(arg, "--channel")) {
            if (!value(arg, "--channel", v)) return false;
            if (!ParseChannel(v, c.access, error)) return false;
        } else if (arg == "--slave") {
            c.access.slave = true;
        } else if (arg == "--pio") {
            c.access.pio = true;
        } else if (arg == "--48") {
            c.access.lba48 = true;
        } else if (arg == "--ignore-drdy") {
            c.access.ignoreDrdy = true;
        } else if (is(arg, "--clock")) {
            if (!value(arg, "--clock", v)) return false;
            if (v == "real") c.access.clock = ClockKind::Real;
            else if (v == "virtual") c.access.clock = ClockKind::Virtual;
            else {
                error = "--clock takes real or virtual, not '" + v + "'";
                return false;
            }
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // These combinations are checked after the loop, so the order of the options on the line does
    // not matter.
    if (simGiven && portsGiven) {
        error = "--sim and --ports exclude each other";
        return false;
    }
    if (deviceGiven && (simGiven || portsGiven)) {
        error = "--device excludes --sim and --ports";
        return false;
    }
    // The default clock is allowed with ports and disks; only an explicit virtual clock is
    // refused.
    if (c.access.mode == AccessMode::Ports && c.access.clock == ClockKind::Virtual) {
        error = "--clock virtual needs the virtual drive: real ports run on real time";
        return false;
    }
    if (c.access.mode == AccessMode::Device && c.access.clock == ClockKind::Virtual) {
        error = "--clock virtual needs the virtual drive: a disk runs on real time";
        return false;
    }
    // Everything after the command, dashes included, goes to the command unparsed.
    if (i < argv.size()) {
        c.command = argv[i++];
        c.args.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
    }
    out = std::move(c);
    return true;
}

}  // namespace kvl::cli
