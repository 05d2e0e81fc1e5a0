/*
 * Turns an Error register value into the text shown after a command: 0 stands for a drive never
 * heard, and each named case is a single known bit.
 */
#include <cstdio>

#include "ata/command_result.h"

namespace kvl {

std::string ErrorText(uint8_t code) {
    switch (code) {
        case 0x00: return " Timeout";
        case 0x01: return " Error: AMNF";
        case 0x02: return " Error: T0NF";
        case 0x04: return " Error: ABRT";
        case 0x10: return " Error: IDNF";
        case 0x40: return " Error: UNCR";
        case 0x80: return " Error: BBK";
        default: {
            char hex[3];
            // Any other value, such as 0x14 (IDNF and ABRT together), becomes two uppercase
            // digits: " Error: 14".
            std::snprintf(hex, sizeof hex, "%02X", code);
            return std::string(" Error: ") + hex;
        }
    }
}

}  // namespace kvl
