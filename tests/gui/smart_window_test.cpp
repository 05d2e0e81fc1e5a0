// The SMART page on the virtual machine: "Get SMART" with the lists, colours and the status
// indicator, the pop-up menu and "Open BIN", the test box and the monitor's timer.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "app/drive_services.h"
#include "app/smart_binding.h"
#include "channel/channel_owner.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// Returns the colour a cell is drawn in as a 0xRRGGBB number. It uses the item's own foreground
// brush when one is set, else the list palette's text colour. The mask drops the alpha byte that
// QColor::rgb() keeps in the top eight bits, so an opaque colour compares equal to a literal such
// as 0xFF0000.
uint32_t Ink(QTreeWidget* list, int row, int column) {
    const QVariant v = list->topLevelItem(row)->data(column, Qt::ForegroundRole);
    const QColor c = v.isValid() ? v.value<QBrush>().color() : list->palette().color(QPalette::Text);
    return static_cast<uint32_t>(c.rgb() & 0xFFFFFF);
}

// Finds a row by the attribute id shown in column 1 rather than by position, so the checks below
// do not depend on the order the rows are filled in; it returns -1 when no row carries that id.
int RowOf(QTreeWidget* list, const char* id) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == QLatin1String(id)) return i;
    return -1;
}

// Before the first read the label shows five dashes and the lamp's fill is 0; one click of
// SmartBtn then fills 13 attribute rows and 5 test-log rows, and sets the status, the lamp and the
// temperature label together.
TEST(SmartWindow, GetSmartFillsTheListsAndTheIndicator) {
    WindowRig rig(VirtualDrive{"", 1});
    ASSERT_TRUE(rig.started);
    auto* list = rig.C<QTreeWidget>("SmartList");
    auto* tests = rig.C<QTreeWidget>("SmartTestList");
    auto* label = rig.C<QLabel>("SmrtStLabel");
    EXPECT_EQ(label->text(), QStringLiteral("- - - - -"));
    EXPECT_EQ(rig.C<ui::Lamp>("SmartLed")->Fill(), 0x000000u);
    EXPECT_EQ(rig.C<ui::Lamp>("SmartLed")->toolTip(), QStringLiteral("SMART Status"));

    rig.Click("SmartBtn");
    EXPECT_EQ(list->columnCount(), 9);
    EXPECT_EQ(list->headerItem()->text(6), QStringLiteral("Raw      "));
    // Nine columns with 0 and 8 hidden leave seven in view; hidden column 8 still holds text,
    // which the pre-failure check below reads.
    EXPECT_TRUE(list->isColumnHidden(0) && list->isColumnHidden(8));
    ASSERT_EQ(list->topLevelItemCount(), 13);
    // These indices are looked up once and reused after Open BIN, so the later check on column 5
    // also relies on the reload keeping the rows in the same order.
    const int realloc = RowOf(list, "5"), temp = RowOf(list, "194"), pending = RowOf(list, "197");
    EXPECT_EQ(list->topLevelItem(realloc)->text(2), QStringLiteral("Reallocated sector count"));
    EXPECT_EQ(Ink(list, realloc, 2), 0x800080u);
    EXPECT_EQ(Ink(list, realloc, 6), 0x008000u) << "no reallocated sectors";
    EXPECT_EQ(Ink(list, pending, 6), 0xFF0000u) << "three pending sectors";
    EXPECT_EQ(Ink(list, temp, 6), 0x0000FFu);
    EXPECT_TRUE(list->topLevelItem(temp)->text(6).endsWith(QStringLiteral("\u00B0C")));
    EXPECT_EQ(list->topLevelItem(RowOf(list, "1"))->text(8), QStringLiteral("\u00A0")) << "pre-failure marker";
    EXPECT_EQ(Ink(list, RowOf(list, "1"), 2), 0x008000u);
    EXPECT_EQ(Ink(list, RowOf(list, "9"), 2), 0x808080u);
    ASSERT_EQ(tests->topLevelItemCount(), 5);
    EXPECT_EQ(tests->topLevelItem(3)->text(2), QStringLiteral("82h"));
    EXPECT_EQ(Ink(tests, 3, 1), 0x008000u);
    EXPECT_EQ(Ink(tests, 0, 1), 0x000080u);
    EXPECT_EQ(Ink(tests, 0, 2), 0x0000FFu);
    EXPECT_EQ(label->text(), QStringLiteral("GOOD"));
    EXPECT_EQ(rig.C<ui::Lamp>("SmartLed")->Fill(), 0x00FF00u);
    EXPECT_TRUE(rig.C<QLabel>("SeekTmprtLed")->text().endsWith(QStringLiteral(" \u00B0C")));
    EXPECT_EQ(rig.LastLog().text, "SMART status = GOOD");

    // The pop-up menu: the table to the clipboard, then a clear screen.
    rig.C<QAction>("MenuItem2")->trigger();
    // Only the start of the copied table is compared: a rule of 70 dashes, a newline, then the
    // header line.
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QString(70, QLatin1Char('-')) +
                                                              QStringLiteral("\n  ID      Name")));
    // Clear screen empties both lists and leaves four dashes in the label, one fewer than the five
    // shown before the first read.
    rig.C<QAction>("Clearscreen1")->trigger();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(tests->topLevelItemCount(), 0);
    EXPECT_EQ(label->text(), QStringLiteral("- - - -"));

    // "Save BIN" (checked by default) saved the data sector; "Open BIN" shows it again.
    const fs::path saved = rig.shell->paths.LogDir / "SMART_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    // The file must already exist because the Get SMART click above wrote it; no save action is
    // triggered in this test.
    ASSERT_TRUE(fs::exists(saved));
    QString title;
    // The file dialog is replaced by a lambda that records the title it was given and returns the
    // saved path, so no real dialog opens; its first two arguments are ignored.
    rig.window->Smart().SetOpenDialog([&](const QString&, const QString&, const QString& t) {
        title = t;
        return QString::fromStdString(saved.string());
    });
    rig.C<QAction>("OpenBINfile1")->trigger();
    EXPECT_EQ(title, QStringLiteral("Open BIN file of SMART"));
    // Loading the file refills all 13 rows but sets no status: the label keeps the dashes of the
    // cleared page.
    EXPECT_EQ(list->topLevelItemCount(), 13);
    EXPECT_EQ(list->topLevelItem(realloc)->text(5), QStringLiteral("36")) << "the drive's thresholds stay";
    EXPECT_EQ(label->text(), QStringLiteral("- - - -"));
}

// At the window's default size every column of both lists is in view and every number reads
// whole; a name or status text too long for its column is whole in its hint.
TEST(SmartWindow, EveryColumnReadsAtTheDefaultSize) {
    WindowRig rig(VirtualDrive{"", 1});
    ASSERT_TRUE(rig.started);
    // Showing the window and running pending events lets the layout give the lists their real
    // viewport widths before anything is measured.
    rig.window->show();
    ASSERT_EQ(rig.window->size(), QSize(750, 525));
    rig.Click("SmartBtn");
    QApplication::processEvents();
    // For each list: its row count after Get SMART, the last visible column, and the one stretched
    // column whose text may be cut and is therefore checked through its tooltip instead of its
    // width.
    const struct {
        const char* name;
        int rows, lastColumn, stretched;
    } lists[] = {{"SmartList", 13, 7, 2}, {"SmartTestList", 5, 2, 1}};
    for (const auto& l : lists) {
        auto* list = rig.C<QTreeWidget>(l.name);
        ASSERT_EQ(list->topLevelItemCount(), l.rows) << l.name;
        const QHeaderView* header = list->header();
        // The right edge of the last column must lie inside the viewport and the horizontal scroll
        // range must be zero, so no column is pushed past the edge.
        EXPECT_LE(header->sectionViewportPosition(l.lastColumn) + header->sectionSize(l.lastColumn),
                  list->viewport()->width())
            << l.name;
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << l.name;
        const QFontMetrics metrics(list->font());
        for (int row = 0; row < l.rows; ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            // Column 0 is hidden, so the loop starts at 1.
            for (int column = 1; column <= l.lastColumn; ++column) {
                // In the stretched column the tooltip must carry the whole text; every other cell
                // must fit its column with room to spare, since the comparison is strictly
                // less-than.
                if (column == l.stretched)
                    EXPECT_EQ(item->toolTip(column).toStdString(), item->text(column).toStdString());
                else
                    EXPECT_LT(metrics.horizontalAdvance(item->text(column)), list->columnWidth(column))
                        << l.name << " " << item->text(column).toStdString();
            }
        }
    }
}

// With the failing profile the status reads BAD!; then the test box's index decides whether the
// number spinner can be edited and what it holds.
TEST(SmartWindow, FailingDriveIsBadAndTheTestBoxFollowsItsList) {
    WindowRig rig(VirtualDrive{"failing", 1});
    ASSERT_TRUE(rig.started);
    rig.Click("SmartBtn");
    EXPECT_EQ(rig.C<QLabel>("SmrtStLabel")->text(), QStringLiteral("BAD!"));
    EXPECT_EQ(rig.C<ui::Lamp>("SmartLed")->Fill(), 0xFF0000u);

    auto* box = rig.C<QComboBox>("SmScanBox");
    auto* number = rig.C<QSpinBox>("SmVSTestEdit");
    EXPECT_FALSE(number->isEnabled());
    // Index 4 puts a fixed 129 in the spinner and keeps it locked; index 7 unlocks it so any
    // number can be set, here 66.
    box->setCurrentIndex(4);
    EXPECT_EQ(number->value(), 129);
    EXPECT_FALSE(number->isEnabled());
    box->setCurrentIndex(7);
    EXPECT_TRUE(number->isEnabled());
    number->setValue(66);
    // RzBitBtn13 starts the test with the spinner's number shown in brackets in the log; the send
    // line follows as the last row.
    rig.Click("RzBitBtn13");
    EXPECT_TRUE(rig.Logged("Starting Vendor specific SMART Test (66)"));
    EXPECT_EQ(rig.LastLog().text, "Send SMART test command");
    // RzBitBtn29 sends the abort and leaves 127 in the spinner.
    rig.Click("RzBitBtn29");
    EXPECT_EQ(number->value(), 127);
    EXPECT_EQ(rig.LastLog().text, "Send abort SMART test command");
}

// Switched on, the monitor ticks every 60000 ms. A new period from NumberEdit8 (10, giving 10000
// ms) takes effect only at the next tick, and a tick that finds another DriveCommand holding the
// channel does nothing.
TEST(SmartWindow, MonitorTimerFollowsThePeriodAndSkipsATickInsideACommand) {
    WindowRig rig(VirtualDrive{"", 1});
    ASSERT_TRUE(rig.started);
    auto* timer = rig.C<QTimer>("SmartTimer");
    rig.C<QCheckBox>("SmTimerChk")->setChecked(true);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_EQ(rig.C<ui::Lamp>("SmTimerLED")->Fill(), 0xFFC437u);
    rig.C<QSpinBox>("NumberEdit8")->setValue(10);
    EXPECT_EQ(timer->interval(), 60000) << "the period holds from the next tick";

    {
        // A DriveCommand held on the window's channel inside these braces keeps it busy for the
        // tick below; the checks after the closing brace run with the channel free again.
        DriveCommand other(rig.window->Services().channel);
        ASSERT_TRUE(other);
        const size_t rows = rig.LogRows();
        // A direct connection fires timeout synchronously on this thread, so its effects can be
        // checked on the next line without an event loop.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        EXPECT_EQ(rig.LogRows(), rows) << "nothing runs inside another command";
    }
    // The skipped tick still applied the new period: 10 seconds became 10000 ms.
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_EQ(rig.C<QTreeWidget>("SmartList")->topLevelItemCount(), 0);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(rig.C<QTreeWidget>("SmartList")->topLevelItemCount(), 13) << "the next tick reads";
    EXPECT_FALSE(rig.Logged("Get S.M.A.R.T. command...")) << "the monitor is quiet";
    rig.C<QCheckBox>("SmTimerChk")->setChecked(false);
    EXPECT_FALSE(timer->isActive());
    // Switching off stops the timer and turns the lamp's fill to 0x808080.
    EXPECT_EQ(rig.C<ui::Lamp>("SmTimerLED")->Fill(), 0x808080u);
}

}  // namespace
}  // namespace kvl::test
