#pragma once
// Runs a shell command line (the built korvelin-cli, as a user would) and collects its output.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace kvl::test {

struct CliRun {
    int status = -1;
    std::string out;
};

inline CliRun RunCommandLine(const std::string& command) {
    CliRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline bool Has(const CliRun& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

}  // namespace kvl::test
