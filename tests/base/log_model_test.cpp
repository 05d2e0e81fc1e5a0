/*
 * Checks LogModel together with a LogFile. Each AddLogLine call either appends a row or, when its
 * second argument is true, replaces the last row. The file gets every version as an "H:mm:ss :
 * text" line, unless that line equals the last line the file remembers. The fixture builds the
 * clock before the model that holds it, and in SetUp gives the file its path before attaching it
 * to the model. Later tests cover copying and saving chosen rows, and an observer that hears each
 * change with the row count at that moment.
 */
#include "base/log_model.h"

#include <gtest/gtest.h>
#include "scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvl {
namespace {

// Reads the whole file in binary, so the expected "\n" bytes are compared exactly. A file that
// cannot be opened also gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogModelTest : public testing::Test {
protected:
    // The path is set before the model gets the file, so the first AddLogLine of a test already
    // has somewhere to write.
    void SetUp() override {
        dir = test::ScratchDir("log_model_test");
        file.SetPath(dir / "eventlog.txt");
        log.SetLogFile(&file);
    }
    std::string FileText() const { return ReadFile(dir / "eventlog.txt"); }

    std::filesystem::path dir;
    // The time stays at 9:05:03 unless a test calls AdvanceSeconds. This is why every expected
    // line carries that stamp. The clock is declared before `log`, so it exists when the model is
    // constructed with it.
    FixedTimeSource clock{LocalDateTime{2026, 12, 12, 9, 5, 3}};
    LogModel log{clock};
    LogFile file;
};

// The first call appends and the next two replace. Worked: three calls leave one row showing the
// last text, and three lines in the file.
TEST_F(LogModelTest, ReplacedRowLeavesOneRowAndEveryVersionInTheFile) {
    log.AddLogLine("Waiting of readiness...", false, kLogStep);
    log.AddLogLine("Waiting of readiness... Drive is ready", true, kLogOk);
    log.AddLogLine("Get passport... OK", true, kLogOk);
    ASSERT_EQ(log.RowCount(), 1u);
    EXPECT_EQ(log.Row(0).text, "Get passport... OK");
    EXPECT_EQ(log.Row(0).time, "9:05:03");
    EXPECT_EQ(FileText(),
              "9:05:03 : Waiting of readiness...\n"
              "9:05:03 : Waiting of readiness... Drive is ready\n"
              "9:05:03 : Get passport... OK\n");
}

// Only kLogError sets the row's error flag. A replacing row takes the new kind, so a kLogInfo
// replacement clears the flag. Kinds 0 to 3 never set it.
TEST_F(LogModelTest, KindFourMarksErrorAndReplaceTakesTheNewKind) {
    log.AddLogLine("Bad", false, kLogError);
    EXPECT_TRUE(log.Row(0).error);
    log.AddLogLine("Fine", true, kLogInfo);
    EXPECT_FALSE(log.Row(0).error);
    for (int kind : {0, 1, 2, 3}) {
        log.AddLogLine("k", false, kind);
        EXPECT_FALSE(log.Row(log.RowCount() - 1).error) << kind;
    }
}

// Replacing when there are no rows does not fail; it appends the row instead.
TEST_F(LogModelTest, ReplaceOnEmptyListAddsARow) {
    log.AddLogLine("first", true, kLogStep);
    EXPECT_EQ(log.RowCount(), 1u);
    EXPECT_EQ(log.Row(0).text, "first");
}

// Each call appends a row, so there are three rows. The second "Same" at the same second matches
// the remembered last line and is not written. After the clock moves one second, the stamped line
// differs and is written.
TEST_F(LogModelTest, RepeatWithinASecondIsWrittenOnce) {
    log.AddLogLine("Same", false, kLogStep);
    log.AddLogLine("Same", false, kLogStep);
    clock.AdvanceSeconds(1);
    log.AddLogLine("Same", false, kLogStep);
    EXPECT_EQ(log.RowCount(), 3u);
    EXPECT_EQ(FileText(), "9:05:03 : Same\n9:05:04 : Same\n");
}

// The name box drops ':', '\' and '?'. Worked: "ev:en\t?log.txt" becomes "ev"+"en"+"t"+"log.txt" =
// "eventlog.txt". That cleaned text goes to onNameCleaned and NameText.
TEST_F(LogModelTest, FileNameBoxIsFilteredButThePathStaysFixed) {
    std::string shown;
    file.onNameCleaned = [&](const std::string& t) { shown = t; };
    file.SetNameText("ev:en\\t?log.txt");
    log.AddLogLine("one", false, kLogStep);
    EXPECT_EQ(shown, "eventlog.txt");
    EXPECT_EQ(file.NameText(), "eventlog.txt");
    EXPECT_EQ(FileText(), "9:05:03 : one\n");  // still the file fixed at start-up

    // "::" cleans to an empty name. After that no line reaches the file, but LastLine still moves
    // on.
    file.SetNameText("::");
    log.AddLogLine("two", false, kLogStep);
    EXPECT_EQ(file.LastLine(), "9:05:03 : two");  // remembered, though nothing was written
    EXPECT_EQ(FileText(), "9:05:03 : one\n");
}

// While the file is switched off, lines are neither written nor remembered. So after it is
// switched back on, the comparison is against the last line written before the switch.
TEST_F(LogModelTest, SwitchedOffWritesNothingAndRemembersNothing) {
    log.AddLogLine("a", false, kLogStep);
    file.SetEnabled(false);
    log.AddLogLine("b", false, kLogStep);
    EXPECT_EQ(file.LastLine(), "9:05:03 : a");
    file.SetEnabled(true);
    log.AddLogLine("a", true, kLogStep);  // differs from nothing but the remembered "a": suppressed
    EXPECT_EQ(FileText(), "9:05:03 : a\n");
}

// The folder in the path does not exist, so the write fails. The row is still added to the model.
TEST_F(LogModelTest, UnwritableFileKeepsTheRow) {
    file.SetPath(dir / "missing folder" / "eventlog.txt");
    log.AddLogLine("still shown", false, kLogError);
    EXPECT_EQ(log.Row(0).text, "still shown");
}

// Clear returns true once the file is truncated. The remembered last line survives it, so the same
// line is not written again.
TEST_F(LogModelTest, ClearFileTruncatesAndKeepsTheLastLine) {
    log.AddLogLine("x", false, kLogStep);
    EXPECT_TRUE(file.Clear());
    EXPECT_EQ(FileText(), "");
    log.AddLogLine("x", false, kLogStep);  // still the last line written: not repeated
    EXPECT_EQ(FileText(), "");
}

// log.Clear() leaves one row with an empty time. CopyText follows row order, not the order of the
// indices given. It copies the empty row as an empty line, which SaveText leaves out; a row with
// only a time is kept by both. SaveText starts with "<name> log file. <date>".
TEST_F(LogModelTest, SaveSkipsEmptyRowsWhileCopyKeepsThem) {
    log.AddLogLine("before", false, kLogStep);
    log.Clear();
    ASSERT_EQ(log.RowCount(), 1u);
    EXPECT_EQ(log.Row(0).time, "");
    log.AddLogLine("after", false, kLogError);
    log.AddLogLine("", false, kLogStep);  // a row with only a time is not empty

    const size_t all[] = {2, 0, 1};
    EXPECT_EQ(log.CopyText(all), "\n9:05:03 : after\n9:05:03 : \n");
    EXPECT_EQ(log.SaveText("Korvelin 4.0", "12.12.2026"),
              "Korvelin 4.0 log file. 12.12.2026\n9:05:03 : after\n9:05:03 : \n");
    ASSERT_TRUE(log.SaveToFile(dir / "klog.txt", "Korvelin 4.0", "12.12.2026"));
    EXPECT_EQ(ReadFile(dir / "klog.txt"), log.SaveText("Korvelin 4.0", "12.12.2026"));
}

// With no rows, indices 0 and 5 copy nothing, SaveText gives only its header, and Row past the end
// returns a row with empty text.
TEST(LogModelEmpty, CopyAndSaveOfAnEmptyListGiveNoRows) {
    FixedTimeSource clock;
    LogModel log(clock);
    const size_t none[] = {0, 5};
    EXPECT_EQ(log.CopyText(none), "");
    EXPECT_EQ(log.SaveText("K", "d"), "K log file. d\n");
    EXPECT_EQ(log.Row(3).text, "");
}

// Records each callback, with the model's RowCount taken at that moment. This shows the count
// before and after each change. `log` must be set before the observer is attached.
struct RecordingObserver : LogObserver {
    void RowsAboutToBeAppended(size_t first, size_t last) override {
        events += "about(" + std::to_string(first) + "," + std::to_string(last) + "):" + std::to_string(log->RowCount()) + " ";
    }
    void RowsAppended() override { events += "appended:" + std::to_string(log->RowCount()) + " "; }
    void RowChanged(size_t row) override { events += "changed(" + std::to_string(row) + ") "; }
    void AboutToReset() override { events += "reset "; }
    void ResetDone() override { events += "done:" + std::to_string(log->RowCount()) + " "; }
    LogModel* log = nullptr;
    std::string events;
};

// Worked trace: the append gives about(0,0) at count 0 then appended:1. The replace gives only
// changed(0). Clear gives reset, then done:1 for the empty row it leaves. Generation rises by one
// for each of the three calls.
TEST(LogModelObserver, HearsEveryChangeWithTheCountBeforeAndAfter) {
    FixedTimeSource clock;
    LogModel log(clock);
    RecordingObserver o;
    o.log = &log;
    log.SetObserver(&o);
    const uint64_t g0 = log.Generation();
    log.AddLogLine("a", false, 1);
    log.AddLogLine("b", true, 1);
    log.Clear();
    EXPECT_EQ(o.events, "about(0,0):0 appended:1 changed(0) reset done:1 ");
    EXPECT_EQ(log.Generation(), g0 + 3);
}

}  // namespace
}  // namespace kvl
