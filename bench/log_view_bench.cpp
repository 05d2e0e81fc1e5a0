// The event log as the window shows it: appending one row through the table model with the
// list view attached while it already holds 100,000 rows, and a repaint of the visible rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <QtGlobal>
#include <string>

#include "app/log_view.h"
#include "bench_app.h"
#include "base/log_model.h"

namespace {

constexpr size_t kRows = 100000;
const std::string kMessage = "Block 123456789 (256 sectors) read time 312.5 ms - slow";

using kvl::bench::App;

struct Rig {
    kvl::FixedTimeSource clock;
    kvl::LogModel log{clock};
    QTableView view;
    kvl::ui::LogTableModel* model;
    Rig() : model(new kvl::ui::LogTableModel(log, &view)) {
        kvl::ui::SetUpLogView(&view, model);
        view.resize(630, 90);
        view.show();
        for (size_t i = 0; i < kRows; ++i) log.AddLogLine(kMessage, false, static_cast<int>(i % 5));
        QApplication::processEvents();
    }
};

void BM_AppendRowThroughView(benchmark::State& state) {
    App();
    Rig rig;
    for (auto _ : state) rig.log.AddLogLine(kMessage, false, 1);
    QApplication::processEvents();
    state.counters["rows_at_end"] = static_cast<double>(rig.log.RowCount());
}
BENCHMARK(BM_AppendRowThroughView);

void BM_AppendRowAndRepaint(benchmark::State& state) {
    App();
    Rig rig;
    for (auto _ : state) {
        rig.log.AddLogLine(kMessage, false, 4);
        QApplication::processEvents();  // the scroll to the newest row and the repaint
    }
}
BENCHMARK(BM_AppendRowAndRepaint);

}  // namespace
