/*
 * Shows the candidate disks in a dialog, one row each, and returns the device node of the row
 * picked. The constructor fills the list, sizes the columns and wires the buttons. Chosen reads
 * the selection after exec returns, and PickDevice joins the two to the program options, writing
 * the device only when the dialog is accepted.
 */
#include "app/disk_picker.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/program.h"
#include "base/decimal_size.h"
#include "shell/program_title.h"

namespace kvl {

DiskPickerDialog::DiskPickerDialog(const std::vector<DiskCandidate>& disks, QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("DiskPicker"));
    setWindowTitle(QStringLiteral("Open a disk - ") + QString::fromLatin1(kProgramTitle));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(disks.empty() ? QStringLiteral("No whole disk found. Cancel keeps the virtual drive.")
                                          : QStringLiteral("The disk to open through ATA pass-through. "
                                                           "Cancel keeps the virtual drive."),
                            this);
    note->setObjectName(QStringLiteral("DiskPickerNote"));
    layout->addWidget(note);

    list_->setObjectName(QStringLiteral("DiskList"));
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    // The headers are in the order of the Column enum, which the rows index by.
    list_->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Model"), QStringLiteral("Serial"),
                            QStringLiteral("Size"), QStringLiteral("ATA pass-through")});
    for (const DiskCandidate& d : disks) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(kNode, QString::fromStdString(d.node));
        row->setText(kModel, QString::fromStdString(d.model));
        row->setText(kSerial, QString::fromStdString(d.serial));
        row->setText(kSize, QString::fromStdString(DecimalSize(d.bytes)));
        // The cell shows the decimal size, and its tooltip adds the binary form.
        row->setToolTip(kSize, QString::fromStdString(DecimalSizeWithBinary(d.bytes)));
        row->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(kPassThrough, d.passThrough ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    // Columns are sized after all rows are in, so the widest text decides each width.
    for (int c = 0; c < kColumns; ++c) list_->resizeColumnToContents(c);
    layout->addWidget(list_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("DiskPickerButtons"));
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click accepts the dialog, just as Open does.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this, open] { open->setEnabled(!list_->selectedItems().isEmpty()); });
    // Open starts disabled. Selecting the first row just below emits itemSelectionChanged, which
    // enables it, so Open stays disabled only when there are no disks.
    open->setEnabled(false);
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    // The width fits all columns plus 40 pixels of margin.
    resize(list_->header()->length() + 40, 320);
}

std::string DiskPickerDialog::Chosen() const {
    const QList<QTreeWidgetItem*> rows = list_->selectedItems();
    return rows.isEmpty() ? std::string() : rows.constFirst()->text(kNode).toStdString();
}

void PickDevice(ProgramOptions& options, const SystemDisks& disks, const std::string& devDir, QWidget* parent) {
    // This is cleared before the dialog runs, so it is off whether the user opens a disk or
    // cancels.
    options.listDevices = false;
    DiskPickerDialog dialog(ListDiskCandidates(disks, devDir), parent);
    // Cancelling or closing the dialog leaves options.device unchanged.
    if (dialog.exec() != QDialog::Accepted) return;
    options.device = dialog.Chosen();
}

}  // namespace kvl
