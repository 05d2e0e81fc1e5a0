#pragma once
// Renders every page of the window to PNG files (for the documentation).
#include <QString>

namespace kvl {

class TFm;

// Writes DIR/page-<name>.png for each page; returns the number of files written. On
// `virtualDrive` (never real ports) the SMART page shows a "Get SMART" and the Tests page a
// short scan, whose speed graph is one more file (page-tests-graph.png).
int SaveScreenshots(TFm& window, const QString& dir, bool virtualDrive = false);
// How many files SaveScreenshots writes.
inline int ScreenshotCount(bool virtualDrive) { return virtualDrive ? 7 : 6; }

}  // namespace kvl
