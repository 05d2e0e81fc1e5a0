#include "shell/sound.h"

namespace kvl {

void Speaker::PlayTone(uint16_t divisor, uint16_t durationMs) {
    if (ui_) ui_->ProcessEvents();  // a no-op off the UI thread
    if (!sw_.allSound.load()) return;
    if (!io_) {
        if (fallback_) fallback_(divisor, durationMs);
        if (clock_) clock_->SleepMs(durationMs);
        return;
    }
    io_->Out8(kTimerCommandPort, 0xB6);  // channel 2, low then high byte, square wave, binary
    io_->Out8(kTimerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    io_->Out8(kTimerChannel2Port, static_cast<uint8_t>(divisor >> 8));
    io_->Out8(kSpeakerPort, static_cast<uint8_t>(io_->In8(kSpeakerPort) | 0x03));
    if (clock_) clock_->SleepMs(durationMs);
    // Only the gate and speaker-data bits are ours; the other bits of port 61h belong to the
    // system board (parity and channel checks, refresh) and keep their values.
    io_->Out8(kSpeakerPort, static_cast<uint8_t>(io_->In8(kSpeakerPort) & ~0x03));
}

void Speaker::RingBell() {
    if (!sw_.bell.load()) return;
    for (uint16_t divisor : {300, 400, 500, 600, 700}) PlayTone(divisor, 70);
}

}  // namespace kvl
