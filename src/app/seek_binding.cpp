/*
 * Connects the seek panel and the acoustic management strip to the seek core. The constructor
 * builds a SeekSession on the services' ATA interface and channel, plus a 50 ms timer whose ticks
 * call Pump. Pump advances the session through PumpSeek under a DriveCommand until PumpSeek
 * reports nothing under way, and then stops the timer. The binding serves the session as its view
 * (display and options), as its host (passport, temperature, write warning, ending a scan, event
 * processing) and serves the AAM strip as its view. The window event log is drained after every
 * step that can add to it.
 */
#include "app/seek_binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "app/controls.h"
#include "app/drive_services.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "app/smart_binding.h"
#include "app/window_event_log.h"
#include "identify/passport.h"
#include "scan/scan_control.h"
#include "smart/smart.h"

namespace kvl {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Unchanged text is left alone, and the blocker keeps a value coming from the core from emitting
// edit signals.
void SetText(QLineEdit* e, const QString& t) {
    if (e->text() == t) return;
    const QSignalBlocker block(e);
    e->setText(t);
}

}  // namespace

SeekBinding::SeekBinding(TFm& window, Shell& shell, DriveServices& services, WindowEventLog& log, Random& random)
    : QObject(&window), w_(window), shell_(shell), services_(services), log_(log),
      session_(*services.ata, services.channel, random) {
    // The timer only gets its interval here; SeekBtnClicked starts it once a test has begun.
    pump_.setInterval(kPumpMs);
    connect(&pump_, &QTimer::timeout, this, [this] { Pump(); });
    Bind();
}

SeekBinding::~SeekBinding() { pump_.stop(); }

void SeekBinding::Bind() {
    connect(w_.C<QPushButton>("SeekBtn"), &QPushButton::clicked, this, [this] { SeekBtnClicked(); });
    connect(w_.C<QCheckBox>("TermoCtrlBox"), &QCheckBox::toggled, this,
            [this](bool on) { TermoCtrlBoxClick(session_, *this, on); });
    connect(w_.C<QSpinBox>("SeekTioEdit"), &QSpinBox::valueChanged, this,
            [this](int ms) { SeekTioEditChange(session_, ms); });
    auto* brk = w_.C<QCheckBox>("EnaBrkInCyclChk");
    // toggled only fires on a change, so the core is given the checkbox's starting state once
    // here.
    SeekBreakInnerLoopsChange(session_, brk->isChecked());
    connect(brk, &QCheckBox::toggled, this, [this](bool on) { SeekBreakInnerLoopsChange(session_, on); });

    // The AAM strip: the track shows while it moves and sends on release (mouse or key).
    auto* track = w_.C<QSlider>("AAMTrack");
    // valueChanged fires on every step of a drag, so this only updates the strip. Sending the
    // level waits for the release seen in eventFilter.
    connect(track, &QSlider::valueChanged, this, [this](int p) { AAMTrackChange(strip_, *this, p); });
    track->installEventFilter(this);
    connect(w_.C<QPushButton>("AAMMinBtn"), &QPushButton::clicked, this, [this] {
        PassportContext pc = w_.Passport().Context();
        AAMMinBtnClick(pc, strip_, *this);
    });
    connect(w_.C<QPushButton>("AAMOffBtn"), &QPushButton::clicked, this, [this] {
        PassportContext pc = w_.Passport().Context();
        AAMOffBtnClick(pc, strip_, *this);
    });
}

bool SeekBinding::eventFilter(QObject* watched, QEvent* e) {
    const bool mouse = e->type() == QEvent::MouseButtonRelease;
    const bool key = e->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(e)->isAutoRepeat();
    // Only releases on the AAM track count, and only while it is enabled. Auto-repeated key
    // releases arrive for each repeat while a key is held, so they are skipped and only the final
    // release sends.
    if ((mouse || key) && watched == w_.C<QSlider>("AAMTrack") && w_.C<QWidget>("AAMTrack")->isEnabled()) {
        // After the track has taken the event: the level sent is where it stands then.
        QTimer::singleShot(0, this, [this, mouse] {
            PassportContext pc = w_.Passport().Context();
            AAMTrackRelease(pc, strip_, mouse);
        });
    }
    // The base result is returned, so the track always receives the event as well.
    return QObject::eventFilter(watched, e);
}

void SeekBinding::ReadBoxes() {
    // Every box is copied into the session's options just before a start, so the core works from
    // what the panel shows now.
    SeekOptions& o = session_.options;
    o.StartLbaText = w_.C<QLineEdit>("SeekStartLbaEdit")->text().toStdString();
    o.EndLbaText = w_.C<QLineEdit>("SeekEndLbaEdit")->text().toStdString();
    o.TimeoutMs = w_.C<QSpinBox>("SeekTioEdit")->value();
    o.Mode = w_.C<ui::RadioGroup>("SeekModeGrp")->ItemIndex();
    o.TermoCtrl = w_.C<QCheckBox>("TermoCtrlBox")->isChecked();
    o.TermoCtrlEnabled = w_.C<QWidget>("TermoCtrlBox")->isEnabled();
    o.BreakInnerLoops = w_.C<QCheckBox>("EnaBrkInCyclChk")->isChecked();
}

void SeekBinding::SeekBtnClicked() {
    // The same button starts a test, and while one runs it breaks everything, not only the seek.
    if (session_.display.running) {
        w_.BreakAll();
        return;
    }
    ReadBoxes();
    // The pump only runs once SeekBtnClick reports that a test was started.
    if (SeekBtnClick(session_, *this, *this)) pump_.start();
    log_.Drain();
}

void SeekBinding::EndForScan() {
    TerminateSeekForScan(session_, *this);
    log_.Drain();
}

void SeekBinding::BreakAll() { BreakSeek(session_, *this); }

void SeekBinding::WaitForWorker() { session_.WaitForWorker(); }

void SeekBinding::Pump() {
    log_.Drain();
    // Inside a drive command's wait (the start, a one-shot command) the pump waits its turn.
    if (inPump_ || services_.channel.CommandRunning()) return;
    inPump_ = true;
    bool underWay = false;
    {
        // The scope ends the DriveCommand before the log is drained and before inPump_ is cleared.
        DriveCommand command(services_.channel, DriveCommand::Workers::Run);
        underWay = PumpSeek(session_, *this);
    }
    log_.Drain();
    inPump_ = false;
    // Once PumpSeek reports nothing under way, the timer stops until the next start.
    if (!underWay) pump_.stop();
}

void SeekBinding::ShowDisplay(const SeekDisplay& d) {
    auto* btn = w_.C<QPushButton>("SeekBtn");
    btn->setText(d.running ? QStringLiteral("Stop") : QStringLiteral("Seek"));
    btn->setStyleSheet(d.running ? QStringLiteral("color:#FF0000;") : QStringLiteral("color:#0000FF;"));
    ui::SetLedText(w_.C<QLabel>("SeekLbaOut"), QStringLiteral(" ") + QString::number(d.lba));
    ui::SetLedText(w_.C<QLabel>("SeekTimeLed"), Q(d.timeLed));
    ui::SetLedText(w_.C<QLabel>("SeekTmprtLed"), Q(d.tmprtLed));
    // "Non destructive" keeps the fourth mode off whatever the test does.
    const bool destructive = !w_.C<QCheckBox>("NonDestrChk")->isChecked();
    // Item 3 is the fourth mode. It needs both the display's permission and an unchecked
    // NonDestrChk.
    w_.C<ui::RadioGroup>("SeekModeGrp")->SetItemEnabled(3, d.badItemEnabled && destructive);
    // RTChk stays off while the scan runs.
    w_.C<QWidget>("RTChk")->setEnabled(d.rtChkEnabled && !services_.channel.flags.ScanActive.load());
    // wasRunning_ keeps only the changes, so SetWorkerAlive and onRunningChanged fire once per
    // start and once per end, not on every display update.
    if (d.running != wasRunning_) {
        wasRunning_ = d.running;
        w_.SetWorkerAlive(d.running);
        if (onRunningChanged) onRunningChanged(d.running);
    }
}

void SeekBinding::OptionsChanged(const SeekOptions& o) {
    SetText(w_.C<QLineEdit>("SeekEndLbaEdit"), Q(o.EndLbaText));
    auto* termo = w_.C<QCheckBox>("TermoCtrlBox");
    termo->setEnabled(o.TermoCtrlEnabled);
    // No blocker is used here, so a change made here emits toggled, and Bind passes it to
    // TermoCtrlBoxClick just like a click would.
    if (termo->isChecked() != o.TermoCtrl) termo->setChecked(o.TermoCtrl);
}

void SeekBinding::Bell() { shell_.speaker.RingBell(); }

void SeekBinding::EndScan() {
    ScanBinding& scan = w_.Scan();
    TerminateScanForSeek(scan.Session(), scan);
    log_.Drain();
}

bool SeekBinding::GetPassport(SeekDriveFacts& facts, SeekOptions& o) {
    // The window's own passport read: a new drive puts its size into the end box.
    PassportContext c = w_.Passport().Context();
    // If the read fails, false is returned and facts and options are left untouched.
    if (!kvl::GetPassport(c, true, true)) return false;
    const DrivePassport& p = c.st.passport;
    facts.MaxLba = p.MaxLba;
    facts.LbaSupported = p.LbaSupported;
    facts.SmartSupported = p.SmartSupported;
    // The boxes are read after the passport read, because that read can put a new drive's size
    // into the end box.
    o.StartLbaText = w_.C<QLineEdit>("SeekStartLbaEdit")->text().toStdString();
    o.EndLbaText = w_.C<QLineEdit>("SeekEndLbaEdit")->text().toStdString();
    return true;
}

int32_t SeekBinding::ReadTemperature() {
    // From the drive, with the S.M.A.R.T. page's tables refreshed by the read.
    return w_.Smart().With([](SmartContext& c) { return ReadSmart(c, kHdaTemperatureId, false).Code(); });
}

bool SeekBinding::ConfirmWrite(const std::string& warning) {
    if (confirmWrite) return confirmWrite(warning);
    QMessageBox box(QMessageBox::Warning, w_.windowTitle(), Q(warning), QMessageBox::Yes | QMessageBox::No, &w_);
    // The object name lets the open box be found among the window's children.
    box.setObjectName(QStringLiteral("WriteWarning"));
    // No is the default, so a stray Enter does not agree to writing.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SeekBinding::Lba48SwitchedOff() {
    // The channel follows the switch first, and ShowChannel then displays the new channel state.
    w_.shell().channel.FollowLba48();
    w_.ShowChannel();
}

// The core calls this during long steps, which can deliver a nested Pump tick that the inPump_
// guard skips.
void SeekBinding::ProcessEvents() { QCoreApplication::processEvents(); }

void SeekBinding::MoveTrack(int position) { w_.C<QSlider>("AAMTrack")->setValue(position); }

void SeekBinding::ShowLed(const std::string& text) { ui::SetLedText(w_.C<QLabel>("AAMLed"), Q(text)); }

}  // namespace kvl
