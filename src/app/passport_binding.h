#pragma once
// The passport in the window: the "Passport" buttons, "Open BIN", the passport list Psp with its
// colours and pop-up menu, the status panes, the API/PIO selector and the passport's switches.
// It is the window's PassportView: what a read changes in the window goes through it.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "identify/passport.h"

class QTreeWidget;

namespace kvl {

class DiskIoctlDevice;
class OsDriveAccess;
class Shell;
class TFm;
struct DriveServices;

class PassportBinding : public QObject, public PassportView {
    Q_OBJECT
public:
    PassportBinding(TFm& window, Shell& shell, DriveServices& services);
    ~PassportBinding() override;

    // The "Passport" / "Passp" buttons. False when another drive command was in progress or
    // the read failed.
    bool Press();
    // "Open BIN" with the name the dialog gave (empty: cancelled). The read's result, -1 when
    // nothing was read.
    int64_t OpenFile(const QString& fileName);
    // The open dialog (tests put their own here): initial folder, filters, title -> file name.
    using OpenDialog = std::function<QString(const QString& dir, const QString& filters, const QString& title)>;
    void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }

    // The operating-system path of "API" mode; none: API reads fail.
    void SetDiskDevice(DiskIoctlDevice* device);
    // lbasyncChk, as copied at the end of start-up.
    void SetRefreshSwitch(bool on) { st_.refreshSwitch = on; }

    // For the other handlers that refresh the passport (GetPassport, ReadPassport): the context
    // with the options as the controls show them now.
    PassportContext Context();
    PassportState& State() { return st_; }
    const PassportOptions& Options() const { return opt_; }
    // biglbaChk may be used: before the first passport, and afterwards for a 48-bit drive.
    bool BigLbaAllowed() const { return bigLbaAllowed_; }

    // PassportView.
    void ShowPassportRows(const std::vector<PassportRow>& rows) override;
    void ShowPanes(const PassportPanes& panes) override;
    void ShowLeds(bool lba48, bool sata) override;
    void ShowBigLbaCheck(bool enabled, bool checked) override;
    void ShowHpa(const HpaControls& hpa) override;
    void ShowAam(bool enabled, std::optional<int> trackPosition, const std::string& led) override;
    void DriveRead(const DrivePassport& p) override;
    void ShowTestLimits(int64_t r) override;
    void EnableMaxLbaButton() override;
    void ShowPciTable(const std::vector<PciTableRow>& rows) override;
    void ShowChannelPorts(uint16_t base, uint16_t ctrl) override;
    void ShowRegisterOnlyChecks(bool visible) override;
    void PressPassportButton() override;

private:
    void Bind();
    void SyncOptions();
    void SetUpPassportColumns();
    void Recolour();
    void CopyListToClipboard();
    std::vector<size_t> SelectedRows() const;
    void OnApiItem(int item);
    void OnOpenBin();

    TFm& window_;
    Shell& shell_;
    DriveServices& services_;
    PassportState st_;
    PassportOptions opt_;
    std::unique_ptr<OsDriveAccess> os_;
    bool bigLbaAllowed_ = true;
    OpenDialog openDialog_;
    QTreeWidget* list_ = nullptr;
};

}  // namespace kvl
