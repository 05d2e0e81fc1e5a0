#pragma once
// korvelin-cli scan: the surface scan with the Tests page's options.
#include <cstdio>
#include <string>
#include <vector>

#include "ata/ata_channel.h"

namespace kvl {

class ChannelOwner;
class Random;

extern const char kScanUsage[];

// Runs one scan on the channel; prints the log lines (through the context's log), then the
// counters and, with --map, the block map. Exit status: 0 the scan ran to its end without
// errors, 1 it found errors, 2 it could not start, 130 interrupted (Ctrl-C) without errors.
int RunScanCommand(AtaContext& a, ChannelOwner& coord, Random& random, const std::vector<std::string>& args,
                   FILE* out, FILE* err);

}  // namespace kvl
