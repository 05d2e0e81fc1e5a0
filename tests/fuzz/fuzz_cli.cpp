// Any text as a command line and shell lines. The first line, split at blanks, goes through
// the option parser; every word also through the size and hexadecimal parsers. Then the whole
// text runs as the shell's lines on a small virtual drive. Words that write files, wait on the
// terminal or run without end by design (a loop test, a random scan) are dropped first.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/lba_math.h"
#include "base/parse_sector_count.h"
#include "cli/access.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "fuzz_check.h"
#include "scan/scan_control.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool Dropped(const std::string& line) {
    for (const char* word : {"--save", "--file", "--json", "--png", "--graph-png", "--watch", "--api", "loop", "rnd",
                             "--thresholds", "--passport", "--timer", "--progress", "--count", "shell"}) {
        if (line.find(word) != std::string::npos) return true;
    }
    return false;
}

FILE* Null() {
    static FILE* null = std::fopen("/dev/null", "w");
    return null;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    using namespace kvl::cli;
    if (size > 4096) return 0;  // a few commands; each may scan the drive
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = text.substr(0, text.find('\n'));

    CommandLine line;
    std::string error;
    if (!ParseCommandLine(Words(first), line, error)) FUZZ_CHECK(!error.empty());
    for (const std::string& w : Words(first)) {
        const std::optional<int64_t> n = ParseSectorCount(w, kMaxDriveSectors);
        FUZZ_CHECK(!n || *n >= 0);
        (void)ParseBlockSize(w, true);
        uint16_t port = 0;
        uint8_t byte = 0;
        (void)ParseHexPort(w, port);
        (void)ParseHexByte(w, byte);
    }

    std::string lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!Dropped(l)) lines += l + "\n";
    }
    AccessOptions options;
    options.profile = KVL_FUZZ_PROFILE;
    std::unique_ptr<CliContext> c = OpenAccess(options, error);
    FUZZ_CHECK(c);
    MemoryEventLog log;
    c->ata.log = &log;
    c->out = c->err = Null();
    std::istringstream shell(lines);
    const int status = RunShellLines(*c, shell);
    FUZZ_CHECK(status == kExitOk || status == kExitFailure);
    return 0;
}
