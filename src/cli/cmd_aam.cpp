// korvelin-cli aam: the acoustic management strip of the seek panel.
#include "cli/commands.h"

#include "channel/channel_owner.h"
#include "identify/passport.h"
#include "seek/aam.h"

namespace kvl::cli {

namespace {

// Printed to stdout for -h or --help, and to stderr when there are too many arguments.
const char kAamUsage[] =
    "Usage: korvelin-cli [access options] aam [LEVEL|min|off]\n"
    "  no argument          show the drive's acoustic management support and level\n"
    "  LEVEL                set the level, 128 (quietest) .. 254 (fastest)\n"
    "  min                  set the minimum level, 128\n"
    "  off                  switch acoustic management off\n"
    "Exit status: 0 done, 1 the drive does not hold the level asked for, 2 usage or no drive.\n";

// Accepts one to three decimal digits only, so a sign, spaces or overflow are all rejected; the
// caller checks the range. For example, "254" gives 254, and "0254" fails on its length.
bool ParseLevel(const std::string& v, int& out) {
    if (v.empty() || v.size() > 3) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

}  // namespace

int RunAam(CliContext& c, const CommandArgs& args) {
    // Help exits 0; more than one argument is a usage error.
    if (args.size() > 1 || (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))) {
        std::fputs(kAamUsage, args.size() == 1 ? c.out : c.err);
        return args.size() == 1 ? kExitOk : kExitUsage;
    }
    // Only values of 0 or above count as a change, so showing the level needs no write permission.
    int level = -1;  // -1 show, 0 off, 128..254 set
    bool minimum = false;
    if (args.size() == 1) {
        int n = 0;
        if (args[0] == "off") {
            level = 0;
        } else if (args[0] == "min") {
            level = kAamTrackMin;
            minimum = true;
        } else if (ParseLevel(args[0], n) && n >= kAamTrackMin && n <= kAamTrackMax) {
            level = n;
        } else {
            std::fprintf(c.err, "aam: the level is 128..254, min or off, not '%s'\n", args[0].c_str());
            return kExitUsage;
        }
    }
    AtaContext& a = c.ata;
    // A change of the drive's features is a write.
    if (level >= 0 && !a.writeRefusal.empty()) {
        std::fprintf(c.err, "aam: %s\n", a.writeRefusal.c_str());
        return kExitUsage;
    }
    ChannelOwner coord;
    PassportState st;
    PassportOptions opt;
    PassportContext pc{a, st, opt, nullptr, nullptr, &coord};
    // The passport is read before any change, so that AamSupported is known.
    if (!GetPassport(pc, true, true)) return kExitFailure;
    // The window's strip is off for a drive without support: nothing is sent to it.
    if (level >= 0 && !st.passport.AamSupported) {
        std::fprintf(c.out, "AAM: not supported\n");
        return kExitFailure;
    }
    AamStrip strip;
    AamView view;
    // An explicit level goes through a track change and then a release, as dragging the strip
    // does. "min" takes the minimum button's path even though `level` also holds kAamTrackMin.
    if (level > 0 && !minimum) {
        AAMTrackChange(strip, view, level);
        AAMTrackRelease(pc, strip, true);
    } else if (minimum) {
        AAMMinBtnClick(pc, strip, view);
    } else if (level == 0) {
        AAMOffBtnClick(pc, strip, view);
    }
    const DrivePassport& p = st.passport;
    // This reads st.passport after the strip's handlers ran. When only showing, an unsupported
    // drive still exits 0.
    if (!p.AamSupported) {
        std::fprintf(c.out, "AAM: not supported\n");
        return level < 0 ? kExitOk : kExitFailure;
    }
    const int now = p.AamValue;
    // Values below 0x80 are shown as off: 0 prints "off (level 0)", and 200 prints "level 200".
    if (now < 0x80) {
        std::fprintf(c.out, "AAM: supported, off (level %d)\n", now);
    } else {
        std::fprintf(c.out, "AAM: supported, level %d\n", now);
    }
    if (level < 0) return kExitOk;
    // For off, any value under 0x80 counts as held; otherwise the exact level must read back.
    // Asking for 200 and reading 254 gives kExitFailure.
    const bool held = level == 0 ? now < 0x80 : now == level;
    return held ? kExitOk : kExitFailure;
}

}  // namespace kvl::cli
