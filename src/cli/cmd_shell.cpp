// shell: commands from standard input, one a line, all on the same opened drive (one power
// cycle of the virtual drive). Each line is echoed after "> ", then its output follows.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/commands.h"

namespace kvl::cli {

int RunShell(CliContext& c, const CommandArgs& args) {
    if (!args.empty()) {
        std::fprintf(c.err, "shell takes no arguments; it reads commands from standard input\n");
        return kExitUsage;
    }
    return RunShellLines(c, std::cin);
}

int RunShellLines(CliContext& c, std::istream& in) {
    int status = kExitOk;
    // A command's options hold for that command only: each line starts from the access options.
    const bool tscTimer = c.ata.time.TscTimerMode;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#') continue;
        CommandArgs rest;
        for (std::string w; words >> w;) rest.push_back(w);
        std::fprintf(c.out, "> %s\n", line.c_str());
        const CliCommand* cmd = FindCommand(name);
        int result = kExitUsage;
        if (!cmd || cmd->run == RunShell) {
            std::fprintf(c.err, "unknown command '%s'\n", name.c_str());
        } else {
            result = cmd->run(c, rest);
        }
        c.ata.time.TscTimerMode = tscTimer;
        std::fflush(c.out);
        if (result != kExitOk) status = kExitFailure;
    }
    return status;
}

}  // namespace kvl::cli
