#pragma once
// The program's name and version, as the window's caption, the About page, message boxes, the
// start-up log row and the settings file show it.

namespace kvl {

inline constexpr const char* kProgramTitle = "Korvelin 4.0";

}  // namespace kvl
