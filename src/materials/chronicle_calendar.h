// Date labels of real events, read into Gregorian years the way a Chinese
// historian writes them: "公元…" (and "公元前…") dates, years of the Republic
// ("民国…年"), and reign dates (年号, a reign year, an optional lunar month,
// possibly leap, and an optional day). Reign dates need the calendar of eras
// that the chronicle pack stores in `chronicle_calendar`; without it they
// give no year while the other forms still do.
//
// Years use historical numbering: 1 BC is -1 and there is no year 0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::materials {

// One lunar month, or the part of it that belongs to the reign.
struct LunarMonth {
  std::int32_t start_jdn = 0;  // Julian Day Number of the first day in the reign
  std::int32_t end_jdn = 0;
  std::uint16_t reign_year = 0;  // 1 for 元年
  std::int8_t month = 0;
  bool leap = false;
  std::uint8_t start_day = 1;  // which day of the month start_jdn is
  friend bool operator==(const LunarMonth&, const LunarMonth&) = default;
};

struct Reign {
  std::uint32_t id = 0;
  std::vector<std::string> names;  // the first is reported with a match
  std::string dynasty;
  std::string emperor;
  std::vector<LunarMonth> months;
};

using Calendar = std::vector<Reign>;

struct CivilDate {
  std::int32_t year = 0;  // historical numbering
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct CalendarMatch {
  std::string dynasty;
  std::string emperor;
  std::string name;
  CivilDate start;
  CivilDate end;
  std::uint32_t reign_id = 0;
  std::optional<std::int8_t> month;
  std::optional<std::uint8_t> day;
  std::uint16_t reign_year = 0;
  bool leap = false;
};

struct NoReading {};

// A label reads as a year, as reign matches, as nothing, or fails with the
// author's text (a Materials error).
using DateReading = std::variant<NoReading, std::int32_t, std::vector<CalendarMatch>, AppError>;

// The stored calendar JSON: {"schema":…, "eras":[Reign…]} (or the array of
// those two values), each Reign an object or array of id, names, dynasty,
// emperor, months; each month an array of six values. The reader's message
// on any fault.
std::expected<Calendar, std::string> parse_calendar(std::string_view text);

// The year of every label, in order, none where a label cannot be read or
// fits more than one year. Reads the calendar of the chronicle pack once per
// call (none stored: an empty calendar); a database failure, or a stored
// calendar that cannot be read ("时空坐标资料的数据格式无法读取"), fails the call.
std::expected<std::vector<std::optional<std::int32_t>>, AppError> years_of_date_labels(
    db::Connection& conn, const std::vector<std::string>& labels);

DateReading parse_date_label(const Calendar& calendar, std::string_view label);

// The reigns whose name fits `folded_name` (already folded with
// map_text_chars, optionally led by the dynasty and "朝"), with the spans of
// the named reign year, month and day; sorted by start date, then reign id.
std::vector<CalendarMatch> calendar_matches(const Calendar& calendar, std::string_view folded_name,
                                            std::uint16_t reign_year,
                                            std::optional<std::pair<std::int8_t, bool>> month,
                                            std::optional<std::uint8_t> day);

// None when the reign has no names or a day lies outside the years -9999 to
// 9999 (astronomical numbering).
std::optional<CalendarMatch> build_calendar_match(const Reign& reign, std::uint16_t reign_year,
                                                  std::int32_t first_jdn, std::int32_t last_jdn,
                                                  std::optional<std::pair<std::int8_t, bool>> month,
                                                  std::optional<std::uint8_t> day);

// The proleptic Gregorian date of a Julian Day Number, in historical years.
CivilDate civil_date_of_jdn(std::int32_t jdn);

// ASCII decimals (one leading "+" allowed) or Chinese numerals such as
// 十五, 一百零五, 二〇二四, 廿三; none for anything else or past 65535.
std::optional<std::uint16_t> parse_cn_numeral(std::string_view text);

}  // namespace quillstead::materials
