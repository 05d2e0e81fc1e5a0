#pragma once
// korvelin-cli scan: the surface scan with the Tests page's options.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ata/ata_channel.h"

namespace kvl {

class ChannelOwner;
class Random;
class ScanSession;
struct PassportState;

extern const char kScanUsage[];

// The wall-clock facts of one run of the command.
struct ScanRunFacts {
    std::chrono::system_clock::time_point started, ended;
    int64_t elapsedMs = 0;
    double averageMbs = 0;
    bool interrupted = false;
};

// What a command built on the scan (the drive report) does around it.
class ScanCommandHooks {
public:
    virtual ~ScanCommandHooks() = default;
    // The drive was read and the range checked; the scan starts next.
    virtual void BeforeStart(const PassportState&) {}
    // The scan started and ended.
    virtual void AfterScan(const ScanSession&, const ScanRunFacts&) {}
};

// Runs one scan on the channel; prints the log lines (through the context's log), then the
// counters and, with --map, the block map. Exit status: 0 the scan ran to its end without
// errors, 1 it found errors or the drive did not answer, 2 it was refused before it started or a
// results file could not be written, 130 interrupted (Ctrl-C, SIGTERM, SIGHUP) without errors.
int RunScanCommand(AtaContext& a, ChannelOwner& coord, Random& random, const std::vector<std::string>& args,
                   FILE* out, FILE* err, ScanCommandHooks* hooks = nullptr);

}  // namespace kvl
