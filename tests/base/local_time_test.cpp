// The settings file's times ("H:mm:ss"): what reads as a time of day and what is refused.
#include <gtest/gtest.h>

#include "base/local_time.h"

namespace kvl {
namespace {

TEST(LongTime, ReadsTimesOfDayAndRefusesTheRest) {
    const struct {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {
        {"0:10", 600},          {"23:59:59", 86399},  {"7:05:09", 25509},   {"24:00", std::nullopt},
        {"1:60", std::nullopt}, {"1", std::nullopt},  {"", std::nullopt},   {"1::2", std::nullopt},
        {"123:00", std::nullopt},
        // Long runs of digits and a fourth part: refused, never an overflow or a write past the parts.
        {"104294967296:00", std::nullopt}, {"1:2:3:4", std::nullopt}, {"1:2:3:45678901234", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLongTime(c.text), c.seconds) << c.text;
    EXPECT_EQ(LongTimeText(25509), "7:05:09");
}

}  // namespace
}  // namespace kvl
