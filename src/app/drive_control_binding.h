#pragma once
// The drive control buttons in the window: the side panel's Sleep, Recall, Reset and Power, and
// the Advanced page's cache switches, 55AAh switch and "Determine RPM" with its meter and LED.
// The work is the core's (service/drive_control.h, mbr_signature.h, rpm.h); this is its RpmView.
#include <QObject>
#include <memory>

#include "service/drive_control.h"
#include "service/rpm.h"

namespace kvl {

class PriorityBoost;
class TFm;
struct DriveServices;

class DriveControlBinding : public QObject, public RpmView {
    Q_OBJECT
public:
    DriveControlBinding(TFm& window, DriveServices& services);
    ~DriveControlBinding() override;

    // What raises the priority for the speed measurement (tests put their own here).
    void SetPriorityBoost(std::unique_ptr<PriorityBoost> boost);

    // RpmView.
    void ShowRpmMeter(int position) override;
    void ShowRpmLed(uint32_t colour, const std::string& text) override;

private:
    // Runs `f` on a context with the passport as the controls show it now.
    template <class F>
    auto With(F&& f);
    void Bind();
    void DetermineRpm();
    void PowerClicked();

    TFm& w_;
    DriveServices& services_;
    std::unique_ptr<PriorityBoost> boost_;
};

}  // namespace kvl
