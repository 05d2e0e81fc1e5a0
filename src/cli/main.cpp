// korvelin-cli: the program's operations from a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/passport_command.h"

namespace {

const char kUsage[] =
    "Usage: korvelin-cli [access options] COMMAND [options]\n"
    "\n"
    "Tests and services ATA/SATA drives at the level of their task-file registers.\n"
    "Without an access option the virtual drive is used.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text\n"
    "  --version        show the program's version\n"
    "  --sim[=PROFILE]  the virtual machine with this profile (the default)\n"
    "\n"
    "Commands:\n"
    "  passport         read and show the drive's passport\n";

}  // namespace

int main(int argc, char** argv) {
    std::string simProfile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sim" || arg.rfind("--sim=", 0) == 0) {
            simProfile = arg.size() > 6 ? arg.substr(6) : "";
            continue;
        }
        if (arg == "passport") {
            return kvl::cli::PassportCommand(simProfile, std::vector<std::string>(argv + i + 1, argv + argc), stdout,
                                             stderr);
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("korvelin-cli 4.0");
            return 0;
        }
    }
    std::fputs(kUsage, stderr);
    return 2;
}
