/*
 * Connects the passport list "Psp" and its buttons, check boxes and menu to the passport routines,
 * and shows their results in the window. Each user action builds a fresh PassportContext from the
 * ATA services, the shared state st_, the options opt_, this binding and the optional OS drive
 * access. The routines report back through the Show… methods, since the context carries this
 * binding. The one list serves two modes: a four-column passport and a six-column PCI table. Each
 * Show call rebuilds the columns for its mode. The constructor reads the check boxes into opt_
 * before connecting their toggles, so the options start out matching the controls.
 */
#include "app/passport_binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <filesystem>

#include "app/controls.h"
#include "app/drive_services.h"
#include "app/main_window.h"
#include "app/scan_binding.h"
#include "ata/os_access.h"
#include "base/event_log.h"
#include "channel/channel_owner.h"
#include "scan/scan_drive_facts.h"

namespace kvl {
namespace {

// The std::string is read as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The value is unpacked as 0xRRGGBB. For example, 0xFF8000 gives red 255, green 128, blue 0.
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The captions of the passport's four columns; column 0 is hidden.
const char* const kPassportCaptions[] = {"", "", "             Drive passport:", ""};
// The widths are indexed by column. Column 0 gets 0 because it is hidden in both modes.
constexpr int kPassportWidths[] = {0, 71, 188, 84};
constexpr int kPciWidths[] = {0, 67, 117, 66, 47, 47};

}  // namespace

PassportBinding::PassportBinding(TFm& window, Shell& shell, DriveServices& services)
    : window_(window), shell_(shell), services_(services) {
    // The default dialog preselects the first filter. For "Bin (*.bin);;All files (*)", the
    // section before the first ";;" is "Bin (*.bin)".
    openDialog_ = [this](const QString& dir, const QString& filters, const QString& title) {
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        return QFileDialog::getOpenFileName(&window_, title, dir, filters, &selected);
    };
    // The list is looked up once here, and every later method works on this pointer.
    list_ = window_.C<QTreeWidget>("Psp");
    // The list's own look: cream background, a navy bold font that uncoloured cells keep.
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, Rgb(rgb::kListBackground));
    pal.setColor(QPalette::Text, Rgb(rgb::kNavy));
    list_->setPalette(pal);
    QFont f = list_->font();
    f.setBold(true);
    list_->setFont(f);
    // With a custom policy, Qt only signals the request, and Bind answers it by showing PasspMenu.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    SetUpPassportColumns();
    SyncOptions();
    Bind();
}

PassportBinding::~PassportBinding() = default;

void PassportBinding::SyncOptions() {
    opt_.OnlyEc = window_.C<QCheckBox>("PspOnlyECChk")->isChecked();
    opt_.ResetPlus = window_.C<QCheckBox>("PspplusRstChk")->isChecked();
    opt_.SaveBin = window_.C<QCheckBox>("PassChk")->isChecked();
    opt_.HpaMb = window_.C<QCheckBox>("HpaMbBox")->isChecked();
    opt_.DisableColour = window_.C<QCheckBox>("DisClinPassChk")->isChecked();
    opt_.PassportOnPciDblClick = window_.C<QCheckBox>("PspDblChk")->isChecked();
    opt_.ApiDriveNumber = static_cast<uint8_t>(window_.C<QSpinBox>("ApiNumEdit")->value());
    // PioMode is set for every item except the first.
    opt_.PioMode = window_.C<ui::RadioGroup>("APIRg")->ItemIndex() != 0;
}

void PassportBinding::Bind() {
    // The options follow their controls at once, as the program reads the boxes where it uses them.
    const struct {
        const char* name;
        // This is a pointer to a bool member of PassportOptions. The lambda captures it by value
        // and writes opt_.*m, so one loop serves all six boxes.
        bool PassportOptions::*member;
    } boxes[] = {{"PspOnlyECChk", &PassportOptions::OnlyEc},     {"PspplusRstChk", &PassportOptions::ResetPlus},
                 {"PassChk", &PassportOptions::SaveBin},         {"HpaMbBox", &PassportOptions::HpaMb},
                 {"DisClinPassChk", &PassportOptions::DisableColour},
                 {"PspDblChk", &PassportOptions::PassportOnPciDblClick}};
    for (const auto& b : boxes) {
        connect(window_.C<QCheckBox>(b.name), &QCheckBox::toggled, this,
                [this, m = b.member](bool on) { opt_.*m = on; });
    }
    // This is a second connection to the same box. It redraws the colours, and Recolour reads the
    // box itself.
    connect(window_.C<QCheckBox>("DisClinPassChk"), &QCheckBox::toggled, this, [this] { Recolour(); });
    connect(window_.C<QCheckBox>("lbasyncChk"), &QCheckBox::toggled, this, [this](bool on) {
        PassportContext c = Context();
        LbaSyncChkClick(c, on);
    });

    connect(window_.C<QPushButton>("PASSBtn"), &QPushButton::clicked, this, [this] { Press(); });
    // Both buttons lead to the same Press.
    connect(window_.C<QPushButton>("PasspBtn"), &QPushButton::clicked, this, [this] { Press(); });
    connect(window_.C<QPushButton>("RzBitBtn4"), &QPushButton::clicked, this, [this] { OnOpenBin(); });

    // This sets a plain callback member on the radio group rather than connecting a Qt signal.
    window_.C<ui::RadioGroup>("APIRg")->onClick = [this](int item) { OnApiItem(item); };
    connect(window_.C<QSpinBox>("ApiNumEdit"), &QSpinBox::valueChanged, this, [this](int n) {
        PassportContext c = Context();
        ApiNumEditChange(c, static_cast<uint8_t>(n));
    });

    auto* menu = window_.C<QMenu>("PasspMenu");
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(list_->viewport()->mapToGlobal(at)); });
    connect(window_.C<QAction>("MenuItem1"), &QAction::triggered, this, [this] { CopyListToClipboard(); });
    connect(window_.C<QAction>("MenuItem3"), &QAction::triggered, this,
            [this] { window_.C<QPushButton>("PasspBtn")->click(); });

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The channel stays as it is while a worker lives or a drive command runs.
        if (services_.WorkerAlive()) return;
        DriveCommand command(services_.channel, DriveCommand::Workers::Run);
        // When the DriveCommand reports false, the selection change is dropped without any drive
        // work.
        if (!command) return;
        PassportContext c = Context();
        // The routine receives the indexes of the selected rows and whether the primary
        // application state permits the action.
        PspSelectItem(c, SelectedRows(), shell_.app.Primary.Permitted());
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        PassportContext c = Context();
        PspDblClick(c);
    });
}

PassportContext PassportBinding::Context() {
    // The logs folder is refreshed on every call. An empty LogDir gives ".", the current
    // directory.
    opt_.LogsFolder = shell_.paths.LogDir.empty() ? std::filesystem::path(".") : shell_.paths.LogDir;
    // os_ may be null when no disk device is set, and then the context carries a null OS access.
    PassportContext c{*services_.ata, st_, opt_, this, os_.get()};
    c.channel = &services_.channel;
    return c;
}

void PassportBinding::SetDiskDevice(DiskIoctlDevice* device) {
    // A null device drops the OS access. Later contexts then go through the ATA services only.
    os_ = device ? std::make_unique<OsDriveAccess>(*device, shell_.log) : nullptr;
}

bool PassportBinding::Press() {
    PassportContext c = Context();
    return PASSBtnClick(c);
}

int64_t PassportBinding::OpenFile(const QString& fileName) {
    // A cancelled dialog returns an empty name. That gives -1, and the drive is never touched.
    if (fileName.isEmpty()) return -1;
    // encodeName converts the name to the local file-system encoding before it becomes a path.
    const std::filesystem::path path = QFile::encodeName(fileName).toStdString();
    PassportContext c = Context();
    // The result is the Code() of the open, as a plain integer.
    return OpenPassportFile(c, path).Code();
}

void PassportBinding::OnOpenBin() {
    // A file replaces the drive record and may switch 48-bit addressing off: never under a
    // running scan or seek, whose next command would then reach another sector.
    if (services_.channel.CommandRunning() || services_.WorkerAlive()) return;
    const PassportContext c = Context();
    // The dialog opens in the logs folder, and "All files (*)" is added as a last filter choice.
    const QString name = openDialog_(QString::fromStdString(c.opt.LogsFolder.string()),
                                     QString::fromLatin1(kOpenBinFilter) + QStringLiteral(";;All files (*)"),
                                     QString::fromLatin1(kOpenBinTitle));
    OpenFile(name);
}

void PassportBinding::OnApiItem(int item) {
    PassportContext c = Context();
    ApiRgClick(c, item);
}

// ---- the list

void PassportBinding::SetUpPassportColumns() {
    // The list is shared with the PCI table, so it is cleared and its four columns are rebuilt
    // before each passport.
    list_->clear();
    list_->setColumnCount(4);
    QStringList captions;
    for (const char* caption : kPassportCaptions) captions << QString::fromLatin1(caption);
    list_->setHeaderLabels(captions);
    list_->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    list_->setHeaderHidden(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(false);  // the remark column keeps its 84 pixels
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Columns 1 to 3 take 71, 188 and 84 pixels, matching kPassportListWidth on the page.
    for (int i = 1; i < 4; ++i) list_->setColumnWidth(i, kPassportWidths[i]);
    list_->setColumnHidden(0, true);
    // The passport takes no selection, so itemSelectionChanged only fires in the PCI mode.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
}

void PassportBinding::ShowPassportRows(const std::vector<PassportRow>& rows) {
    SetUpPassportColumns();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const PassportRow& r : rows)
        items << new QTreeWidgetItem(QStringList{QString(), Q(r.label), Q(r.value), Q(r.remark)});
    list_->addTopLevelItems(items);
    // Colours are applied after all rows are in, because they are computed from each row's index
    // and texts.
    Recolour();
}

void PassportBinding::Recolour() {
    // Only the passport is coloured, not the PCI table.
    if (!st_.pciRows.empty() || list_->columnCount() != 4) return;
    const bool disabled = window_.C<QCheckBox>("DisClinPassChk")->isChecked();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // The row is rebuilt from the cells as shown. Each colour therefore depends on the row
        // index, the column, the current texts and the switch.
        const PassportRow r{item->text(1).toStdString(), item->text(2).toStdString(), item->text(3).toStdString()};
        for (int column = 1; column < 4; ++column) {
            const std::optional<uint32_t> colour = PassportCellColour(i, column, r, disabled);
            // An empty QVariant clears the foreground, so the cell falls back to the palette's
            // navy text.
            item->setData(column, Qt::ForegroundRole, colour ? QVariant(QBrush(Rgb(*colour))) : QVariant());
        }
    }
}

std::vector<size_t> PassportBinding::SelectedRows() const {
    // This collects the top-level row indexes that are selected, in list order. The result is
    // empty when nothing is selected.
    std::vector<size_t> selected;
    for (int r = 0; r < list_->topLevelItemCount(); ++r)
        if (list_->topLevelItem(r)->isSelected()) selected.push_back(static_cast<size_t>(r));
    return selected;
}

void PassportBinding::ShowPciTable(const std::vector<PciTableRow>& rows) {
    list_->clear();
    // Unlike the passport, this table allows one selected row, which feeds PspSelectItem.
    list_->setColumnCount(6);
    QStringList captions;
    for (const char* caption : kPciCaptions) captions << QString::fromLatin1(caption);
    list_->setHeaderLabels(captions);
    for (int i = 1; i < 6; ++i) list_->setColumnWidth(i, kPciWidths[i]);
    list_->setColumnHidden(0, true);
    list_->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    QList<QTreeWidgetItem*> items;
    for (const PciTableRow& row : rows) {
        QStringList texts;
        for (const std::string& t : PciRowTexts(row)) texts << Q(t);
        auto* item = new QTreeWidgetItem(texts);
        // Column 1 is centred both in the header and in each row.
        item->setTextAlignment(1, Qt::AlignCenter);
        items << item;
    }
    list_->addTopLevelItems(items);
}

void PassportBinding::CopyListToClipboard() {
    // Columns 1 onwards of every row. The hidden memo collects the lines and the clipboard gets the
    // memo's whole text, so the two always hold the same.
    const int columns = list_->columnCount();
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < list_->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list_->topLevelItem(r);
        std::vector<std::string> texts;
        for (int i = 1; i < columns; ++i) texts.push_back(item->text(i).toStdString());
        rows.push_back(std::move(texts));
    }
    auto* memo = window_.C<QPlainTextEdit>("clipboard");
    // ListClipboardText receives the full column count, including the hidden column 0.
    memo->setPlainText(Q(ListClipboardText(rows, columns)));
    QApplication::clipboard()->setText(memo->toPlainText());
}

// ---- what a read changes elsewhere in the window

void PassportBinding::ShowPanes(const PassportPanes& panes) {
    window_.C<QLabel>("HDPn1")->setText(Q(panes.hdPn1));
    window_.C<QLabel>("HdPn2")->setText(Q(panes.hdPn2));
    window_.C<QLabel>("HdPn3")->setText(Q(panes.hdPn3));
    window_.C<QLabel>("HdPn4")->setText(Q(panes.hdPn4));
}

void PassportBinding::ShowLeds(bool lba48, bool sata) {
    window_.C<ui::Lamp>("BigLbaLed")->SetFill(lba48 ? rgb::kLime : rgb::kLedGrey);
    window_.C<ui::Lamp>("SataDevLed")->SetFill(sata ? rgb::kYellow : rgb::kLedGrey);
}

void PassportBinding::ShowBigLbaCheck(bool enabled, bool /*checked*/) {
    // The checked state is ignored here. Only whether 48-bit addressing is allowed is kept.
    bigLbaAllowed_ = enabled;
    // The read has run the box's 48-bit switch (with its line); the box and its lists follow.
    shell_.channel.FollowLba48();
    window_.ShowChannel();
}

void PassportBinding::ShowHpa(const HpaControls& hpa) {
    auto* track = window_.C<QSlider>("HpaTrack");
    track->setEnabled(hpa.trackEnabled);
    track->setValue(hpa.trackPosition);
    // L1 is left unchanged when no text is given.
    if (hpa.l1) window_.C<QLineEdit>("L1")->setText(Q(*hpa.l1));
}

void PassportBinding::ShowAam(bool enabled, std::optional<int> trackPosition, const std::string& led) {
    // The slider and both of its buttons are enabled or disabled together.
    for (const char* name : {"AAMTrack", "AAMMinBtn", "AAMOffBtn"}) window_.C<QWidget>(name)->setEnabled(enabled);
    // The track stops at its minimum (128) for a level below it.
    if (trackPosition) window_.C<QSlider>("AAMTrack")->setValue(*trackPosition);
    // The LED text is set whatever the enabled state is.
    ui::SetLedText(window_.C<QLabel>("AAMLed"), Q(led));
}

// The scan follows the drive just read: its facts (MAX, sizes in "%") and class bounds.
void PassportBinding::DriveRead(const DrivePassport& p) { window_.Scan().PassportRead(p); }

void PassportBinding::ShowTestLimits(int64_t r) {
    auto* seekEnd = window_.C<QLineEdit>("SeekEndLbaEdit");
    // The seek end may reach r, and the start is capped at r − 1 so it stays below the end. For r
    // = 1000, the end is 1000 and the start is at most 999.
    seekEnd->setProperty("maximum", static_cast<qlonglong>(r));
    window_.C<QLineEdit>("SeekStartLbaEdit")->setProperty("maximum", static_cast<qlonglong>(r - 1));
    window_.Scan().ShowTestLimits(r);
    // The end box shows r only after the scan has taken the new limits.
    seekEnd->setText(QString::number(r));
}

void PassportBinding::EnableMaxLbaButton() { window_.C<QWidget>("MaxLbaButton")->setEnabled(true); }

void PassportBinding::ShowChannelPorts(uint16_t base, uint16_t ctrl) {
    // The channel selection checks the ports and fills the two boxes.
    shell_.channel.ApplyPciRow(base, ctrl);
    // The channel view is refreshed after ApplyPciRow.
    window_.ShowChannel();
}

void PassportBinding::ShowRegisterOnlyChecks(bool visible) {
    // These four checks are shown or hidden together.
    for (const char* name : {"PspOnlyECChk", "PspplusRstChk", "biglbaChk", "IgnDRDYChk"})
        window_.C<QWidget>(name)->setVisible(visible);
}

// click() emits clicked, so Press runs through the connection made in Bind.
void PassportBinding::PressPassportButton() { window_.C<QPushButton>("PASSBtn")->click(); }

}  // namespace kvl
