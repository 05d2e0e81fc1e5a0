#pragma once
// The virtual drive's command table: one row per opcode, filled by the command groups (one
// file each). An empty row is an unknown opcode and ends with ABRT.
#include <array>
#include <cstdint>

namespace kvl {

class AtaDevice;

namespace cmd {
constexpr uint8_t kMedia = 0x01;   // touches the user data: refused while locked, wakes the spindle
constexpr uint8_t kLba48 = 0x02;   // exists only on drives with the 48-bit feature set
constexpr uint8_t kSmart = 0x04;   // needs the S.M.A.R.T. feature set
constexpr uint8_t kHpa = 0x08;     // needs the host protected area feature set
constexpr uint8_t kSecurity = 0x10;
constexpr uint8_t kAddressed = 0x20;  // its LBA and count registers name the sectors it works on
}  // namespace cmd

struct CommandRow {
    const char* name = nullptr;
    uint8_t flags = 0;
    void (*start)(AtaDevice&) = nullptr;  // runs when the command register is written
    void (*block)(AtaDevice&) = nullptr;  // runs after each data block the host moved
};

using CommandTable = std::array<CommandRow, 256>;

const CommandTable& Commands();

void RegisterIdentifyCommands(CommandTable& t);
void RegisterReadWriteCommands(CommandTable& t);
void RegisterSmartCommands(CommandTable& t);
void RegisterSecurityCommands(CommandTable& t);
void RegisterMaxAddressCommands(CommandTable& t);
void RegisterFeatureCommands(CommandTable& t);
void RegisterPowerCommands(CommandTable& t);

}  // namespace kvl
