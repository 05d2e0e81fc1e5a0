/*
 * Ties the Tests page's scan controls and Setup's scan switches to a ScanSession and shows what
 * its worker publishes. The constructor wires the set-up controls, the run controls, Setup's
 * switches and the map and graph, in that order, each reading the designed control values into the
 * session once. A start goes through StartClicked, which holds a DriveCommand around ScanBtnClick
 * and starts the pump when a scan begins. Every tick Pump runs pending channel work and PumpScan,
 * then refreshes the map, graph, adaptor and log, and stops once nothing is under way. The session
 * calls back through the ScanView and ScanHost overrides, and the Set and Quietly helpers write
 * its values back without firing the handlers that read them.
 */
#include "app/scan_binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <algorithm>

#include "app/block_map_view.h"
#include "app/drive_services.h"
#include "app/graph_view.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/seek_binding.h"
#include "app/window_event_log.h"
#include "base/local_time.h"
#include "identify/passport.h"
#include "scan/map_picture.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_worker.h"

namespace kvl {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Blocks w's signals only while f runs; the QSignalBlocker restores the earlier state when it goes
// out of scope.
template <class W, class F>
void Quietly(W* w, F&& f) {
    const QSignalBlocker block(w);
    f(w);
}

// Writes only when the text differs, and with signals blocked, so that showing the session's
// options does not fire textChanged and run ReadTextBoxes again.
void SetText(QLineEdit* e, const QString& t) {
    if (e->text() != t) Quietly(e, [&](QLineEdit* x) { x->setText(t); });
}

void SetLabel(QLabel* l, const QString& t) {
    if (l->text() != t) l->setText(t);
}

// Blocked so that showing a value does not run toggled handlers such as the log boxes' or
// AutoRepQnChk's.
void SetChecked(QCheckBox* b, bool on) {
    if (b->isChecked() != on) Quietly(b, [&](QCheckBox* x) { x->setChecked(on); });
}

// Indexed by ScanDirection's value: BindSetUp casts the index to ScanDirection and ShowLook
// compares it with look.direction, so the order must follow the enum's.
constexpr const char* kImages[] = {"ImgFWD", "ImgREV", "ImgRND", "ImgBTF"};
// Shown from Counters.ClassCount[0..5] in ShowDisplay, one label per class.
constexpr const char* kCounters[] = {"Tim1Lab", "Tim2Lab", "Tim3Lab", "Tim4Lab", "Tim5Lab", "Tim6Lab"};
constexpr const char* kBounds[] = {"scTim5", "scTim20", "scTim50", "scTim200", "scTim600"};
// PauseLed's two fills: Blink flashes the second and returns to the first, and ShowDisplay
// restores the first whenever blinking stops.
constexpr uint32_t kPauseLedIdle = 0xB4B4B4, kPauseLedFlash = 0x0000FF;

}  // namespace

// random_ is declared before session_ in the class, so it is constructed before the session is
// given a reference to it.
ScanBinding::ScanBinding(TFm& window, Shell& shell, DriveServices& services, WindowEventLog& log)
    : QObject(&window), w_(window), shell_(shell), services_(services), log_(log),
      session_(*services.ata, services.channel, random_) {
    pump_.setInterval(kPumpMs);
    connect(&pump_, &QTimer::timeout, this, [this] { Pump(); });
    BindSetUp();
    BindRun();
    BindSetupPage();
    BindMapAndGraph();
    // Pause and the pad's keys stay disabled until a ShowDisplay reports a running scan.
    ShowRunOnlyControls(false);
}

void ScanBinding::ShowRunOnlyControls(bool running) {
    // Pause and the jump pad's keys do nothing without a scan: they are offered only while one
    // runs (their hints say so; the pad still takes its arrow keys).
    w_.C<QWidget>("PauseBtn")->setEnabled(running);
    auto* pad = w_.C<ui::JumpPad>("Qn");
    // The same codes eventFilter gives the arrow keys: Up 1, Down 2, Left 4, Right 8.
    for (int code : {1, 2, 4, 8}) pad->Key(code)->setEnabled(running);
}

// ---- the map and the graph

void ScanBinding::BindMapAndGraph() {
    map_ = w_.C<ui::BlockMapView>("Grid");
    // The view reads the session's map in place; Grew and SetFrame tell it when to redraw.
    map_->SetMap(&session_.map);
    map_->onSavePicture = [this] { SavePicture(true); };
    graph_ = w_.C<ui::GraphView>("GF");
    graph_->onSavePicture = [this] { SavePicture(false); };
    auto* grid = w_.C<QCheckBox>("DisGridChk");
    connect(grid, &QCheckBox::toggled, this, [this](bool on) { DisGridChkClick(on); });
    w_.C<ui::RadioGroup>("GfMul")->onClick = [this](int item) { GfMulClick(item); };
    // toggled fires only on a change, so the box's designed state is applied here once.
    DisGridChkClick(grid->isChecked());
    ShowGraph();
}

void ScanBinding::DisGridChkClick(bool checked) {
    map_->setVisible(checked);
    w_.C<QWidget>("GfMul")->setVisible(!checked);
    map_->setCursor(Qt::PointingHandCursor);
    map_->SetHintWired(checked);
    // The graph takes pointer moves only while it is the one shown; the map's hint wiring follows
    // the same switch.
    if (checked) {
        graph_->onMouseMove = nullptr;
    } else {
        graph_->onMouseMove = [this](int x, int y) { GFMouseMove(x, y); };
        graph_->setCursor(Qt::CrossCursor);
    }
    if (w_.MainPage()->currentIndex() == 2) w_.C<QWidget>("Qn")->setFocus();
}

void ScanBinding::GfMulClick(int item) {
    // Clamped so that an index outside the group gives a valid scale: -1 becomes 0, 5 becomes 2.
    const auto scale = static_cast<GraphScale>(std::clamp(item, 0, 2));
    session_.graph.SetScale(scale);
    const auto& labels = GraphYLabels(scale);
    // Seven y labels, Gl0 to Gl6, from the scale's label table.
    for (int k = 0; k < 7; ++k) {
        auto* label = w_.C<QLabel>(("Gl" + std::to_string(k)).c_str());
        SetLabel(label, QString::fromLatin1(labels[static_cast<size_t>(k)]));
        label->adjustSize();  // the labels sit on the graph, outside any layout
    }
}

void ScanBinding::GFMouseMove(int x, int y) {
    const GraphReadout r = ReadGraphAt(x, y, graph_->height(), session_.graph.Scale(), session_.graph.SectorsPerPixel());
    SetLabel(w_.C<QLabel>("YCoord"), Q(r.y));
    SetLabel(w_.C<QLabel>("XCoord"), Q(r.x));
}

void ScanBinding::ClearSpeedGraph() {
    session_.graph.Clear();
    ShowGraph();
}

void ScanBinding::ShowGraph() {
    PixelImage picture;
    // Show runs only when Snapshot returns true; graphShown_ holds the version on screen, so an
    // unchanged picture is not drawn again on every pump tick.
    if (session_.graph.Snapshot(picture, graphShown_)) graph_->Show(picture);
    const std::array<std::string, 8> xs = session_.graph.XLabels();
    for (int k = 0; k < 8; ++k) {
        auto* label = w_.C<QLabel>(("gfs" + std::to_string(k)).c_str());
        // Unchanged labels are skipped so that adjustSize runs only when a text changes.
        if (label->text() == Q(xs[static_cast<size_t>(k)])) continue;
        label->setText(Q(xs[static_cast<size_t>(k)]));
        label->adjustSize();
    }
}

void ScanBinding::SavePicture(bool map) {
    const QString suggested = map ? QStringLiteral("map.png") : QStringLiteral("graph.png");
    // savePictureDialog, when set, replaces the modal dialog; an empty path means cancelled and
    // nothing is written.
    const QString path = savePictureDialog ? savePictureDialog(suggested)
                                           : QFileDialog::getSaveFileName(&w_, QStringLiteral("Save picture"), suggested,
                                                                          QStringLiteral("PNG pictures (*.png)"));
    if (path.isEmpty()) return;
    const PixelImage picture = map ? MapPicture(session_.map) : session_.graph.LabelledPicture();
    // A failed write becomes an error line in the log rather than a message box.
    if (!picture.WritePng(path.toStdString())) log_.AddLogLine("Can't write " + path.toStdString(), false, kLogError);
}

ScanBinding::~ScanBinding() {
    // No event processing here: the window is going.
    pump_.stop();
    // The order matters: the pump is stopped so no tick runs during teardown, then the worker is
    // told to stop and joined, blocking, and only then is the log drained so the worker's last
    // lines are taken in.
    session_.StopWorker();
    if (ScnThread* worker = session_.Worker()) worker->Join();
    log_.Drain();
}

void ScanBinding::WaitForWorker() {
    // Unlike the destructor, this waits through the session, while the window is still serviced.
    session_.WaitForWorker();
    log_.Drain();
}

// ---- the set-up controls

void ScanBinding::BindSetUp() {
    ScanSession& s = session_;
    connect(w_.C<QPushButton>("MaxLbaButton"), &QPushButton::clicked, this, [this] {
        // Each button reads the typed boxes first so the core sees the current text, then
        // ShowOptions writes back whatever the core changed, and focus returns to the pad.
        ReadTextBoxes();
        MaxLbaButtonClick(session_);
        ShowOptions();
        w_.C<QWidget>("Qn")->setFocus();
    });
    connect(w_.C<QPushButton>("Button3"), &QPushButton::clicked, this, [this] {
        ReadTextBoxes();
        Button3Click(session_);
        ShowOptions();
        w_.C<QWidget>("Qn")->setFocus();
    });
    // The text boxes are the options as typed (the start reads them once more).
    for (const char* name : {"StartLbaEdit", "EndLbaEdit"})
        connect(w_.C<QLineEdit>(name), &QLineEdit::textChanged, this, [this] { ReadTextBoxes(); });
    connect(w_.C<QComboBox>("ScBlockSizeBox"), &QComboBox::currentTextChanged, this, [this] { ReadTextBoxes(); });
    connect(w_.C<QSpinBox>("ScanTimeEdit"), &QSpinBox::valueChanged, this,
            [this](int ms) { ScanTimeEditChange(session_, static_cast<uint32_t>(ms)); });
    connect(w_.C<QComboBox>("EndScanVarBox"), &QComboBox::currentIndexChanged, this, [this](int item) {
        // currentIndexChanged reports -1 when the box has no current item; only 0 to 3 reach the
        // core.
        if (item >= 0 && item <= 3) EndScanVarBoxChange(session_, static_cast<EndAction>(item));
    });
    connect(w_.C<QTimeEdit>("RndScTimeEdit"), &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // Whole minutes from the time edit, at least 1: 01:30 gives 5400 s, so 90; 00:00 gives 0,
        // so 1.
        RndScTimeEditClick(session_, std::max(1, QTime(0, 0).secsTo(t) / 60));
    });
    w_.C<ui::RadioGroup>("ScanRWGrp")->onClick = [this](int item) {
        ScanRWGrpClick(session_, static_cast<ScanOp>(std::clamp(item, 0, 2)));
        ShowOptions();
    };
    w_.C<ui::RadioGroup>("ScRemapGroup")->onClick = [this](int item) {
        ScRemapGroupClick(session_, static_cast<BadBlockAction>(std::clamp(item, 0, 3)));
        // Choosing Restore turns the channel's LBA48 off and shows the channel again.
        if (session_.options.Action == BadBlockAction::Restore) {
            shell_.channel.SetLba48(false);
            w_.ShowChannel();
        }
        ShowOptions();
    };
    connect(w_.C<QCheckBox>("ScDftChk"), &QCheckBox::clicked, this, [this](bool on) {
        ScDftChkClick(session_, on);
        ShowOptions();
    });
    connect(w_.C<QCheckBox>("EnLwChk"), &QCheckBox::clicked, this, [this](bool on) { EnLwChkClick(session_, on); });
    // Stored settings arrive through setChecked: toggled, not clicked, for the log boxes.
    for (const char* name : {"ErLogBx50", "ErLogBx200", "ErLogBx600", "ErLogBxbig", "ErLogBxErr"}) {
        connect(w_.C<QCheckBox>(name), &QCheckBox::toggled, this, [this] {
            // Each of the five boxes rebuilds the whole set from all boxes, so it does not matter
            // which one toggled.
            ScanLogBoxes b;
            b.Ms50 = w_.C<QCheckBox>("ErLogBx50")->isChecked();
            b.Ms200 = w_.C<QCheckBox>("ErLogBx200")->isChecked();
            b.Ms600 = w_.C<QCheckBox>("ErLogBx600")->isChecked();
            b.Big = w_.C<QCheckBox>("ErLogBxbig")->isChecked();
            b.Err = w_.C<QCheckBox>("ErLogBxErr")->isChecked();
            ErLogBoxesClick(session_, b);
        });
    }
    for (int d = 0; d < 4; ++d) {
        w_.C<ui::DirectionImage>(kImages[d])->onMouseDown = [this, d] {
            // The core returns the look for the chosen direction; the bounds are shown again
            // because the direction can change them.
            ShowLook(DirectionPictureClick(session_, static_cast<ScanDirection>(d)));
            ShowBounds();
        };
    }
    // The page's designed values are the session's starting options.
    s.options.TimeoutMs = static_cast<uint32_t>(w_.C<QSpinBox>("ScanTimeEdit")->value());
    ReadTextBoxes();
    SelectScanDirection(s, 0);  // the bounds of the designed direction; the labels show at the start
}

void ScanBinding::ReadTextBoxes() {
    ScanOptions& o = session_.options;
    // Trimmed, so spaces typed around a number are not part of the option text.
    o.StartLbaText = w_.C<QLineEdit>("StartLbaEdit")->text().trimmed().toStdString();
    o.EndLbaText = w_.C<QLineEdit>("EndLbaEdit")->text().trimmed().toStdString();
    o.BlockSizeText = w_.C<QComboBox>("ScBlockSizeBox")->currentText().trimmed().toStdString();
}

void ScanBinding::ShowOptions() {
    const ScanOptions& o = session_.options;
    SetText(w_.C<QLineEdit>("StartLbaEdit"), Q(o.StartLbaText));
    SetText(w_.C<QLineEdit>("EndLbaEdit"), Q(o.EndLbaText));
    auto* block = w_.C<QComboBox>("ScBlockSizeBox");
    // setEditText with signals blocked, so currentTextChanged does not call ReadTextBoxes while
    // the options are shown.
    if (block->currentText() != Q(o.BlockSizeText))
        Quietly(block, [&](QComboBox* b) { b->setEditText(Q(o.BlockSizeText)); });
    auto* timeout = w_.C<QSpinBox>("ScanTimeEdit");
    if (timeout->value() != static_cast<int>(o.TimeoutMs))
        Quietly(timeout, [&](QSpinBox* t) { t->setValue(static_cast<int>(o.TimeoutMs)); });
    auto* end = w_.C<QComboBox>("EndScanVarBox");
    if (end->currentIndex() != static_cast<int>(o.AtEnd))
        Quietly(end, [&](QComboBox* e) { e->setCurrentIndex(static_cast<int>(o.AtEnd)); });
    w_.C<ui::RadioGroup>("ScanRWGrp")->SetItemIndex(static_cast<int>(o.Op));
    auto* remap = w_.C<ui::RadioGroup>("ScRemapGroup");
    remap->SetItemIndex(static_cast<int>(o.Action));
    // The remap group and the two check boxes are enabled as the options say, so the core decides
    // which choices are open.
    remap->setEnabled(o.RemapGroupEnabled);
    SetChecked(w_.C<QCheckBox>("ScDftChk"), o.Defectoscope);
    w_.C<QWidget>("ScDftChk")->setEnabled(o.DefectoscopeEnabled);
    SetChecked(w_.C<QCheckBox>("EnLwChk"), o.LongWrite);
    w_.C<QWidget>("EnLwChk")->setEnabled(o.LongWriteEnabled);
    SetChecked(w_.C<QCheckBox>("AutoRepQnChk"), o.AutoRepeatJumps);
    // The repeat time only matters with auto-repeat, so its box follows that switch.
    w_.C<QWidget>("QnRepTimeBox")->setEnabled(o.AutoRepeatJumps);
}

void ScanBinding::ShowBounds() {
    for (int i = 0; i < 5; ++i) SetLabel(w_.C<QLabel>(kBounds[i]), Q(session_.bounds.Labels[static_cast<size_t>(i)]));
}

void ScanBinding::ShowLook(const DirectionLook& look) {
    const int d = static_cast<int>(look.direction);
    // Exactly one direction picture is on: the one whose index equals the look's direction.
    for (int i = 0; i < 4; ++i) w_.C<ui::DirectionImage>(kImages[i])->SetOn(i == d);
    // Either the track bar or the percent LED with its text is shown, never both.
    w_.C<QWidget>("TrackBar")->setVisible(look.trackBarVisible);
    w_.C<QWidget>("ScanPercentLed")->setVisible(!look.trackBarVisible);
    w_.C<QWidget>("ScanPercTx")->setVisible(!look.trackBarVisible);
    auto* high = w_.C<QLineEdit>("LbaOut1");
    // Each colour is written as six zero-padded hex digits, so a fill of 0xFF gives "#0000ff" and
    // the style sheet always gets a full colour.
    high->setStyleSheet(QStringLiteral("background:#%1; color:#%2;")
                            .arg(look.lbaOut1Fill, 6, 16, QLatin1Char('0'))
                            .arg(look.lbaOut1Text, 6, 16, QLatin1Char('0')));
    if (look.lbaOut1Zero) SetText(high, QStringLiteral("0"));
}

// ---- start, pause, jumps

void ScanBinding::BindRun() {
    connect(w_.C<QPushButton>("ScanStartBtn"), &QPushButton::clicked, this, [this] { StartClicked(); });
    connect(w_.C<QPushButton>("PauseBtn"), &QPushButton::clicked, this, [this] {
        // After Continue, focus goes back to the pad so the arrow keys jump again at once.
        PauseBtnClick(session_, *this);
        if (!session_.display.buttons.paused) w_.C<QWidget>("Qn")->setFocus();  // Continue: back to the pad
    });
    connect(w_.C<QPushButton>("ScanClrListBtn"), &QPushButton::clicked, this,
            [this] { ScanClrListBtnClick(session_, *this); });
    connect(w_.C<QCheckBox>("RstAftJmpChk"), &QCheckBox::toggled, this,
            [this](bool on) { session_.options.ResetAfterJump = on; });
    // Stored settings arrive through setChecked: toggled, not clicked.
    connect(w_.C<QCheckBox>("AutoRepQnChk"), &QCheckBox::toggled, this, [this](bool on) {
        AutoRepQnChkClick(session_, on);
        ShowOptions();
    });
    auto* repeat = w_.C<QSpinBox>("QnRepTimeBox");
    auto* btnTimer = w_.C<QTimer>("BtnTimer");
    // The spin box drives both the session's repeat time and BtnTimer's interval.
    connect(repeat, &QSpinBox::valueChanged, this, [this, btnTimer](int ms) {
        session_.options.JumpRepeatMs = ms;
        btnTimer->setInterval(ms);
    });
    session_.options.JumpRepeatMs = repeat->value();
    // As with the other boxes, toggled does not fire for the designed state, so it is applied here
    // once.
    AutoRepQnChkClick(session_, w_.C<QCheckBox>("AutoRepQnChk")->isChecked());
    w_.C<QWidget>("QnRepTimeBox")->setEnabled(session_.options.AutoRepeatJumps);
    btnTimer->setInterval(repeat->value());
    connect(btnTimer, &QTimer::timeout, this, [this] { BtnTimerTimer(session_, *this); });

    auto* pad = w_.C<ui::JumpPad>("Qn");
    pad->onPress = [this, btnTimer](int code) {
        QnKeyDown(session_, static_cast<uint8_t>(code));
        // The repeat timer starts only when the core asks for it after the key press; a release
        // always stops it.
        if (session_.pad.BtnTimerOn) btnTimer->start();
    };
    pad->onRelease = [this, btnTimer](int) {
        QnKeyUp(session_, *this);
        btnTimer->stop();
    };
    // The filter turns the pad's arrow keys into jumps and catches clicks on ScTimeLed.
    pad->installEventFilter(this);
    w_.C<QWidget>("ScTimeLed")->installEventFilter(this);
    connect(w_.C<QTimer>("AniTimer"), &QTimer::timeout, this, [this] { Blink(); });
}

void ScanBinding::StartClicked() {
    // The Start button says Stop while a scan runs, and then it does Break All.
    if (session_.display.buttons.running) {
        BreakAll();
        return;
    }
    // The start talks to the drive from the window thread: one drive command at a time. It ends
    // a worker still finishing itself, so it does not park the workers.
    DriveCommand command(services_.channel, DriveCommand::Workers::Run);
    // When the command cannot be taken, the object tests false and nothing is read or started.
    if (!command) return;
    ReadTextBoxes();
    // The pump runs only when ScanBtnClick reports that a scan started.
    if (ScanBtnClick(session_, *this, *this)) pump_.start();
    log_.Drain();
}

void ScanBinding::BreakAll() {
    BreakBtnClick(session_, *this, *this);
    // A break can leave a worker finishing its block after the pump has stopped; the pump restarts
    // so that worker's end is still taken in.
    if (!pump_.isActive() && session_.WorkerOutstanding()) pump_.start();
}

bool ScanBinding::eventFilter(QObject* watched, QEvent* e) {
    if (watched == w_.C<QWidget>("Qn") && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto* k = static_cast<QKeyEvent*>(e);
        int code = 0;
        switch (k->key()) {
            case Qt::Key_Up: code = 1; break;
            case Qt::Key_Down: code = 2; break;
            case Qt::Key_Left: code = 4; break;
            case Qt::Key_Right: code = 8; break;
            default: return false;
        }
        // Auto-repeat events are swallowed, so holding a key gives one onPress, and BtnTimer does
        // the repeating.
        if (!k->isAutoRepeat()) {
            auto* pad = w_.C<ui::JumpPad>("Qn");
            if (e->type() == QEvent::KeyPress) pad->onPress(code);
            else pad->onRelease(code);
        }
        // Arrow keys are consumed here whatever their repeat state; any other key returns false
        // above and reaches the pad.
        return true;
    }
    if (watched == w_.C<QWidget>("ScTimeLed") && e->type() == QEvent::MouseButtonPress) {
        ShowStartTime();
        // The click is only watched; returning false lets the LED handle it as usual.
        return false;
    }
    return QObject::eventFilter(watched, e);
}

// "Click -> Start time": "Start:" for a second, then the start time for two seconds, then the
// remaining time again. Timers instead of blocking waits, so the window stays responsive.
void ScanBinding::ShowStartTime() {
    if (w_.MainPage()->currentIndex() == 2) w_.C<QWidget>("Qn")->setFocus();
    auto* led = w_.C<QLabel>("ScTimeLed");
    // A generation number: a click at 0 s sets 1 and a second click at 0.5 s sets 2, so the first
    // click's timer sees 1 ≠ 2 and does nothing.
    const int shown = ++startTimeShown_;
    ui::SetLedText(led, QStringLiteral("Start:"));
    QTimer::singleShot(1000, this, [this, led, shown] {
        if (shown != startTimeShown_) return;  // clicked again meanwhile
        ui::SetLedText(led, Q(session_.startTimeText));
        QTimer::singleShot(2000, this, [this, shown] {
            // Back to 0 after the two seconds, which lets ShowDisplay write the remaining time to
            // the LED again.
            if (shown == startTimeShown_) startTimeShown_ = 0;
        });
    });
}

// ---- Setup's scan switches

void ScanBinding::BindSetupPage() {
    ScanOptions& o = session_.options;
    // Pairs each Setup box with the option it drives: the option starts from the box and then
    // follows every toggle.
    const struct { const char* name; bool ScanOptions::*member; } boxes[] = {
        {"SwapUpDnkeysChk", &ScanOptions::SwapUpDownKeys},
        {"ResBetwLoopScanChk", &ScanOptions::ResetBetweenLoopPasses},
        {"DontBlinkChk", &ScanOptions::DontBlink},
        {"CorrTimHDDChk", &ScanOptions::TimingsByDrive},
        {"NonDestrChk", &ScanOptions::OnlyNonDestructive},
    };
    for (const auto& b : boxes) {
        auto* box = w_.C<QCheckBox>(b.name);
        o.*b.member = box->isChecked();
        // The member pointer is captured by value; the loop's table is gone once this function
        // returns.
        connect(box, &QCheckBox::toggled, this, [this, m = b.member](bool on) { session_.options.*m = on; });
    }
    auto* brk = w_.C<QCheckBox>("EnaBrkInCyclChk");
    EnaBrkInCyclChkClick(session_, brk->isChecked());
    connect(brk, &QCheckBox::toggled, this, [this](bool on) { EnaBrkInCyclChkClick(session_, on); });
    // The timer kind changes the class bounds (units and labels).
    auto* rt = w_.C<ui::RadioGroup>("RTChk");
    // Any handler already on RTChk still runs first; the bounds are recomputed after it.
    rt->onClick = [this, before = rt->onClick](int item) {
        if (before) before(item);
        RecomputeBounds();
    };
}

// ---- the pump and the view

void ScanBinding::Pump() {
    // The log is drained even when this tick is skipped.
    log_.Drain();
    // Inside a drive command's wait (the start, a one-shot command) the pump waits its turn.
    if (inPump_ || services_.channel.CommandRunning()) return;
    inPump_ = true;
    bool underWay = false;
    {
        // Scoped so the command is released before the window's pictures and lamps are refreshed.
        DriveCommand command(services_.channel, DriveCommand::Workers::Run);
        services_.channel.handOff.RunPending();
        underWay = PumpScan(session_, *this, *this);
    }
    map_->Grew();
    ShowGraph();
    ShowAdaptor();  // the "Power off" end action switches the adaptor off
    log_.Drain();
    inPump_ = false;
    // Stops once PumpScan reports nothing under way; StartClicked and BreakAll start it again.
    if (!underWay) pump_.stop();
}

void ScanBinding::ShowDisplay(const ScanDisplay& d) {
    const ScanReadout& r = d.readout;
    const ScanButtons& b = d.buttons;
    SetText(w_.C<QLineEdit>("LbaOut"), QString::number(r.LbaOut));
    // LbaOut1 is written here only for the butterfly direction; otherwise it keeps what ShowLook
    // set.
    if (session_.controls.direction.load() == static_cast<uint8_t>(ScanDirection::Butterfly))
        SetText(w_.C<QLineEdit>("LbaOut1"), Q(r.LbaOut1));
    ui::SetLedText(w_.C<QLabel>("SpeedLed"), Q(r.SpeedLed), r.SpeedLedRgb);
    // Left alone while ShowStartTime is showing the start time.
    if (startTimeShown_ == 0) ui::SetLedText(w_.C<QLabel>("ScTimeLed"), Q(r.ScTimeLed));
    ui::SetLedText(w_.C<QLabel>("ScanMbLed"), Q(r.ScanMbLed));
    ui::SetLedText(w_.C<QLabel>("ScanPercentLed"), Q(r.ScanPercentLed));
    w_.C<QSlider>("TrackBar")->setValue(r.TrackBar);
    auto* meter = w_.C<QProgressBar>("DftMeter");
    // The maximum is kept at 1 or more, and the value is clamped to the bar's range.
    if (meter->maximum() != r.DftMeterMax) meter->setMaximum(std::max(1, r.DftMeterMax));
    meter->setValue(std::clamp(r.DftMeter, 0, meter->maximum()));
    for (int i = 0; i < 6; ++i) SetLabel(w_.C<QLabel>(kCounters[i]), QString::number(r.Counters.ClassCount[i]));
    SetLabel(w_.C<QLabel>("ErLab"), QString::number(r.Counters.ErrorCount));
    map_->SetFrame(session_.mapFrame);
    map_->SetScrambled(r.MapScrambled);

    auto* start = w_.C<QPushButton>("ScanStartBtn");
    start->setText(b.running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    start->setStyleSheet(b.running ? QStringLiteral("color:#FF0000;") : QStringLiteral("color:#0000FF;"));
    w_.C<QPushButton>("PauseBtn")->setText(b.paused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    ShowRunOnlyControls(b.running);
    auto* ani = w_.C<QTimer>("AniTimer");
    if (b.blinking && !ani->isActive()) ani->start();
    if (!b.blinking && ani->isActive()) ani->stop();
    if (!b.blinking) w_.C<ui::Lamp>("PauseLed")->SetFill(kPauseLedIdle);
    w_.C<QWidget>("Grid")->setEnabled(b.gridEnabled);
    w_.C<QWidget>("RTChk")->setEnabled(b.rtChkEnabled);
    w_.C<QWidget>("ScBlockSizeBox")->setEnabled(b.setupEnabled);
    w_.C<QWidget>("ScanRWGrp")->setEnabled(b.setupEnabled);
    auto* breakLed = w_.C<ui::Lamp>("BreakLed");
    // Only the low 24 bits are compared, so the lamp is set only when the colour itself changes.
    if (breakLed->Fill() != (b.breakLed & 0xFFFFFF)) breakLed->SetFill(b.breakLed);
    // Acts only on a change of state, not on every display.
    if (b.running != wasRunning_) {
        // A start rebuilds the map: the switch's wiring again, and the map's hint in any case.
        if (b.running) {
            const bool grid = w_.C<QCheckBox>("DisGridChk")->isChecked();
            map_->setVisible(grid);
            w_.C<QWidget>("GfMul")->setVisible(!grid);
            map_->SetHintWired(true);
            ShowGraph();
        }
        wasRunning_ = b.running;
        w_.SetWorkerAlive(b.running);
        if (onRunningChanged) onRunningChanged(b.running);
    }
    ShowBounds();
}

void ScanBinding::Blink() {
    // Every tick while paused: a 50 ms flash of blue (without waiting on the window thread).
    if (!session_.display.buttons.paused) return;
    auto* led = w_.C<ui::Lamp>("PauseLed");
    led->SetFill(kPauseLedFlash);
    // The timer is parented to the lamp, so the return to the idle fill is dropped if the lamp is
    // destroyed first.
    QTimer::singleShot(50, led, [led] { led->SetFill(kPauseLedIdle); });
}

void ScanBinding::MapGrew(uint64_t) { map_->Grew(); }

void ScanBinding::Bell() { shell_.speaker.RingBell(); }

// Returns false when the window's passport read fails; the options argument is not used.
bool ScanBinding::GetPassport(ScanDriveFacts& facts, ScanOptions&) {
    // The window's own passport read: its lines, the list, the limits (End becomes the drive's
    // size for a new drive or with "Refreshing LBA after passport", through ShowTestLimits) and
    // the class bounds.
    PassportContext c = w_.Passport().Context();
    if (!kvl::GetPassport(c, true, true)) return false;
    facts = ScanFactsOf(c.st.passport);
    return true;
}

void ScanBinding::PassportRead(const DrivePassport& p) {
    TakePassportFacts(session_, p);
    ShowBounds();
}

void ScanBinding::ShowTestLimits(int64_t maxLba) {
    // The end box becomes the decimal maxLba, and ShowOptions writes it with signals blocked.
    session_.options.EndLbaText = std::to_string(maxLba);
    ShowOptions();
}

void ScanBinding::ResetDirection() {
    ShowLook(SelectScanDirection(session_, 5));
    ShowBounds();
}

void ScanBinding::RecomputeBounds() {
    // The class bounds depend on the timer mode and the drive's UDMA mode; they are published to
    // the session before being shown.
    ApplyClassThresholds(session_.bounds, session_.ata.time.TscTimerMode, session_.facts.UdmaMode);
    session_.PublishLimits();
    ShowBounds();
}

void ScanBinding::ProbeAdaptor() {
    ShowAdaptorState(session_.ata, session_.adaptor);
    ShowAdaptor();
}

void ScanBinding::ShowAdaptor() {
    // The PC-3000 adaptor's state in the Power button's font: yellow on, red off.
    const bool on = session_.adaptor.on;
    auto* power = w_.C<QPushButton>("PowerBtn");
    // Cached so the style sheet is not rewritten on every pump tick; -1 makes the first call
    // always write.
    if (adaptorShown_ == int{on}) return;
    adaptorShown_ = int{on};
    power->setStyleSheet(on ? QStringLiteral("color:#FFFF00; background:#505050;") : QStringLiteral("color:#FF0000;"));
}

bool ScanBinding::ConfirmWrite(const std::string& warning, const std::string& range) {
    if (confirmWrite) return confirmWrite(warning, range);
    // With No as the default button, Enter does not confirm a write.
    QMessageBox box(QMessageBox::Warning, w_.windowTitle(), Q(warning), QMessageBox::Yes | QMessageBox::No, &w_);
    box.setObjectName(QStringLiteral("WriteWarning"));
    box.setInformativeText(Q(range));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ScanBinding::OptionsChanged(const ScanOptions&) { ShowOptions(); }

void ScanBinding::Lba48SwitchedOff() {
    // The scan start has switched the channel and written its line; the box follows.
    shell_.channel.FollowLba48();
    w_.ShowChannel();
}

std::string ScanBinding::TimeOfDay() { return LongTimeText(shell_.time.Now()); }

void ScanBinding::BreakOthers() {
    // Unchecks SmTimerChk and breaks the seek test, so the scan starts without them.
    w_.C<QCheckBox>("SmTimerChk")->setChecked(false);
    w_.Seek().BreakAll();
}

void ScanBinding::EndSeekTest() { w_.Seek().EndForScan(); }

}  // namespace kvl
