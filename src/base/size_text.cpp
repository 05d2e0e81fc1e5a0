/*
 * Picks the unit by the sector thresholds, divides with truncation, then adds "~" and the unit
 * according to mode: in mode 0, 409600 sectors give "200 Mb" and 40960000 give "~20 Gb".
 */
#include "base/size_text.h"

namespace kvl {

std::string SizeText(uint8_t mode, int64_t sectors) {
    int64_t number = 0;
    const char* unit = "";
    bool approx = false;
    if (sectors < 20479) {
        number = sectors / 2;
        unit = "kb";
    } else if (sectors < 20479999) {
        number = sectors / 2048;
        unit = "Mb";
    } else {
        number = sectors / 2048000;
        unit = "Gb";
        approx = mode <= 1;
    }
    std::string text = (approx ? "~" : "") + std::to_string(number);
    if (mode == 0) text += std::string(" ") + unit;
    return text;
}

}  // namespace kvl
