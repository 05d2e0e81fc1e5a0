#pragma once
// The command line: access options, then a command and its own arguments.
//   korvelin-cli [--sim[=PROFILE] | --ports | --device [PATH]] [--channel primary|secondary|BASE:ALT]
//                [--image FILE] [--slave] [--48] [--ignore-drdy] [--pio] [--clock real|virtual] COMMAND [ARGS...]
#include <cstdint>
#include <string>
#include <vector>

namespace kvl::cli {

enum class AccessMode { Sim, Ports, Device };
enum class ClockKind { Default, Real, Virtual };

struct AccessOptions {
    AccessMode mode = AccessMode::Sim;
    std::string profile;  // --sim=PROFILE; empty: the default profile
    std::string image;    // --image FILE: the virtual drive reads this raw image (writes stay in memory)
    uint16_t base = 0x170;
    uint16_t ctrl = 0x376;
    bool slave = false;
    bool lba48 = false;
    bool ignoreDrdy = false;  // the window's "DRDY" switch: no readiness wait before a command
    ClockKind clock = ClockKind::Default;
    std::string device;        // --device PATH: a whole disk through ATA pass-through
    bool listDevices = false;  // --device without a path: list the candidates and end
    bool pio = false;          // --pio: a --device disk's sector data as PIO, not DMA
    // Set from the command: it may write to the drive, so a --device disk is opened exclusively
    // and refused while anything holds it.
    bool writes = false;
};

struct CommandLine {
    AccessOptions access;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> args;  // everything after the command, untouched
};

// False with a message for the user when the line is malformed.
bool ParseCommandLine(const std::vector<std::string>& argv, CommandLine& out, std::string& error);

// "1F0", "d400": one to four hexadecimal digits; false otherwise.
bool ParseHexPort(const std::string& text, uint16_t& out);
// One to two hexadecimal digits.
bool ParseHexByte(const std::string& text, uint8_t& out);
// Decimal digits only (at most 19) for a number no larger than `max`.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out);

}  // namespace kvl::cli
