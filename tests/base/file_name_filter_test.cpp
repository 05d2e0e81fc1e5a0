/*
 * Tests FilterFileName, which keeps every byte from 0x20 up except the nine listed characters. It
 * also tests FilterFileNameOr, which returns the fallback when the filtered name is empty, "." or
 * "..".
 */
#include "base/file_name_filter.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(FileNameFilter, DropsControlAndStructureCharactersOnly) {
    std::string every;
    for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
    std::string expected;
    // Bytes 1 to 0x1F are dropped. '*' and '<' are kept, as the second check shows.
    for (int c = 0x20; c < 256; ++c) {
        if (std::string_view("\"/:>?\\^`|").find(static_cast<char>(c)) == std::string_view::npos) {
            expected.push_back(static_cast<char>(c));
        }
    }
    EXPECT_EQ(FilterFileName(every), expected);
    EXPECT_EQ(FilterFileName("Passp_WDC WD400*<x>_WD-123.bin"), "Passp_WDC WD400*<x_WD-123.bin");
    EXPECT_EQ(FilterFileName("a:b\\c?d"), "abcd");
}

TEST(FileNameFilter, FallbackForNamesThatLeaveTheFolder) {
    // With the separators gone, the dots join into one harmless name, so no fallback is needed.
    EXPECT_EQ(FilterFileNameOr("../../etc", "LOGS"), "....etc");  // no separator survives
    EXPECT_EQ(FilterFileNameOr("..", "LOGS"), "LOGS");
    EXPECT_EQ(FilterFileNameOr(".", "LOGS"), "LOGS");
    EXPECT_EQ(FilterFileNameOr("/:?", "eventlog.txt"), "eventlog.txt");
    EXPECT_EQ(FilterFileNameOr("my logs", "LOGS"), "my logs");
}

}  // namespace
}  // namespace kvl
