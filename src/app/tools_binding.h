#pragma once
// The analysis tools in the window: the " Partition viewer " group of the Advanced page (PartList,
// "Go", "Analize passport", "get name") and the PCI scan (PCIScanBtn, "All dev", "M/F" and the
// passport list's "PCI Scan" menu item), whose rows the passport list shows and hands over.
#include <QObject>
#include <memory>

#include "tools/partition_viewer.h"
#include "tools/pci_scan.h"

class QTreeWidget;

namespace kvl {

class Shell;
class TFm;
struct DriveServices;

class ToolsBinding : public QObject, public PartitionView {
    Q_OBJECT
public:
    ToolsBinding(TFm& window, Shell& shell, DriveServices& services);
    ~ToolsBinding() override;

    // "Go": the partition viewer. False when another drive command was in progress.
    bool AnalyzePartitions();
    // "PCI Scan".
    void ScanPci();
    const PartitionState& Partitions() const { return st_; }
    // Where the scan reads the configuration registers (tests put their own here); none: the
    // ports of the channel's port space, or the kernel's files when the channel is a disk.
    void SetPciConfig(std::unique_ptr<PciConfigAccess> cfg) { pciConfig_ = std::move(cfg); }

    // PartitionView.
    void ClearPartitions() override;
    void AddPartitionRow(const PartitionRow& row) override;
    void UncheckAnalyzePassport() override;

private:
    void SetUpList();
    void Bind();

    TFm& window_;
    Shell& shell_;
    DriveServices& services_;
    PartitionState st_;
    PartitionOptions opt_;
    std::unique_ptr<PciConfigAccess> pciConfig_;
    QTreeWidget* list_ = nullptr;
};

}  // namespace kvl
