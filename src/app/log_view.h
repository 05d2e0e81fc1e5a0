#pragma once
// The event log list: a table model over the shell's row store (four columns: hidden caption,
// time, hidden kind marker, message; error rows draw their message red) and its pop-up menu.
#include <QAbstractTableModel>
#include <QString>

#include "base/log_model.h"

class QTableView;
class QMenu;
class QPlainTextEdit;

namespace kvl::ui {

class LogTableModel : public QAbstractTableModel, public LogObserver {
public:
    enum Column { kCaption = 0, kTime = 1, kMarker = 2, kMessage = 3, kColumns = 4 };

    LogTableModel(LogModel& log, QObject* parent);
    ~LogTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // LogObserver
    void RowsAboutToBeAppended(size_t first, size_t last) override;
    void RowsAppended() override;
    void RowChanged(size_t row) override;
    void AboutToReset() override;
    void ResetDone() override;

private:
    LogModel& log_;
};

// Shapes the list (column widths, hidden columns, scrolling to the newest row).
void SetUpLogView(QTableView* view, LogTableModel* model);

// The pop-up menu's commands.
// "Copy selected text": the selected rows in list order through the staging memo to the clipboard.
void CopySelectedLogRows(QTableView* view, const LogModel& log, QPlainTextEdit* staging);
// "Save log to file": asks for a name ("Text files" preselected, "klog.txt" proposed).
QString AskLogFileName(QWidget* parent);
bool SaveLogTo(const QString& path, const LogModel& log, const QString& caption, TimeSource& time);

}  // namespace kvl::ui
