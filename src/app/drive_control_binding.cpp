/*
 * Connects the drive control buttons to their core handlers and shows RPM progress back in the
 * window. Bind runs once from the constructor and wires each button. Each click goes through With,
 * which builds a fresh DriveControlContext from the passport the controls show at that moment and
 * from the services' channel. The binding is also the RpmView passed to DetectRpm, so the speed
 * measurement reports through ShowRpmMeter and ShowRpmLed.
 */
#include "app/drive_control_binding.h"

#include <QProgressBar>
#include <QPushButton>

#include "app/controls.h"
#include "app/drive_services.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "ata/clock.h"
#include "identify/passport.h"
#include "service/mbr_signature.h"

namespace kvl {

DriveControlBinding::DriveControlBinding(TFm& window, DriveServices& services)
    : w_(window), services_(services), boost_(std::make_unique<SchedFifoBoost>()) {
    Bind();
}

DriveControlBinding::~DriveControlBinding() = default;

// Replaces the SchedFifoBoost made in the constructor; it is used from the next Determine RPM on.
void DriveControlBinding::SetPriorityBoost(std::unique_ptr<PriorityBoost> boost) { boost_ = std::move(boost); }

template <class F>
auto DriveControlBinding::With(F&& f) {
    PassportContext pc = w_.Passport().Context();
    DriveControlContext c{pc, &services_.channel};
    return f(c);
}

void DriveControlBinding::Bind() {
    const struct {
        const char* button;
        bool (*handler)(DriveControlContext&);
    } sidePanel[] = {{"StopBtn", StopBtnClick}, {"RecBtn", RecBtnClick}, {"ResetBtn", ResetBtnClick}};
    for (const auto& b : sidePanel) {
        connect(w_.C<QPushButton>(b.button), &QPushButton::clicked, this, [this, h = b.handler] { With(h); });
    }
    const struct {
        const char* button;
        CacheSwitch which;
    } switches[] = {{"RzBitBtn41", CacheSwitch::WriteCacheOn},
                    {"RzBitBtn40", CacheSwitch::WriteCacheOff},
                    {"RzBitBtn45", CacheSwitch::LookAheadOn},
                    {"RzBitBtn46", CacheSwitch::LookAheadOff}};
    for (const auto& s : switches) {
        connect(w_.C<QPushButton>(s.button), &QPushButton::clicked, this,
                [this, which = s.which] { With([which](DriveControlContext& c) { return CacheSwitchClick(c, which); }); });
    }
    connect(w_.C<QPushButton>("RzBitBtn30"), &QPushButton::clicked, this,
            [this] { With([](DriveControlContext& c) { return SwitchMbrSignature(c, true); }); });
    connect(w_.C<QPushButton>("RzBitBtn12"), &QPushButton::clicked, this,
            [this] { With([](DriveControlContext& c) { return SwitchMbrSignature(c, false); }); });
    connect(w_.C<QPushButton>("RzBitBtn43"), &QPushButton::clicked, this, [this] { DetermineRpm(); });
    connect(w_.C<QPushButton>("PowerBtn"), &QPushButton::clicked, this, [this] { PowerClicked(); });

    // The pattern group's click runs the scan's read/write group handler, as designed.
    auto* rw = w_.C<ui::RadioGroup>("ScanRWGrp");
    // Forwards ScanRWGrp's own current index, not the index clicked here. It checks for a handler
    // at click time, so the scan binding may set one later.
    w_.C<ui::RadioGroup>("RpmGroup")->onClick = [rw](int) {
        if (rw->onClick) rw->onClick(rw->ItemIndex());
    };
}

void DriveControlBinding::DetermineRpm() {
    // Item 1 selects the random pattern; any other index, including -1 when no item is checked,
    // measures the normal pattern.
    const RpmPattern pattern = w_.C<ui::RadioGroup>("RpmGroup")->ItemIndex() == 1 ? RpmPattern::Random : RpmPattern::Normal;
    Random& random = w_.Scan().Session().random;
    // this is passed as the RpmView, so the meter and LED receive the measurement's progress.
    With([&](DriveControlContext& c) { return DetectRpm(c, pattern, random, *boost_, this); });
}

void DriveControlBinding::PowerClicked() {
    // The adaptor touches no drive: no channel bracket.
    ScanSession& s = w_.Scan().Session();
    PowerBtnClick(s.ata, s.adaptor);
    // After the switch, the adaptor display is refreshed from the session.
    w_.Scan().ShowAdaptor();
}

void DriveControlBinding::ShowRpmMeter(int position) { w_.C<QProgressBar>("RpmMeter")->setValue(position); }

void DriveControlBinding::ShowRpmLed(uint32_t colour, const std::string& text) {
    ui::SetLedText(w_.C<QLabel>("RpmLED"), QString::fromStdString(text), colour);
}

}  // namespace kvl
