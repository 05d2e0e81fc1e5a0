#pragma once
// Renders every page of the window to PNG files (for the documentation).
#include <QString>

namespace kvl {

class TFm;

// Writes DIR/page-<name>.png for each page; returns the number of files written. On
// `virtualDrive` (never real ports) the SMART page shows a "Get SMART" and the Tests page a
// short scan.
int SaveScreenshots(TFm& window, const QString& dir, bool virtualDrive = false);

}  // namespace kvl
