#pragma once
// The main window TFm: the status panes on top, the pages with the side panel, and the
// indicators and the event log at the foot. The window shows and binds; the work of every
// handler is a function of the shell core.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/controls.h"
#include "app/drive_services.h"
#include "shell/close.h"
#include "shell/shell.h"
#include "shell/startup.h"

class QTabWidget;
class QTableView;

namespace kvl {

namespace ui {
class LogTableModel;
}
class QtUiHooks;
class PassportBinding;
class ReportBinding;
class ScanBinding;
class SeekBinding;
class SmartBinding;
class SecurityBinding;
class HpaBinding;
class DriveControlBinding;
class ToolsBinding;
class WindowEventLog;
struct DriveServices;

class TFm : public QMainWindow, private StartupHost, private CloseHost {
    Q_OBJECT
public:
    explicit TFm(Shell& shell, QWidget* parent = nullptr);
    ~TFm() override;

    // The start-up sequence; the window is shown afterwards by the caller. A failed result
    // carries the modal message; the settings are then never written.
    StartupResult Startup(const StartupOptions& options);

    ui::ControlSet& Controls() { return controls_; }
    template <class T>
    T* C(const char* name) const { return controls_.Get<T>(name); }
    QTabWidget* MainPage() const;
    QTableView* LogView() const;
    Shell& shell() { return shell_; }

    // The Break All action (also Esc and the close).
    void BreakAll();
    // One tick of the register indicators.
    void RefreshIndicators();
    // Worker coordination, for the scan and seek workers when they come: while one lives the
    // channel controls are off.
    void SetWorkerAlive(bool alive);
    // The window's part of the settings record (see Shell::CollectSettings).
    Settings WindowSettings() const;
    // The port-access grant asked for with --ports (tests put a refusing one here).
    void SetPortGrant(std::function<PortGrantResult()> grant) { portGrant_ = std::move(grant); }
    // "Save log to file" without the dialog.
    bool SaveLog(const QString& path);
    // The drive services the handlers share, the passport's, S.M.A.R.T.'s and the surface scan's
    // bindings, the log the drive code writes to.
    DriveServices& Services() { return *services_; }
    PassportBinding& Passport() { return *passport_; }
    ScanBinding& Scan() { return *scan_; }
    SeekBinding& Seek() { return *seek_; }
    SmartBinding& Smart() { return *smart_; }
    SecurityBinding& Security() { return *security_; }
    HpaBinding& Hpa() { return *hpa_; }
    DriveControlBinding& Control() { return *control_; }
    ReportBinding& Report() { return *report_; }
    ToolsBinding& Tools() { return *tools_; }
    // The channel is a disk through pass-through (no I/O ports behind it).
    bool DeviceChannel() const { return !deviceName_.isEmpty(); }
    WindowEventLog& EventLogAdapter() { return *eventLog_; }
    // Shows the channel selection's state in its controls.
    void ShowChannel();
    // A disk through pass-through is the channel: its name stands in the ATA port group in place
    // of the port numbers, and the channel cannot be changed.
    void ShowDevice(const QString& name);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildUi();
    void BindShell();
    void BindChannel();
    void BindSetup();
    void BindLog();
    void BindScan();
    void ShowSound(const SoundSwitches::View& v);
    void ApplyNonDestructive(bool checked);
    void RunTr();

    // StartupHost
    void PrepareControls() override;
    void ApplySetting(Shell& shell, const SettingDef& def, const Settings& stored) override;
    PortGrantResult GrantPorts(Shell& shell, bool autoInstallDriver) override;
    void RecomputeClassBounds() override;
    void ClearSpeedGraph() override;
    void StartIndicatorTimer() override;
    void ProbePowerAdaptor() override;
    void CopyRefreshFlag() override;
    // CloseHost
    void WaitForWorkers() override;
    Settings CollectSettings(const Shell& shell) override;

    Shell& shell_;
    ui::ControlSet controls_;
    ui::LogTableModel* logModel_ = nullptr;
    std::unique_ptr<QtUiHooks> hooks_;
    bool workerAlive_ = false;
    QString deviceName_;
    bool passportRefresh_ = false;  // copied from lbasyncChk at the end of start-up
    std::function<PortGrantResult()> portGrant_;
    // Declared last, destroyed first: the bindings go before the services they use, the scan's
    // worker still writing to the log.
    std::unique_ptr<DriveServices> services_;
    std::unique_ptr<WindowEventLog> eventLog_;
    std::unique_ptr<PassportBinding> passport_;
    std::unique_ptr<SmartBinding> smart_;
    std::unique_ptr<ToolsBinding> tools_;
    std::unique_ptr<ScanBinding> scan_;
    std::unique_ptr<SecurityBinding> security_;
    std::unique_ptr<HpaBinding> hpa_;
    std::unique_ptr<DriveControlBinding> control_;
    std::unique_ptr<ReportBinding> report_;
    std::unique_ptr<SeekBinding> seek_;
    friend class ScanBinding;
};

}  // namespace kvl
