#pragma once
// The S.M.A.R.T. page in the window: "Get SMART", the attribute and test lists with their
// colours and pop-up menu, the status indicator, "Open BIN", the switches, the test box and the
// monitor. The state is the core's (SmartState); this is the window's SmartView.
#include <QObject>
#include <QString>
#include <functional>

#include "smart/smart.h"

class QTreeWidget;

namespace kvl {

class Shell;
class TFm;
struct DriveServices;

class SmartBinding : public QObject, public SmartView {
    Q_OBJECT
public:
    SmartBinding(TFm& window, Shell& shell, DriveServices& services);
    ~SmartBinding() override;

    // "Open BIN" with the name the dialog gave (empty: cancelled).
    SmartReadResult OpenFile(const QString& fileName);
    // The open dialog (tests put their own here): initial folder, filters, title -> file name.
    using OpenDialog = std::function<QString(const QString& dir, const QString& filters, const QString& title)>;
    void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }

    const SmartState& State() const { return st_; }
    // "Get SMART" (or the monitor's tick); `onDriveRead` is told of every read that reached the drive.
    SmartClick Read(bool monitorTick);
    std::function<void(const SmartClick&)> onDriveRead;
    // Runs `f` with the context as the controls show it now.
    template <class F>
    auto With(F&& f) {
        PassportContext pc = PassportContextNow();
        SmartContext c{pc, st_, opt_, this};
        return f(c);
    }

    // SmartView.
    void ShowAttributes(const std::vector<SmartAttributeRow>& rows) override;
    void ShowTests(const std::optional<SmartTestRows>& rows, int meter) override;
    void ShowStatusLed(const SmartStatusLed& led) override;
    void ShowTemperature(const std::string& text) override;
    void ShowTestNumber(int number, bool enabled, bool focus) override;
    void ShowMonitor(uint32_t ledColour, int periodMs) override;

private:
    PassportContext PassportContextNow();
    void Bind();
    void SetUpLists();
    void OnOpenBin();
    void CopyToClipboard();

    TFm& window_;
    Shell& shell_;
    DriveServices& services_;
    SmartState st_;
    SmartOptions opt_;
    OpenDialog openDialog_;
    QTreeWidget* list_ = nullptr;
    QTreeWidget* tests_ = nullptr;
};

}  // namespace kvl
