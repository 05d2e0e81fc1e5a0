/*
 * Wires the HPA group's buttons and slider to the HPA service calls, and each press builds a fresh
 * passport context first. It also answers the service's questions about running tests by reading
 * and changing the scan and seek bindings' sessions through the window. Confirmation goes through
 * the replaceable callback when set, else through a Yes/No warning box.
 */
#include "app/hpa_binding.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "app/seek_binding.h"

namespace kvl {

HpaBinding::HpaBinding(TFm& window) : window_(window) {
    connect(window_.C<QPushButton>("NHPABtn"), &QPushButton::clicked, this, [this] {
        PassportContext pc = window_.Passport().Context();
        NHPABtnClick(pc);
    });
    connect(window_.C<QPushButton>("HpaBtn"), &QPushButton::clicked, this, [this] {
        PassportContext pc = window_.Passport().Context();
        // The context gets this object twice, once as its HpaHost for the questions and once as
        // its RunningTests to follow or end.
        HpaContext c{pc, window_.C<QCheckBox>("HPATpChk")->isChecked(), this, this};
        HpaBtnClick(c, window_.C<QLineEdit>("L1")->text().toStdString());
    });
    // Only a move of the user's: the position a passport read or RHPA sets is already shown.
    connect(window_.C<QSlider>("HpaTrack"), &QSlider::valueChanged, this, [this](int position) {
        if (position == window_.Passport().State().hpa.trackPosition) return;
        PassportContext pc = window_.Passport().Context();
        HpaTrackChange(pc, position);
    });
}

HpaBinding::~HpaBinding() = default;

bool HpaBinding::Confirm(const std::string& text) {
    if (confirm) return confirm(text);
    // No is the default button, and only an explicit Yes returns true.
    return QMessageBox::warning(&window_, window_.windowTitle(), QString::fromStdString(text),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<int64_t> HpaBinding::ScanPosition() {
    ScanSession& s = window_.Scan().Session();
    // With no live scan worker there is no position to follow, so nullopt tells the caller no scan
    // runs.
    if (!s.WorkerRunning()) return std::nullopt;
    return s.state.CurLba;
}

void HpaBinding::SetScanEnd(int64_t lastLba) {
    ScanState& st = window_.Scan().Session().state;
    st.EndLba = lastLba;
    // The range is kept as end minus start. For example, a scan from 0 given a new last address
    // 999 gets range 999.
    st.ScanRange = st.EndLba - st.StartLba;
}

void HpaBinding::EndScan() { window_.Scan().BreakAll(); }

std::optional<int64_t> HpaBinding::SeekStart() {
    SeekSession& s = window_.Seek().Session();
    // The seek test counts as running only when its worker lives and its display also shows it
    // running.
    if (!s.WorkerRunning() || !s.display.running) return std::nullopt;
    return s.state.SeekStartLba;  // set by the start before the worker runs
}

void HpaBinding::SetSeekEnd(int64_t lastLba) { window_.Seek().RangeEndChanged(lastLba); }

void HpaBinding::EndSeek() { window_.BreakAll(); }

}  // namespace kvl
