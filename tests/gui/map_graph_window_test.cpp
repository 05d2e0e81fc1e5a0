// The Tests page's block map and speed graph while a scan runs and after it: the map's hint,
// fills and letters, the switch between map and graph, the graph's scale and read-out, the
// overview strip. Pictures are checked by a few pixels at known places.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QContextMenuEvent>
#include <QToolButton>
#include <filesystem>

#include "app/block_map_view.h"
#include "scan/block_map.h"
#include "app/controls.h"
#include "app/graph_view.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

const VirtualDrive kFailingDrive{"failing", 2};

QString HintAt(ui::BlockMapView* grid, uint64_t index) {
    grid->MouseMovedTo(grid->CellRect(index).center());
    return grid->toolTip();
}

int PixelsOf(const QImage& image, QRgb rgb) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

TEST(MapWindow, HintsOfTheCellsAfterAScan) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("0", "10000");  // block 256: 39 whole blocks and one of 16 sectors
    w.Click("ScanStartBtn");
    EXPECT_FALSE(w.Grid()->isEnabled());  // no clicks while the scan runs
    ASSERT_TRUE(w.Finish());
    ui::BlockMapView* grid = w.Grid();
    EXPECT_TRUE(grid->isEnabled());
    ASSERT_EQ(grid->Rows(), 2u);
    EXPECT_EQ(HintAt(grid, 35), QStringLiteral("8960-9215"));  // cell (3, 1)
    EXPECT_EQ(HintAt(grid, 39), QStringLiteral("9984-10000"));  // the partial block ends at EndLba
    EXPECT_EQ(HintAt(grid, 41), QStringLiteral("9984-10000"));  // beyond the end: no new hint
    grid->MouseMovedTo(QPoint(10 * 32 + 2, 5));
    EXPECT_EQ(grid->toolTip(), QStringLiteral("Out of range"));
    // Unwired (the graph shown), the pointer changes nothing.
    w.C<QCheckBox>("DisGridChk")->setChecked(false);
    grid->MouseMovedTo(grid->CellRect(0).center());
    EXPECT_EQ(grid->toolTip(), QStringLiteral("Out of range"));
}

TEST(MapWindow, AJumpMakesTheHintUnknownAndPaintsItsMark) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.window->show();
    w.MeetTheDrive();
    w.C<QCheckBox>("AutoRepQnChk")->setChecked(false);
    w.Range("999424", "156301488");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(4));
    auto* right = w.C<ui::JumpPad>("Qn")->Key(8);
    emit right->pressed();
    emit right->released();
    ASSERT_TRUE(w.WaitForCells(w.Session().map.Size() + 4));
    w.Click("BreakBtn");
    ASSERT_TRUE(w.Finish());
    ui::BlockMapView* grid = w.Grid();
    EXPECT_EQ(HintAt(grid, 0), QStringLiteral("Unknown"));
    // The third block holds the unreadable sectors: blue with its yellow letter; the jump's '>' too.
    std::string cells;
    w.Session().map.Copy(0, w.Session().map.Size(), cells);
    ASSERT_EQ(cells[2], 'x') << cells;
    const size_t jump = cells.find('>');
    ASSERT_NE(jump, std::string::npos) << cells;
    const auto cellImage = [&](size_t index) {
        grid->ScrollToRow(index / 32);
        return grid->viewport()->grab().toImage().copy(grid->CellRect(index));
    };
    for (size_t index : {size_t{2}, jump}) {
        const QImage cell = cellImage(index);
        EXPECT_EQ(cell.pixelColor(0, 0), QColor(0, 0, 255)) << index;
        EXPECT_GT(PixelsOf(cell, qRgb(255, 255, 0)), 3) << index;
    }
    EXPECT_EQ(PixelsOf(cellImage(1), qRgb(255, 255, 0)), 0);
}

TEST(MapWindow, TheGridSwitchDuringAScanShowsTheGraphDrawnSoFar) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    auto* gridChk = w.C<QCheckBox>("DisGridChk");
    EXPECT_TRUE(gridChk->isChecked());
    EXPECT_TRUE(w.Grid()->isVisibleTo(w.window.get()));
    EXPECT_FALSE(w.C<QWidget>("GfMul")->isVisibleTo(w.window.get()));
    w.Range("0", "2000000");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(600));  // speed samples every 26 blocks, a point every 20 blocks
    gridChk->setChecked(false);
    EXPECT_FALSE(w.Grid()->isVisibleTo(w.window.get()));
    EXPECT_TRUE(w.C<QWidget>("GfMul")->isVisibleTo(w.window.get()));
    auto* gf = w.C<ui::GraphView>("GF");
    const QImage shown = gf->pixmap().toImage();
    EXPECT_GT(PixelsOf(shown, qRgb(0, 128, 0)), 10);
    // The read-out follows the pointer on the graph.
    gf->onMouseMove(100, 169);
    EXPECT_EQ(w.C<QLabel>("YCoord")->text(), QStringLiteral("53.9 MB/s"));
    EXPECT_EQ(w.C<QLabel>("XCoord")->text(), QString::number(100 * (2000000 / 376) / 2042) + " MB");
    // x5: its labels, and the next points by its divisor.
    w.C<ui::RadioGroup>("GfMul")->Item(1)->click();
    EXPECT_EQ(w.C<QLabel>("Gl6")->text(), QStringLiteral("20 (Mb/s)"));
    EXPECT_EQ(w.C<QLabel>("Gl0")->text(), QStringLiteral("3"));
    EXPECT_EQ(w.Session().graph.Scale(), GraphScale::X5);
    gridChk->setChecked(true);
    EXPECT_FALSE(gf->onMouseMove);
    w.Click("BreakBtn");
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(w.C<QLabel>("gfs1")->text(), QStringLiteral("130"));  // 2 x 133333 sectors, in Mb
}

TEST(MapWindow, OverviewShowsTheWholeMapAndScrollsToAClick) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.window->show();
    w.MeetTheDrive();
    w.C<QComboBox>("ScBlockSizeBox")->setEditText(QStringLiteral("32"));
    w.Range("990000", "1100000");  // 3438 blocks, 108 rows; the error near the start
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    ui::BlockMapView* grid = w.Grid();
    EXPECT_GT(grid->FirstVisibleRow(), 80u);  // the newest row was scrolled into view
    ui::MapOverview* overview = grid->Overview();
    ASSERT_TRUE(overview->isVisibleTo(w.window.get()));
    const QImage strip = overview->grab().toImage();
    EXPECT_GT(PixelsOf(strip, qRgb(0, 0, 255)), 0);  // the errors
    EXPECT_GT(PixelsOf(strip, qRgb(229, 229, 229)), overview->height() / 2);
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(5, 2));
    EXPECT_EQ(grid->FirstVisibleRow(), 0u);
    std::string cells;
    w.Session().map.Copy(0, 32 * 19, cells);
    const size_t error = cells.find_first_not_of("123456");
    ASSERT_NE(error, std::string::npos);
    EXPECT_EQ(w.CellColour(static_cast<int>(error)), QColor(0, 0, 255));
}

// The hint waits half a second under a still pointer, then follows the pointer at once.
TEST(MapWindow, TheHintShowsAfterItsPause) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.window->show();
    w.MeetTheDrive();
    w.Range("0", "10000");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    ui::BlockMapView* grid = w.Grid();
    QToolTip::hideText();
    QTest::mouseMove(grid->viewport(), grid->CellRect(35).center());
    QApplication::processEvents();
    EXPECT_EQ(grid->toolTip(), QStringLiteral("8960-9215"));
    EXPECT_FALSE(QToolTip::isVisible()) << "not before the pause";
    QTest::qWait(300);
    EXPECT_FALSE(QToolTip::isVisible()) << "not before the pause";
    QTest::qWait(400);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("8960-9215"));
    QTest::mouseMove(grid->viewport(), grid->CellRect(0).center());
    QApplication::processEvents();
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0-255")) << "a hint already up follows at once";
    QToolTip::hideText();
}

// "Save picture..." of a pop-up menu at `at` of `target`: the menu opens and its item is chosen.
void SaveFromMenu(QWidget* target, QPoint at) {
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Save picture..."));
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &e);
}

// The map's and the graph's pop-up menus save their pictures where the dialog says; a cancelled
// dialog writes nothing.
TEST(MapWindow, PopUpMenusSaveThePictures) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.window->show();
    w.MeetTheDrive();
    w.Range("999424", "1009664");  // 40 blocks, the third holds the unreadable sectors
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    TempDir dir;
    QStringList suggested;
    QString answer;
    w.window->Scan().savePictureDialog = [&](const QString& name) {
        suggested << name;
        return answer;
    };
    ui::BlockMapView* grid = w.Grid();
    SaveFromMenu(grid->viewport(), grid->CellRect(0).center());  // cancelled
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    answer = QString::fromStdString((dir.path() / "m.png").string());
    SaveFromMenu(grid->viewport(), grid->CellRect(0).center());
    const QImage map(answer);
    ASSERT_FALSE(map.isNull());
    EXPECT_EQ(map.width(), 32 * 10);
    EXPECT_EQ(map.pixelColor(2 * 10 + 1, 1), QColor(0, 0, 255)) << "the error cell";
    EXPECT_NE(map.pixelColor(1, 1), QColor(0, 0, 255));
    EXPECT_GT(PixelsOf(map.copy(2 * 10, 0, 10, 19), qRgb(255, 255, 0)), 3) << "its letter";

    w.C<QCheckBox>("DisGridChk")->setChecked(false);
    auto* gf = w.C<ui::GraphView>("GF");
    answer = QString::fromStdString((dir.path() / "g.png").string());
    SaveFromMenu(gf, QPoint(100, 100));
    const QImage graph(answer);
    ASSERT_FALSE(graph.isNull());
    EXPECT_GE(graph.width(), ui::GraphView::kWidth);
    EXPECT_GT(PixelsOf(graph, qRgb(0, 128, 0)), 10) << "the speed line";
    EXPECT_GT(PixelsOf(graph, qRgb(255, 0, 0)), 0) << "the error mark";
    EXPECT_EQ(suggested, (QStringList{"map.png", "map.png", "graph.png"}));
}

// Like a terminal: the map follows the newest row while the view is at the bottom; scrolled up to
// look at something, it stays there until the user goes back down.
TEST(MapWindow, NewRowsMoveTheViewOnlyWhileItIsAtTheBottom) {
    App();
    BlockMap map;
    ui::BlockMapView grid(nullptr);
    grid.resize(400, 200);
    grid.SetMap(&map);
    const auto append = [&](int rows) {
        for (int i = 0; i < rows * 32; ++i) map.Append('1');
        grid.Grew();
    };
    append(100);
    const uint64_t bottom = grid.FirstVisibleRow();
    EXPECT_GT(bottom, 80u);
    grid.ScrollToRow(10);
    append(5);
    EXPECT_EQ(grid.FirstVisibleRow(), 10u) << "a scroll up holds the view";
    grid.ScrollToRow(grid.Rows());  // back to the bottom
    append(5);
    EXPECT_EQ(grid.FirstVisibleRow() + grid.VisibleRows(), grid.Rows()) << "at the bottom it follows again";
    map.Clear();
    grid.ScrollToRow(3);
    append(60);
    EXPECT_GT(grid.FirstVisibleRow(), 40u) << "a new map starts at its newest row";
}

}  // namespace
}  // namespace kvl::test
