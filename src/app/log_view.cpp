/*
 * Adapts the shell's log row store to a Qt table. The model registers itself as the store's
 * observer, turns the store's append, change and reset notices into the matching model signals,
 * and reads each cell back from the store on demand. Helper functions set up the view with hidden
 * columns and scrolling that follows the newest row, copy selected rows to the clipboard, and ask
 * for a file name and save the log to it.
 */
#include "app/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

namespace kvl::ui {

LogTableModel::LogTableModel(LogModel& log, QObject* parent) : QAbstractTableModel(parent), log_(log) {
    // The store keeps a pointer to this model, so the destructor clears it before the model is
    // gone.
    log_.SetObserver(this);
}

LogTableModel::~LogTableModel() { log_.SetObserver(nullptr); }

int LogTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(log_.RowCount());
}

int LogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
        const LogRowView row = log_.Row(static_cast<size_t>(index.row()));
        switch (index.column()) {
        case kTime: return QString::fromStdString(row.time);
        // An error row's marker cell holds "4" and any other row holds a space; SetUpLogView hides
        // this column.
        case kMarker: return row.error ? QStringLiteral("4") : QStringLiteral(" ");
        case kMessage: return QString::fromStdString(row.text);
        default: return QString();
        }
    }
    if (role == Qt::ForegroundRole) {
        // The marker's red carries over to the message; the time stays black.
        if (index.column() < kMarker) return QColor(Qt::black);
        return log_.Row(static_cast<size_t>(index.row())).error ? QColor(Qt::red) : QColor(Qt::black);
    }
    return {};
}

void LogTableModel::RowsAboutToBeAppended(size_t first, size_t last) {
    // Store rows first..last, both inclusive, map one to one onto table rows; an append of rows 10
    // to 12 announces three rows.
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}

void LogTableModel::RowsAppended() { endInsertRows(); }

void LogTableModel::RowChanged(size_t row) {
    const int r = static_cast<int>(row);
    // The whole row, columns 0 through 3, is announced as changed.
    emit dataChanged(index(r, 0), index(r, kColumns - 1));
}

void LogTableModel::AboutToReset() { beginResetModel(); }

void LogTableModel::ResetDone() { endResetModel(); }

void SetUpLogView(QTableView* view, LogTableModel* model) {
    view->setModel(model);
    view->setColumnHidden(LogTableModel::kCaption, true);
    view->setColumnHidden(LogTableModel::kMarker, true);
    view->setColumnWidth(LogTableModel::kTime, 70);
    // One scroll to the newest row per burst of lines, once the event loop runs again.
    auto* pending = new QTimer(view);
    pending->setSingleShot(true);
    pending->setInterval(0);
    QObject::connect(pending, &QTimer::timeout, view, &QTableView::scrollToBottom);
    auto scroll = [pending] {
        // The timer is started only when it is idle, so a hundred lines appended before the event
        // loop returns cause a single scrollToBottom.
        if (!pending->isActive()) pending->start();
    };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, scroll);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, scroll);
    // A log that shows its newest line keeps showing it when the window (and so the log) changes
    // size; one scrolled back by the user stays where the user put it.
    auto* bar = view->verticalScrollBar();
    // The flag is shared so both lambdas see one value that outlives this function.
    auto following = std::make_shared<bool>(true);
    QObject::connect(bar, &QScrollBar::valueChanged, view,
                     [bar, following](int value) { *following = value == bar->maximum(); });
    QObject::connect(bar, &QScrollBar::rangeChanged, view, [bar, following](int, int max) {
        // When the range grows and the bar was at its maximum, it is moved to the new maximum,
        // which keeps the newest row in view.
        if (*following) bar->setValue(max);
    });
}

void CopySelectedLogRows(QTableView* view, const LogModel& log, QPlainTextEdit* staging) {
    std::vector<size_t> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(i.row()));
    // selectedRows comes in selection order; sorting it puts the rows in list order.
    std::sort(rows.begin(), rows.end());
    const QString text = QString::fromStdString(log.CopyText(rows));
    // The staging memo is optional; with a null pointer the text goes only to the clipboard.
    if (staging) {
        staging->clear();
        staging->setPlainText(text);
        staging->selectAll();
    }
    QApplication::clipboard()->setText(text);
}

QString AskLogFileName(QWidget* parent) {
    QFileDialog dialog(parent, QString(), QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = {QStringLiteral("BIN files (*.bin)"), QStringLiteral("Loaders (LDR) (*.ldr)"),
                                 QStringLiteral("Tracks (*.trk)"), QStringLiteral("Modules (*.m)"),
                                 QStringLiteral("Text files (*.txt)")};
    dialog.setNameFilters(filters);
    // Index 4 is "Text files".
    dialog.selectNameFilter(filters[4]);
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    dialog.selectFile(QStringLiteral("klog.txt"));
    // A cancelled dialog gives an empty string, which SaveLogTo rejects with false.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool SaveLogTo(const QString& path, const LogModel& log, const QString& caption, TimeSource& time) {
    if (path.isEmpty()) return false;
    // The saved file gets the caption and a short date from the given time source.
    return log.SaveToFile(path.toStdString(), caption.toStdString(), ShortDateText(time.Now()));
}

}  // namespace kvl::ui
