#pragma once
// The IDENTIFY DEVICE block: built from the profile and the drive's live state, or taken from
// a saved passport with the live fields patched in.
#include <cstdint>

#include "ata/identify_layout.h"

namespace kvl {

class AtaDevice;

// The fields that commands change, as IDENTIFY reports them.
struct IdentifyLive {
    bool smartEnabled = false;
    bool writeCache = false;
    bool lookAhead = false;
    uint8_t aamLevel = 0;
    uint8_t apmLevel = 0;
    int udmaSelected = -1;
    int64_t maxLba = 0;
    uint16_t securityWord = 0;
    bool operator==(const IdentifyLive&) const = default;
};

IdentifyLive LiveFields(const AtaDevice& d);
// Fills 256 words.
void BuildIdentify(const AtaDevice& d, const IdentifyLive& initial, uint16_t* words);
// The text rule of IDENTIFY strings: two characters a word, the first in the high byte.
void PutIdentifyText(uint16_t* words, identify::Run field, const char* text);

}  // namespace kvl
