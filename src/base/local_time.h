#pragma once
// The wall clock as the log, the log export and the settings see it, behind an interface so
// that tests stamp rows with times they choose.
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

struct LocalDateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int SecondOfDay() const { return hour * 3600 + minute * 60 + second; }
};

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual LocalDateTime Now() = 0;
};

class SystemTimeSource : public TimeSource {
public:
    LocalDateTime Now() override;
};

// A clock that stands still until the test moves it.
class FixedTimeSource : public TimeSource {
public:
    explicit FixedTimeSource(LocalDateTime t = {}) : now_(t) {}
    LocalDateTime Now() override { return now_; }
    void Set(LocalDateTime t) { now_ = t; }
    void AdvanceSeconds(int s);

private:
    LocalDateTime now_;
};

// The program's long time format "H:MM:SS" (hours without a leading zero).
std::string LongTimeText(int secondOfDay);
inline std::string LongTimeText(const LocalDateTime& t) { return LongTimeText(t.SecondOfDay()); }
// "H:MM:SS" or "H:MM" back to seconds of the day; nullopt for anything else.
std::optional<int> ParseLongTime(std::string_view text);
// The short date format "DD.MM.YYYY".
std::string ShortDateText(const LocalDateTime& t);

}  // namespace kvl
