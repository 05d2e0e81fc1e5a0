#pragma once
// The one request a pass-through channel makes of the operating system: a SCSI command block
// with an optional data buffer, answered with the SCSI status, the host and driver status, the
// sense data and the residue (SG_IO on Linux). Tests fake it.
#include <cstddef>
#include <cstdint>

namespace kvl {

enum class ScsiDirection : uint8_t { None, FromDevice, ToDevice };

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;
    ScsiDirection direction = ScsiDirection::None;
    uint8_t* data = nullptr;
    size_t dataLength = 0;
    uint32_t timeoutMs = 0;
};

struct ScsiReply {
    int osError = 0;          // errno of a request the system refused; the rest is then unset
    uint8_t status = 0;       // SCSI status: 00h GOOD, 02h CHECK CONDITION
    uint16_t hostStatus = 0;  // 0: the host adapter delivered the command
    uint16_t driverStatus = 0;
    int32_t residue = 0;      // bytes of the buffer not transferred
    uint8_t senseLength = 0;
    uint8_t sense[64] = {};
};

namespace scsi {
constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02;
constexpr uint16_t kHostTimeOut = 0x03;                      // DID_TIME_OUT
constexpr uint16_t kDriverSense = 0x08, kDriverTimeOut = 0x06;  // in the low nibble of driverStatus
}  // namespace scsi

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    virtual ScsiReply Execute(const ScsiRequest& request) = 0;
};

}  // namespace kvl
