#pragma once
// The HPA group of the " Standart " page: "RHPA", "HPA", the size box L1, "TEMP", "Mb" and the
// slider. The size controls' state is the passport's (HpaControls); a running scan or seek test
// follows a new maximum address or ends. Every new size asks first, "TEMP" or not: the box reads
// a slip ("1.5G", "-1") as another size, and the question shows the size it took.
#include <QObject>
#include <functional>
#include <string>

#include "service/hpa.h"

namespace kvl {

class TFm;

class HpaBinding : public QObject, public HpaHost, public RunningTests {
    Q_OBJECT
public:
    explicit HpaBinding(TFm& window);
    ~HpaBinding() override;

    // The Yes/No warning of both kinds of size (tests put their own here): text -> Yes.
    std::function<bool(const std::string& text)> confirm;

    // HpaHost.
    bool Confirm(const std::string& text) override;
    bool ConfirmTemporary(const std::string& text) override { return Confirm(text); }
    // RunningTests: the surface scan and the seek test (parked while the command runs).
    std::optional<int64_t> ScanPosition() override;
    void SetScanEnd(int64_t lastLba) override;
    void EndScan() override;
    std::optional<int64_t> SeekStart() override;
    void SetSeekEnd(int64_t lastLba) override;
    void EndSeek() override;

private:
    TFm& window_;
};

}  // namespace kvl
