#pragma once
// The commands of korvelin-cli: one file each, one row each in the table (commands.cpp).
// A command gets the opened access and its own arguments, prints what a person needs on
// c.out (problems on c.err) and returns the exit status, one rule for every command: 0 done,
// 1 the drive or the operation failed, 2 refused before anything was sent (bad usage, a refusal,
// a warning not answered) or a file that cannot be read or written; a scan interrupted without
// errors returns 130.
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/access.h"

namespace kvl::cli {

constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitInterrupted = 130;

using CommandArgs = std::vector<std::string>;

struct CliCommand {
    const char* name;
    const char* usage;    // the arguments, for the help text
    const char* summary;  // one line
    int (*run)(CliContext& c, const CommandArgs& args);
};

const std::vector<CliCommand>& CommandTable();
const CliCommand* FindCommand(const std::string& name);

// A Yes/No warning of the window, on the command line: the question goes to c.err, and the
// answer is Yes only with --yes (`yes`); otherwise the command says how to go on.
bool AnswerWarning(CliContext& c, const char* command, bool yes, const std::string& text);

// `--device` without a path: one line for each whole disk on `out`; when there is none, a line
// on `err` and exit 1.
int ListWholeDisks(const SystemDisks& disks, std::FILE* out, std::FILE* err, const std::string& devDir = "/dev");

// The commands (one file each).
int RunRegs(CliContext& c, const CommandArgs& args);
int RunReset(CliContext& c, const CommandArgs& args);
int RunAta(CliContext& c, const CommandArgs& args);
int RunRead(CliContext& c, const CommandArgs& args);
int RunShell(CliContext& c, const CommandArgs& args);
int RunPassport(CliContext& c, const CommandArgs& args);
int RunScan(CliContext& c, const CommandArgs& args);
int RunSmart(CliContext& c, const CommandArgs& args);
int RunSecurity(CliContext& c, const CommandArgs& args);
int RunHpa(CliContext& c, const CommandArgs& args);

// The shell's loop over its lines, from any stream.
int RunShellLines(CliContext& c, std::istream& in);
// Drive control (cmd_control.cpp).
int RunSleep(CliContext& c, const CommandArgs& args);
int RunRecal(CliContext& c, const CommandArgs& args);
int RunCache(CliContext& c, const CommandArgs& args);
int RunLookAhead(CliContext& c, const CommandArgs& args);
int RunMbrSignature(CliContext& c, const CommandArgs& args);
int RunRpm(CliContext& c, const CommandArgs& args);
int RunPower(CliContext& c, const CommandArgs& args);
int RunReport(CliContext& c, const CommandArgs& args);
int RunPartitions(CliContext& c, const CommandArgs& args);
int RunPci(CliContext& c, const CommandArgs& args);
int RunSeek(CliContext& c, const CommandArgs& args);
int RunAam(CliContext& c, const CommandArgs& args);

// Shared by the commands: the task-file registers as "Name=XX" pairs.
std::string RegisterLine(CliContext& c);

}  // namespace kvl::cli
