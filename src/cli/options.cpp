#include "cli/options.h"

namespace kvl::cli {

namespace {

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

bool ParseChannel(const std::string& value, AccessOptions& a) {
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
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    return ParseHexPort(value.substr(0, colon), a.base) && ParseHexPort(value.substr(colon + 1), a.ctrl);
}

}  // namespace

bool ParseHexPort(const std::string& text, uint16_t& out) {
    uint32_t v = 0;
    if (!ParseHex(text, 4, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseHexByte(const std::string& text, uint8_t& out) {
    uint32_t v = 0;
    if (!ParseHex(text, 2, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool ParseCommandLine(const std::vector<std::string>& argv, CommandLine& out, std::string& error) {
    CommandLine c;
    bool simGiven = false, portsGiven = false;
    size_t i = 0;
    // Option values may follow as the next word ("--channel primary") or after "=".
    auto value = [&](const std::string& arg, const std::string& name, std::string& v) {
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
        return arg == name || (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0);
    };
    for (; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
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
        } else if (arg == "--ports") {
            portsGiven = true;
            c.access.mode = AccessMode::Ports;
        } else if (is(arg, "--channel")) {
            if (!value(arg, "--channel", v)) return false;
            if (!ParseChannel(v, c.access)) {
                error = "--channel takes primary, secondary or BASE:ALT in hexadecimal (e.g. D400:D802), not '" + v + "'";
                return false;
            }
        } else if (arg == "--slave") {
            c.access.slave = true;
        } else if (arg == "--48") {
            c.access.lba48 = true;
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
    if (simGiven && portsGiven) {
        error = "--sim and --ports exclude each other";
        return false;
    }
    if (c.access.mode == AccessMode::Ports && c.access.clock == ClockKind::Virtual) {
        error = "--clock virtual needs the virtual drive: real ports run on real time";
        return false;
    }
    if (i < argv.size()) {
        c.command = argv[i++];
        c.args.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
    }
    out = std::move(c);
    return true;
}

}  // namespace kvl::cli
