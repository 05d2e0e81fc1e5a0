/*
 * Connects the S.M.A.R.T. page's widgets to the SMART core. The constructor sets up the attribute
 * and test lists, takes the file-save option and monitor period from their widgets, and shows the
 * test selection and status lamp once before Bind connects the buttons, boxes, monitor timer and
 * context menu. Handlers run through With with a SmartContext. The core answers through
 * ShowAttributes, ShowTests, ShowStatusLed, ShowTemperature, ShowTestNumber and ShowMonitor.
 * ShowMonitor starts or stops the SmartTimer, and each tick of that timer reads the drive again
 * through Read, which reports every read that ran to onDriveRead.
 */
#include "app/smart_binding.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "app/controls.h"
#include "app/drive_services.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "channel/channel_owner.h"

namespace kvl {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Unpacks a 0xRRGGBB value; for example, 0x102030 gives red 16, green 32 and blue 48.
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The attribute list: column 0 and the pre-failure marker (8) are hidden.
const char* const kAttributeCaptions[] = {"", "ID ", " Name", "Value", "Wrst ", "Tresh", "Raw      ", "Health", ""};
// The widest text each narrow column holds (the raw column: until a read shows wider); the
// name takes the rest of the list's width.
const char* const kAttributeWidest[] = {"", "255", "", "255", "255", "255", "99999999", " \u2022\u2022\u2022\u2022\u2022", ""};
// These are indices into the attribute captions: the name column stretches, and the raw column is
// re-fitted after every read.
constexpr int kNameColumn = 2, kRawColumn = 6;
// There is one alignment per caption, in the same order, used both for the header and for each
// row's cells.
constexpr Qt::Alignment kAttributeAlign[] = {Qt::AlignLeft,  Qt::AlignRight, Qt::AlignLeft,
                                             Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight,
                                             Qt::AlignRight, Qt::AlignLeft,  Qt::AlignLeft};
// Column 0 is hidden, column 1 holds the stretched text and column 2 holds the centred value.
const char* const kTestCaptions[] = {"", "Parameters of SMART data collections tests / Status after tests:", "Value"};
constexpr int kTestTextColumn = 1, kTestValueColumn = 2;

// A narrow column as wide as its widest text or its caption, whichever is wider.
int FittedWidth(const QTreeWidget* list, const QString& widest, const QString& caption) {
    const QStyle* style = list->style();
    const QFontMetrics text(list->font()), head(list->header()->font());
    // The item's text margins and the header's, with a little air.
    const int textMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 2;
    const int headMargins = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header()) + 2;
    // The caption is trimmed before measuring, so padded captions such as "Raw      " do not widen
    // the column. For example, a 20-pixel "255" plus 6 gives 26, and a 30-pixel "Tresh" plus 10
    // gives 40, so the column is 40 wide.
    return std::max(text.horizontalAdvance(widest) + textMargins, head.horizontalAdvance(caption.trimmed()) + headMargins);
}

void Look(QTreeWidget* list, uint32_t background, bool bold) {
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, Rgb(background));
    // The palette sets the list's background to the given colour and its text to navy.
    pal.setColor(QPalette::Text, Rgb(rgb::kNavy));
    list->setPalette(pal);
    QFont f = list->font();
    f.setBold(bold);
    list->setFont(f);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHeaderHidden(false);
    list->header()->setSectionsMovable(false);
    // With the last section not stretching, only the column given Stretch takes the spare width.
    list->header()->setStretchLastSection(false);
}

}  // namespace

SmartBinding::SmartBinding(TFm& window, Shell& shell, DriveServices& services)
    : window_(window), shell_(shell), services_(services) {
    openDialog_ = [this](const QString& dir, const QString& filters, const QString& title) {
        // The first filter of the ";;"-separated list is the one initially selected.
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        return QFileDialog::getOpenFileName(&window_, title, dir, filters, &selected);
    };
    list_ = window_.C<QTreeWidget>("SmartList");
    tests_ = window_.C<QTreeWidget>("SmartTestList");
    SetUpLists();
    // Signals only report later changes, so the current states of the checkbox and spin box are
    // read once here.
    opt_.SaveBin = window_.C<QCheckBox>("SmrtChkFileSave")->isChecked();
    st_.monitorPeriod = window_.C<QSpinBox>("NumberEdit8")->value();
    // This applies the state's current test item once, so the test controls match it before any
    // user change.
    With([](SmartContext& c) { SmScanBoxChange(c, c.st.testItem); });
    ShowStatusLed(st_.led);
    Bind();
}

SmartBinding::~SmartBinding() = default;

PassportContext SmartBinding::PassportContextNow() { return window_.Passport().Context(); }

SmartClick SmartBinding::Read(bool monitorTick) {
    // Timer ticks and button clicks take separate core paths, but both return a SmartClick.
    const SmartClick click = With([monitorTick](SmartContext& c) { return monitorTick ? SmartTimerTick(c) : SmartBtnClick(c); });
    // onDriveRead only hears about reads that actually ran.
    if (click.Ran() && onDriveRead) onDriveRead(click);
    return click;
}

void SmartBinding::Bind() {
    const struct {
        const char* button;
        bool (*handler)(SmartContext&);
    } commands[] = {{"SmartOnBtn", SmartOnBtnClick},
                    {"SmartOFFBtn", SmartOffBtnClick},
                    {"SmartAtsOnBtn", SmartAutosaveOnBtnClick},
                    {"SmartAtsOFFBtn", SmartAutosaveOffBtnClick},
                    {"RzBitBtn13", BeginSmartTest},
                    {"RzBitBtn29", AbortSmartTest}};
    for (const auto& cmd : commands) {
        connect(window_.C<QPushButton>(cmd.button), &QPushButton::clicked, this,
                [this, h = cmd.handler] { With(h); });
    }
    connect(window_.C<QPushButton>("SmartBtn"), &QPushButton::clicked, this, [this] { Read(false); });
    connect(window_.C<QPushButton>("RzBitBtn2"), &QPushButton::clicked, this, [this] { OnOpenBin(); });
    // The save option is kept only in opt_ and goes to no handler.
    connect(window_.C<QCheckBox>("SmrtChkFileSave"), &QCheckBox::toggled, this, [this](bool on) { opt_.SaveBin = on; });

    connect(window_.C<QComboBox>("SmScanBox"), &QComboBox::currentIndexChanged, this,
            [this](int item) { With([item](SmartContext& c) { SmScanBoxChange(c, item); }); });
    connect(window_.C<QSpinBox>("SmVSTestEdit"), &QSpinBox::valueChanged, this,
            [this](int n) { With([n](SmartContext& c) { return SetTestNumber(c, n); }); });

    connect(window_.C<QCheckBox>("SmTimerChk"), &QCheckBox::toggled, this,
            [this](bool on) { With([on](SmartContext& c) { SmTimerChkClick(c, on); }); });
    connect(window_.C<QSpinBox>("NumberEdit8"), &QSpinBox::valueChanged, this,
            [this](int s) { With([s](SmartContext& c) { return SetMonitorPeriod(c, s); }); });
    connect(window_.C<QTimer>("SmartTimer"), &QTimer::timeout, this, [this] { Read(true); });

    auto* menu = window_.C<QMenu>("SmartMenu");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(list_->viewport()->mapToGlobal(at)); });
    connect(window_.C<QAction>("MenuItem2"), &QAction::triggered, this, [this] { CopyToClipboard(); });
    connect(window_.C<QAction>("Clearscreen1"), &QAction::triggered, this,
            [this] { With([](SmartContext& c) { ClearSmartScreen(c); }); });
    connect(window_.C<QAction>("OpenBINfile1"), &QAction::triggered, this,
            [this] { window_.C<QPushButton>("RzBitBtn2")->click(); });
}

void SmartBinding::SetUpLists() {
    Look(list_, smart::kAttributeBackground, true);
    list_->setColumnCount(9);
    QStringList captions;
    for (const char* c : kAttributeCaptions) captions << QString::fromLatin1(c);
    list_->setHeaderLabels(captions);
    // Every column reads at the window's default size: the numbers' columns fit their widest
    // text, the name stretches over the rest (a name too long for it is elided, whole in its hint).
    for (int i = 0; i < 9; ++i) {
        // The name column gets no fixed width because it stretches.
        if (i != kNameColumn)
            list_->setColumnWidth(i, FittedWidth(list_, QString::fromUtf8(kAttributeWidest[i]), captions[i]));
        list_->headerItem()->setTextAlignment(i, kAttributeAlign[i] | Qt::AlignVCenter);
    }
    list_->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    // Columns 0 and 8 stay hidden; the pre-failure marker is still filled into column 8 for each
    // row.
    list_->setColumnHidden(0, true);
    list_->setColumnHidden(8, true);

    Look(tests_, smart::kTestBackground, false);
    tests_->setColumnCount(3);
    captions.clear();
    for (const char* c : kTestCaptions) captions << QString::fromLatin1(c);
    tests_->setHeaderLabels(captions);
    // The value stays in view; the long status texts are elided, whole in their hints.
    tests_->setColumnWidth(kTestValueColumn, FittedWidth(tests_, QStringLiteral("65535"), captions[kTestValueColumn]));
    tests_->header()->setSectionResizeMode(kTestTextColumn, QHeaderView::Stretch);
    tests_->headerItem()->setTextAlignment(kTestValueColumn, Qt::AlignCenter);
    tests_->setColumnHidden(0, true);
    // The test list is drawn with grid lines.
    tests_->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #C0C0C0; "
                                         "border-bottom: 1px solid #C0C0C0; }"));
}

void SmartBinding::ShowAttributes(const std::vector<SmartAttributeRow>& rows) {
    // Every call rebuilds the list from scratch; clear deletes the previous items.
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const SmartAttributeRow& r : rows) {
        auto* item = new QTreeWidgetItem(QStringList{QString(), QString::number(r.id), Q(r.name),
                                                     QString::number(r.value), QString::number(r.worst),
                                                     QString::number(r.threshold), Q(r.rawText), Q(r.health),
                                                     Q(PreFailureMarker(r.preFailure))});
        // The name column can elide, so the tooltip carries the full name.
        item->setToolTip(kNameColumn, item->text(kNameColumn));
        // Only the visible columns 1 to 7 are aligned and coloured, and a cell gets a colour only
        // when AttributeCellColour returns one.
        for (int column = 1; column <= 7; ++column) {
            item->setTextAlignment(column, kAttributeAlign[column] | Qt::AlignVCenter);
            if (const auto colour = AttributeCellColour(r, column))
                item->setData(column, Qt::ForegroundRole, QBrush(Rgb(*colour)));
        }
        items << item;
    }
    list_->addTopLevelItems(items);
    // The raw column as wide as its widest number, the name the rest.
    const QFontMetrics metrics(list_->font());
    QString widest = QString::fromUtf8(kAttributeWidest[kRawColumn]);
    // The widest text is chosen by measured width, not by character count, starting from
    // "99999999", so the raw column never gets narrower than that. For example, a wider raw value
    // such as "123456789012" widens the column, while shorter ones leave it as it is.
    for (const QTreeWidgetItem* item : items)
        if (metrics.horizontalAdvance(item->text(kRawColumn)) > metrics.horizontalAdvance(widest)) widest = item->text(kRawColumn);
    list_->setColumnWidth(kRawColumn, FittedWidth(list_, widest, list_->headerItem()->text(kRawColumn)));
}

void SmartBinding::ShowTests(const std::optional<SmartTestRows>& rows, int meter) {
    // The list is cleared and the meter set before the early return, so a missing result leaves an
    // empty list with the given meter.
    tests_->clear();
    window_.C<QProgressBar>("SmtMeter")->setValue(meter);
    if (!rows) return;
    QList<QTreeWidgetItem*> items;
    // Exactly indexes 0 to 4 of rows are read.
    for (int i = 0; i < 5; ++i) {
        const SmartTestRow& r = (*rows)[static_cast<size_t>(i)];
        auto* item = new QTreeWidgetItem(QStringList{QString(), Q(r.text), Q(r.value)});
        item->setTextAlignment(kTestValueColumn, Qt::AlignCenter);
        item->setToolTip(kTestTextColumn, item->text(kTestTextColumn));
        for (int column = 1; column <= 2; ++column)
            item->setData(column, Qt::ForegroundRole, QBrush(Rgb(TestCellColour(*rows, i, column))));
        items << item;
    }
    tests_->addTopLevelItems(items);
}

void SmartBinding::ShowStatusLed(const SmartStatusLed& led) {
    window_.C<ui::Lamp>("SmartLed")->SetFill(led.fill);
    auto* label = window_.C<QLabel>("SmrtStLabel");
    label->setText(Q(led.text));
    ui::SetTextColor(label, led.textColour);
}

void SmartBinding::ShowTemperature(const std::string& text) {
    ui::SetLedText(window_.C<QLabel>("SeekTmprtLed"), Q(text));
}

void SmartBinding::ShowTestNumber(int number, bool enabled, bool focus) {
    auto* box = window_.C<QSpinBox>("SmVSTestEdit");
    {
        // The blocker keeps setValue from emitting valueChanged, which Bind sends back to the core
        // as SetTestNumber.
        const QSignalBlocker block(box);
        box->setValue(number);
    }
    box->setEnabled(enabled);
    if (focus) box->setFocus();
}

void SmartBinding::ShowMonitor(uint32_t ledColour, int periodMs) {
    window_.C<ui::Lamp>("SmTimerLED")->SetFill(ledColour);
    auto* timer = window_.C<QTimer>("SmartTimer");
    // A period of zero or less stops the monitor timer.
    if (periodMs <= 0) {
        timer->stop();
        return;
    }
    // start() restarts the countdown, so the timer is only restarted when its interval changes or
    // it is stopped; otherwise repeated calls would keep pushing back the next tick.
    if (timer->interval() != periodMs || !timer->isActive()) timer->start(periodMs);
}

SmartReadResult SmartBinding::OpenFile(const QString& fileName) {
    // An empty name, which is what a cancelled dialog returns, fails without calling the core.
    if (fileName.isEmpty()) return {SmartReadOutcome::FileFailed, 0};
    // encodeName converts the name to the local 8-bit file name encoding before it becomes a path.
    const std::filesystem::path path = QFile::encodeName(fileName).toStdString();
    return With([&path](SmartContext& c) { return OpenSmartFile(c, path); });
}

void SmartBinding::OnOpenBin() {
    // A modal dialog inside another command's wait would run that command's events around it.
    if (services_.channel.CommandRunning()) return;
    const PassportContext pc = PassportContextNow();
    // The dialog opens in the passport options' logs folder. Its filter list is the SMART filter
    // followed by All files, and the first is selected.
    const QString name = openDialog_(QString::fromStdString(pc.opt.LogsFolder.string()),
                                     QString::fromLatin1(kOpenSmartFilter) + QStringLiteral(";;All files (*)"),
                                     QString::fromLatin1(kOpenSmartTitle));
    OpenFile(name);
}

void SmartBinding::CopyToClipboard() {
    // The hidden memo holds the text and the clipboard gets the memo's whole text.
    auto* memo = window_.C<QPlainTextEdit>("clipboard");
    // The memo is overwritten with the text built from the current rows on every copy.
    memo->setPlainText(Q(SmartClipboardText(st_.rows)));
    QApplication::clipboard()->setText(memo->toPlainText());
}

}  // namespace kvl
