/*
 * Prints each event-log line with the local time in front, under a mutex, and drops an exact
 * repeat of the previous line.
 */
#include "cli/log_printer.h"

#include <ctime>

namespace kvl::cli {

void PrintingEventLog::AddLogLine(std::string_view text, bool, int) {
    char stamp[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    const std::string line = std::string(stamp) + " : " + std::string(text);
    std::lock_guard lock(mutex_);
    // The time stamp is part of the comparison, so a repeat is dropped only within the same
    // second.
    if (line == lastLine_) return;
    lastLine_ = line;
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

}  // namespace kvl::cli
