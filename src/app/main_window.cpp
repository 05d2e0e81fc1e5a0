/*
 * Builds the main window's widgets through the control set, creates the per-window drive services
 * and the bindings that tie each page to the shell, and routes window-level events: Esc and Break,
 * indicator timer ticks, closing and tooltip suppression. The construction order matters.
 * BindShell creates the DriveServices that the passport, S.M.A.R.T. and tools bindings take.
 * BindScan then puts the thread-aware log adapter in place before the scan, seek and report
 * bindings that use it. The destructor removes the shell hooks this window installed, but only
 * those that still point at its own objects.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <iterator>
#include <thread>

#include "app/bottom_panel.h"
#include "app/keyboard.h"
#include "app/tab_order.h"
#include "app/drive_services.h"
#include "app/passport_binding.h"
#include "app/report_binding.h"
#include "app/smart_binding.h"
#include "app/security_binding.h"
#include "app/hpa_binding.h"
#include "app/tools_binding.h"
#include "app/log_view.h"
#include "app/page_scroller.h"
#include "app/pages/pages.h"
#include "app/qt_ui_hooks.h"
#include "app/scan_binding.h"
#include "app/drive_control_binding.h"
#include "app/seek_binding.h"
#include "app/window_event_log.h"
#include "app/side_panel.h"

namespace kvl {

TFm::TFm(Shell& shell, QWidget* parent) : QMainWindow(parent), shell_(shell) {
    setObjectName(QStringLiteral("Fm"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    BuildUi();
    move(10, 10);
    resize(750, 525);
    BindShell();
    BindScan();
}

TFm::~TFm() {
    // The bindings are reset in this order before the members are destroyed. HPA reaches the scan,
    // seek and passport bindings through the window, and the report binding listens to the scan
    // and the seek test, so each goes before the bindings it uses.
    hpa_.reset();
    security_.reset();
    control_.reset();
    report_.reset();
    seek_.reset();
    scan_.reset();
    tools_.reset();
    smart_.reset();
    passport_.reset();
    // The shell is pointed back at its plain log only if it still uses this window's adapter, so a
    // log set elsewhere is left alone.
    if (shell_.ata.log == eventLog_.get()) shell_.ata.log = &shell_.log;
    qApp->removeEventFilter(this);
    shell_.logFile.onNameCleaned = nullptr;
    if (shell_.ata.ui == hooks_.get()) shell_.ata.ui = nullptr;
}

QTabWidget* TFm::MainPage() const { return C<QTabWidget>("MainPage"); }
QTableView* TFm::LogView() const { return C<QTableView>("StringLog"); }

void TFm::BuildUi() {
    // Every child widget inherits the window's 8-point font.
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    v->addWidget(new ui::StatusPanes(controls_, central));

    auto* middle = new QHBoxLayout;
    middle->setSpacing(2);
    // The page tabs come from the control set by name, parented to the central widget, so
    // C<QTabWidget>("MainPage") finds them later.
    auto* pages = qobject_cast<QTabWidget*>(controls_.W("MainPage", central));
    const auto captions = ui::PageCaptions();
    // This order must match PageCaptions, because captions[i] labels pageWidgets[i]. The Tests
    // page sits at index 2, which the tab-change handler relies on.
    QWidget* const pageWidgets[] = {new ui::StandartPage(controls_, pages), new ui::SmartPage(controls_, pages),
                                    new ui::TestsPage(controls_, pages),    new ui::AdvancedPage(controls_, pages),
                                    new ui::SetupPage(controls_, pages),    new ui::AboutPage(pages)};
    for (size_t i = 0; i < std::size(pageWidgets); ++i) {
        // Each page is wrapped in a scroller, so a page taller than its space scrolls instead of
        // squeezing.
        pages->addTab(new ui::PageScroller(pageWidgets[i], pages), QString::fromLatin1(captions[i]));
        ui::KeepTabOrderByGeometry(pageWidgets[i]);
    }
    middle->addWidget(pages, 1);
    auto* side = new ui::SidePanel(controls_, central);
    middle->addWidget(side);
    // The pages keep their own height and give way first (they scroll inside); what the window
    // has beyond them goes to the log, where every result arrives.
    v->addLayout(middle, 0);
    auto* bottom = new ui::BottomPanel(controls_, central);
    // Stretch 1 against the pages' 0 gives all extra height to the bottom panel.
    v->addWidget(bottom, 1);
    ui::KeepTabOrderByGeometry(side);
    ui::KeepTabOrderByGeometry(bottom);
    // The indicator timer is created by name; BindShell and closeEvent find it again through
    // C<QTimer>.
    controls_.Make("IndTimer", this);
    setCentralWidget(central);
}

void TFm::BindShell() {
    hooks_ = std::make_unique<QtUiHooks>([this] { RefreshIndicators(); });
    // The shell's drive code reaches the window through these hooks, which are given
    // RefreshIndicators as their callback.
    shell_.ata.ui = hooks_.get();
    // Without a speaker port the desktop's beep stands in (queued: the bell rings on workers too).
    shell_.speaker.SetFallback([](uint16_t, uint16_t) {
        QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    });
    BindLog();
    BindChannel();
    BindSetup();
    // The services must exist before the bindings below, which keep a reference to them.
    services_ = std::make_unique<DriveServices>(shell_.ata);
    passport_ = std::make_unique<PassportBinding>(*this, shell_, *services_);
    smart_ = std::make_unique<SmartBinding>(*this, shell_, *services_);
    security_ = std::make_unique<SecurityBinding>(*this, shell_);
    // HPA's handlers reach the scan and seek bindings, created later in BindScan, only when they
    // run, never during construction.
    hpa_ = std::make_unique<HpaBinding>(*this);
    tools_ = std::make_unique<ToolsBinding>(*this, shell_, *services_);
    connect(C<QTimer>("IndTimer"), &QTimer::timeout, this, [this] { RefreshIndicators(); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] { BreakAll(); });
    connect(C<QPushButton>("BreakBtn"), &QPushButton::clicked, this, [this] { BreakAll(); });
    ui::InstallWindowKeys(*this);
    connect(MainPage(), &QTabWidget::currentChanged, this, [this](int page) {
        // Switching to the Tests page puts the focus on "Qn".
        if (page == 2) C<QWidget>("Qn")->setFocus();
    });
    // A filter on the application sees every widget's events, and eventFilter uses it to drop
    // tooltips.
    qApp->installEventFilter(this);
}

void TFm::BindScan() {
    // Drive code logs through the adapter: a worker's lines wait for the window thread.
    eventLog_ = std::make_unique<WindowEventLog>(shell_.log, std::this_thread::get_id());
    // The shell's ATA log is switched to the adapter before any binding that hands it to a worker.
    shell_.ata.log = eventLog_.get();
    scan_ = std::make_unique<ScanBinding>(*this, shell_, *services_, *eventLog_);
    control_ = std::make_unique<DriveControlBinding>(*this, *services_);
    // The seek test shares the scan session's random source.
    seek_ = std::make_unique<SeekBinding>(*this, shell_, *services_, *eventLog_, scan_->Session().random);
    // It listens to the scan and the seek test.
    report_ = std::make_unique<ReportBinding>(*this, shell_, *services_);
}

void TFm::WaitForWorkers() {
    if (scan_) scan_->WaitForWorker();
    if (seek_) seek_->WaitForWorker();
}

void TFm::BreakAll() { scan_->BreakAll(); }  // the scan's Break All does the window's part too

void TFm::RefreshIndicators() {
    const LedRepaint r = shell_.OnIndicatorTick();
    if (r.statusChanged) C<QLabel>("StRegL")->setText(QString::fromStdString(r.statusText));
    if (r.errorChanged) C<QLabel>("ErRegL")->setText(QString::fromStdString(r.errorText));
    // Only the paints the shell reports, paintCount of them, are applied; the other indicators
    // keep their colors.
    for (int i = 0; i < r.paintCount; ++i) {
        const IndicatorPaint& p = r.paints[static_cast<size_t>(i)];
        QObject* o = controls_.Find(QString::fromLatin1(IndicatorName(p.which)));
        if (IsTextIndicator(p.which)) ui::SetTextColor(static_cast<QWidget*>(o), p.color);
        else if (auto* lamp = qobject_cast<ui::Lamp*>(o)) lamp->SetFill(p.color);
    }
    auto* breakLed = C<ui::Lamp>("BreakLed");
    // The Break LED's color is an atomic value that can change outside this call; the lamp is
    // repainted only when it differs.
    const uint32_t fill = shell_.ata.brk.BreakLedColor.load();
    if (breakLed->Fill() != fill) breakLed->SetFill(fill);
}

void TFm::SetWorkerAlive(bool alive) {
    // Only a change from alive to not alive counts as an end, so repeated false calls notify
    // OnWorkersEnded once.
    const bool ended = workerAlive_ && !alive;
    workerAlive_ = alive;
    if (ended) shell_.channel.OnWorkersEnded();
    ShowChannel();
}

bool TFm::SaveLog(const QString& path) {
    return ui::SaveLogTo(path, shell_.log, windowTitle(), shell_.time);
}

void TFm::closeEvent(QCloseEvent* e) {
    // A close during a drive command is asked for again when the command ends.
    if (RequestClose(services_->channel, shell_, *this, [this] { close(); }) == CloseStep::Defer) {
        e->ignore();
        return;
    }
    // The timer is stopped only once the close goes ahead, so no indicator tick runs while the
    // window closes.
    C<QTimer>("IndTimer")->stop();
    e->accept();
}


bool TFm::eventFilter(QObject* watched, QEvent* e) {
    // "Hints" off: no pop-up hints anywhere in the window.
    if (e->type() == QEvent::ToolTip && !shell_.app.Hints) return true;
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace kvl
