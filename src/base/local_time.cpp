/*
 * Reads the wall clock into a LocalDateTime, moves the test clock, and converts seconds of the day
 * and dates to and from the program's fixed text formats.
 */
#include "base/local_time.h"

#include <cstdio>
#include <ctime>

namespace kvl {

LocalDateTime SystemTimeSource::Now() {
    const std::time_t now = std::time(nullptr);
    // The reentrant calls fill this local tm rather than a shared buffer; tm_year counts from 1900
    // and tm_mon from 0, hence the adjustments below.
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void FixedTimeSource::AdvanceSeconds(int s) {
    int total = now_.SecondOfDay() + s;
    // Days roll over without touching the date: the tests only need the time of day.
    total = ((total % 86400) + 86400) % 86400;
    // The double modulo also wraps negative totals: 00:00:10 moved by -20 gives -10, then 86390,
    // which is 23:59:50.
    now_.hour = total / 3600;
    now_.minute = total / 60 % 60;
    now_.second = total % 60;
}

std::string LongTimeText(int secondOfDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

std::optional<int> ParseLongTime(std::string_view text) {
    int parts[3] = {0, 0, 0};
    int count = 0, digits = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            // A part ends at each colon and at the end of the text, so an empty part, as in
            // "7::05" or "7:", is refused.
            if (digits == 0 || digits > 2) return std::nullopt;
            ++count;
            digits = 0;
            if (count > 3) return std::nullopt;
        } else if (text[i] >= '0' && text[i] <= '9') {
            // At most two digits a part and three parts: checked before the digit is taken.
            if (count >= 3 || digits >= 2) return std::nullopt;
            parts[count] = parts[count] * 10 + (text[i] - '0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    // A lone number is refused; "7:05" leaves the seconds at 0 and gives 25500.
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::string ShortDateText(const LocalDateTime& t) {
    char text[16];
    // The remainders keep each field within its printed width, so the text fits the buffer.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day % 100, t.month % 100, t.year % 10000);
    return text;
}

}  // namespace kvl
