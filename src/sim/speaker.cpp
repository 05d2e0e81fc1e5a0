/*
 * Models the PC speaker's ports. Control and counter writes assemble the channel 2 divisor, low
 * byte first. Gate-port writes that open and then close bits 0 and 1 time a tone and append it,
 * with its length in milliseconds.
 */
#include "sim/speaker.h"

namespace kvl {

void Speaker::Write(uint16_t port, uint8_t value, uint64_t now, double ticksPerUs) {
    if (port == kControl) {
        // B6h: channel 2, low byte then high byte; a new divisor follows.
        if ((value & 0xC0) == 0x80) highByteNext_ = false;
        return;
    }
    if (port == kCounter) {
        if (!highByteNext_) divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        else divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
        highByteNext_ = !highByteNext_;
        return;
    }
    const bool wasOn = (gate_ & 0x03) == 0x03;
    const bool on = (value & 0x03) == 0x03;
    gate_ = value;
    if (on && !wasOn) toneStart_ = now;
    if (!on && wasOn) tones_.push_back({divisor_, static_cast<double>(now - toneStart_) / ticksPerUs / 1000.0});
}

}  // namespace kvl
