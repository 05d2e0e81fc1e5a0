#pragma once
// The PC speaker: channel 2 of the interval timer (43h control, 42h divisor) gated by port 61h
// bits 0 and 1. Each time the gate closes, the tone is recorded with its length.
#include <cstdint>
#include <vector>

#include "sim/virtual_machine.h"

namespace kvl {

class Speaker {
public:
    static constexpr uint16_t kCounter = 0x42, kControl = 0x43, kGate = 0x61;

    uint8_t Read(uint16_t port) const { return port == kGate ? gate_ : 0xFF; }
    void Write(uint16_t port, uint8_t value, uint64_t now, double ticksPerUs);
    const std::vector<SpeakerTone>& Tones() const { return tones_; }

private:
    uint8_t gate_ = 0x00;
    uint16_t divisor_ = 0;
    bool highByteNext_ = false;
    uint64_t toneStart_ = 0;
    std::vector<SpeakerTone> tones_;
};

}  // namespace kvl
