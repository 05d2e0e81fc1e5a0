/*
 * Checks that AddLogLine with its flag true replaces the last row's text and kind, appends when
 * the log is empty, and adds a new row when the flag is false.
 */
#include "base/event_log.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(MemoryEventLog, ReplaceLastTakesTextAndKindAndAppendsToAnEmptyLog) {
    MemoryEventLog log;
    log.AddLogLine("Drive reset...", true, kLogStep);  // nothing to replace yet
    log.AddLogLine("Reset OK", true, kLogOk);
    log.AddLogLine("Waiting of readiness...", false, kLogStep);
    const std::vector<LogRow> rows = log.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "Reset OK");
    EXPECT_EQ(rows[0].kind, kLogOk);
    EXPECT_EQ(rows[1].text, "Waiting of readiness...");
    EXPECT_EQ(log.LastText(), "Waiting of readiness...");
}

}  // namespace
}  // namespace kvl
