#pragma once
// What became of a command: the drive's answer (Status and Error, the busy time and, when read,
// the registers it left), or why the drive was never heard (the transport outcome).
#include <cstdint>
#include <string>

namespace kvl {

enum class Transport : uint8_t {
    Reached,   // the drive answered; Status and Error are its own
    TimedOut,  // the drive stayed busy past the busy time-out, or offered no data (DRQ) in time;
               // after the latter a caller may still read an error with ReadErrorIfAny
    NoGrant,   // the program may not use the ports
    NoDevice,  // nothing answers on the channel
    OsError,   // the operating system refused the request
    Broken,    // a Break ended the wait; the registers are not the drive's
    Refused,   // the command could not be encoded and was never sent (AtaCommand::refusal)
};

// The registers a command leaves, as read back after it.
struct TaskFileOutputs {
    uint8_t status = 0, error = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0;
};

struct CommandResult {
    Transport transport = Transport::Reached;
    uint8_t status = 0;
    uint8_t error = 0;      // read only when Status has ERR; 0 otherwise
    int32_t busyTime = 0;   // 0.1 ms units the drive was busy after the command
    TaskFileOutputs outputs;  // filled by ReadOutputs

    static CommandResult Lost(Transport t) {
        CommandResult r;
        r.transport = t;
        return r;
    }

    bool Reached() const { return transport == Transport::Reached; }
    bool Ok() const { return Reached() && error == 0; }
    bool DeviceError() const { return Reached() && error != 0; }
    explicit operator bool() const { return Ok(); }

    // The code ErrorText names: 0 (" Timeout") when the drive was not heard, else its Error.
    uint8_t ErrorCode() const { return Reached() ? error : 0; }
};

// " Timeout" for 0, " Error: " + a name for single known bits, else two hex digits.
std::string ErrorText(uint8_t code);
inline std::string ErrorText(const CommandResult& r) { return ErrorText(r.ErrorCode()); }

}  // namespace kvl
