#pragma once
// Renders every page of the window to PNG files (for the documentation).
#include <QString>

namespace kvl {

class TFm;

// Writes DIR/page-<name>.png for each page; returns the number of files written. With
// `scanOnTestsPage` (the virtual drive only) the Tests page shows a short scan.
int SaveScreenshots(TFm& window, const QString& dir, bool scanOnTestsPage = false);

}  // namespace kvl
