#pragma once
// korvelin-cli passport: read (or open) a drive passport and print it.
#include <cstdio>
#include <string>
#include <vector>

namespace kvl::cli {

// `simProfile`: the --sim profile ("" = default). `args`: the options after the command name.
// Returns the exit status.
int PassportCommand(const std::string& simProfile, const std::vector<std::string>& args, std::FILE* out,
                    std::FILE* err);

extern const char kPassportUsage[];

}  // namespace kvl::cli
