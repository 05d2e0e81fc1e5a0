// korvelin-cli: the program's operations from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/access.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"

namespace {

using namespace kvl::cli;

// Prints the fixed text, then one row for each entry of CommandTable with its name, its usage and
// its summary, then the exit statuses.
void PrintUsage(std::FILE* f) {
    std::fputs(
        "Usage: korvelin-cli [access options] COMMAND [ARGS...]\n"
        "\n"
        "Tests and services ATA/SATA drives at the level of their task-file registers.\n"
        "Without an access option the virtual drive is used.\n"
        "\n"
        "Access options:\n"
        "  --sim[=PROFILE]     the virtual drive (default); PROFILE is a name such as\n"
        "                      failing, old, locked, or a path to a .json profile\n"
        "  --image FILE        the virtual drive on a raw disk image (read-only; writes\n"
        "                      stay in memory), as large as the file\n"
        "  --ports             the real I/O ports (needs the port-access grant, as root)\n"
        "  --device PATH       a whole disk (/dev/sdb) through SG_IO ATA PASS-THROUGH, as\n"
        "                      root; a command that writes opens it exclusively and refuses\n"
        "                      a disk that is mounted, swap or held; without PATH: list the\n"
        "                      whole disks and whether they answer, then end\n"
        "  --pio               with --device: sector reads and writes as PIO commands, not\n"
        "                      as READ/WRITE DMA (the default where the disk does DMA)\n"
        "  --channel CH        primary, secondary (default) or BASE:ALT in hexadecimal;\n"
        "                      the primary channel only by name, no port below 100h\n"
        "  --slave             the slave device instead of the master\n"
        "  --48                48-bit addressing\n"
        "  --ignore-drdy       do not wait for Drive Ready before a command (the window's\n"
        "                      DRDY switch), for a drive that leaves DRDY clear after an abort\n"
        "  --clock real|virtual  virtual is the default on the virtual drive, real on ports\n"
        "  -h, --help          show this text\n"
        "  --version           show the program's version\n"
        "\n"
        "Commands:\n",
        f);
    for (const CliCommand& c : CommandTable()) {
        // An empty usage adds no space after the name; the name and the usage are padded together
        // to 38 columns.
        const std::string head = std::string(c.name) + (c.usage[0] ? " " : "") + c.usage;
        std::fprintf(f, "  %-38s %s\n", head.c_str(), c.summary);
    }
    std::fputs(
        "\n"
        "Exit status, the same for every command:\n"
        "  0    done\n"
        "  1    the drive or the operation failed: the drive's error, no ready device, errors\n"
        "       found by a scan, a disk that cannot be reached\n"
        "  2    refused before anything was sent: a wrong command line, a refusal (a range past\n"
        "       the drive, a path that is not a whole disk, a refused channel), a warning not\n"
        "       answered with --yes; also a file that cannot be read or written\n"
        "  130  a scan interrupted by Ctrl-C, SIGTERM or SIGHUP without errors\n",
        f);
}

}  // namespace

int main(int argc, char** argv) {
    // Installed first, so a signal that arrives while parsing or opening is handled as it is
    // later: the process ends, because no listener is active yet.
    InstallInterruptHandler();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // results and problems stay in order
    // Every word after the program name; argv[0] is dropped.
    const std::vector<std::string> words(argv + 1, argv + argc);
    CommandLine line;
    std::string error;
    // A malformed line is reported on stderr with the parser's message and ends with kExitUsage
    // before any drive is opened.
    if (!ParseCommandLine(words, line, error)) {
        std::fprintf(stderr, "korvelin-cli: %s\n", error.c_str());
        std::fputs("Try 'korvelin-cli --help'.\n", stderr);
        return kExitUsage;
    }
    // Help is checked before the device listing and --version, so it wins over both and over any
    // command.
    if (line.help) {
        PrintUsage(stdout);
        return kExitOk;
    }
    // --device without a path lists the disks and ends before --version or the command is looked
    // at, so any command given is ignored.
    if (line.access.listDevices) return ListWholeDisks(kvl::SystemDisks(), stdout, stderr);
    if (line.version) {
        std::puts("korvelin-cli 4.0");
        return kExitOk;
    }
    // Options alone, with no command, print the usage to stderr and count as a usage error.
    if (line.command.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    // Only the name is looked up; the arguments go to the command untouched.
    const CliCommand* command = FindCommand(line.command);
    if (!command) {
        std::fprintf(stderr, "korvelin-cli: unknown command '%s'\n", line.command.c_str());
        std::fputs("Try 'korvelin-cli --help'.\n", stderr);
        return kExitUsage;
    }
    // Decided before opening, because a --device disk is opened exclusively, and refused while
    // held, only when the command may write.
    line.access.writes = CommandWrites(line.command, line.args);
    bool refused = false;
    // On failure the context is null, error holds the message, and refused tells whether the
    // access was declined before anything was sent.
    std::unique_ptr<CliContext> context = OpenAccess(line.access, error, &refused);
    if (!context) {
        if (line.access.mode == AccessMode::Device) {
            // A disk that cannot be reached is the transport's failure: one error line of the log.
            PrintingEventLog(stdout).AddLogLine(error, false, kvl::kLogError);
        } else {
            std::fprintf(stderr, "korvelin-cli: %s\n", error.c_str());
        }
        // A path that is not a whole disk, or a write refused on a disk in use, never started:
        // nothing was sent. A profile that cannot be loaded, or ports that cannot be granted,
        // touched no drive either. A disk that cannot be reached is the operation's failure.
        return refused || line.access.mode != AccessMode::Device ? kExitUsage : kExitFailure;
    }
    // The command's own status is returned unless the pass-through counted failed requests.
    int status = command->run(*context, line.args);
    // A request that never reached the disk fails the command, whatever it made of it.
    if (context->passThrough && context->passThrough->Failures() > 0 && (status == kExitOk || status == kExitInterrupted)) {
        // An interrupted scan in which a request still failed ends with a failure, not 130; an
        // error status the command already returned is kept.
        status = kExitFailure;
    }
    return status;
}
