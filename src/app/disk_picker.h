#pragma once
// The disks `korvelin --device` offers when no path is given, listed as GNOME Disks lists them:
// a row a whole disk with its model, serial, size and whether it answers ATA pass-through. The
// disk chosen is opened as `--device PATH` opens it; Cancel keeps the virtual drive.
#include <QDialog>
#include <string>
#include <vector>

#include "ata/block_device.h"

class QTreeWidget;

namespace kvl {

struct ProgramOptions;

class DiskPickerDialog : public QDialog {
public:
    enum Column { kNode = 0, kModel, kSerial, kSize, kPassThrough, kColumns };

    explicit DiskPickerDialog(const std::vector<DiskCandidate>& disks, QWidget* parent = nullptr);
    // The device node of the selected row; "" when no row is selected.
    std::string Chosen() const;

private:
    QTreeWidget* list_;
};

// With `--device` and no path: offers the whole disks `disks` finds (their nodes under `devDir`)
// and makes the one chosen the options' device; Cancel leaves the options on the virtual drive.
void PickDevice(ProgramOptions& options, const SystemDisks& disks, const std::string& devDir = "/dev",
                QWidget* parent = nullptr);

}  // namespace kvl
