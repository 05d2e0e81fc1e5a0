// korvelin-cli: the program's operations from a terminal.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "Usage: korvelin-cli [access options] COMMAND [options]\n"
    "\n"
    "Tests and services ATA/SATA drives at the level of their task-file registers.\n"
    "Without an access option the virtual drive is used.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text\n"
    "  --version        show the program's version\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
