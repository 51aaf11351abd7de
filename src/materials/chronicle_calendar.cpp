/*
 * Reads Chinese date labels and finds the years or day spans they stand for. parse_date_label
 * normalises a label and tries the forms in a fixed order: a common-era date, a republic year,
 * then a reign name looked up in the stored calendar. Reign lookups go through calendar_matches,
 * which turns lunar months into Julian day numbers and has build_calendar_match express them as
 * civil dates. years_of_date_labels loads the calendar once for a whole list and keeps a year only
 * where the reading leaves no choice. Civil years have no year 0: the year before 1 is -1.
 */
#include "materials/chronicle_calendar.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>

#include "json/fields.h"
#include "json/lists.h"
#include "json/parse.h"
#include "materials/record_json.h"
#include "materials/variant_fold.h"
#include "text/utf8.h"

namespace quillstead::materials {

namespace {

using json::Json;

constexpr std::int32_t kFirstJdn = -1930999;  // 1 January of astronomical year -9999
constexpr std::int32_t kLastJdn = 5373484;    // 31 December 9999

constexpr const char* kGregorianRange =
    "请输入公元前 10000 年到公元 9999 年之间的年份，公元纪年没有 0 年";
constexpr const char* kNoSuchGregorianDate = "这个公元日期不存在，请检查月份和日数";
constexpr const char* kBadReignParts = "请检查年号的年、月和日";
constexpr const char* kLunarRange = "农历月份应在一月至十二月之间，日数应在初一至三十之间";

// Compiled once per process; RE2 objects are safe to share between threads.
const RE2& gregorian_pattern() {
  // Groups 3 and 4 hold month and day in the 年月日 form, groups 5 and 6 in the form with dashes or
  // slashes. Month and day come together or not at all, so "公元2024年2月" does not match.
  static const RE2 pattern(
      "^(公元前|公元|前|-)?([0-9]{1,5})(?:年(?:([0-9]{1,2})月([0-9]{1,2})[日号])?|"
      "[-/]([0-9]{1,2})[-/]([0-9]{1,2}))?$");
  return pattern;
}

const RE2& reign_pattern() {
  // The name is matched lazily so that the whole number goes to the year: "康熙六十一年" splits into 康熙
  // and 六十一, where a greedy name would swallow 六十. 初 stays outside the day's group, so 初三 yields
  // 三.
  static const RE2 pattern = [] {
    const std::string n = "[0-9一二三四五六七八九十百千零〇两兩廿卅]+";
    return std::string("^(.+?)(元|") + n + ")年(?:([闰閏])?(正|冬|腊|臘|" + n + ")月(?:(?:初)?(" +
           n + ")(?:日|号)?)?)?$";
  }();
  return pattern;
}

// ---- reading the stored calendar ----

template <class T>
std::expected<T, std::string> integer_of(const Json& v, std::string_view what) {
  if (auto x = json::strict_integer<T>(v)) return *x;
  return std::unexpected(json::unexpected_value_text(v, what, v.is_number_integer()));
}

// The six values are, in order, first day, last day, reign year, month, leap flag and the lunar
// day number the first day bears.
std::expected<LunarMonth, std::string> read_month(const Json& v) {
  if (!v.is_array())
    return std::unexpected(json::unexpected_value_text(v, "a lunar month of six values", false));
  if (v.size() != 6)
    return std::unexpected("invalid length " + std::to_string(v.size()) +
                           ", expected a lunar month of six values");
  LunarMonth m;
  auto start = integer_of<std::int32_t>(v[0], "i32");
  auto end = integer_of<std::int32_t>(v[1], "i32");
  auto year = integer_of<std::uint16_t>(v[2], "u16");
  auto month = integer_of<std::int8_t>(v[3], "i8");
  auto day = integer_of<std::uint8_t>(v[5], "u8");
  // Problems are reported in the order of the values, so a bad last value is named only after the
  // leap flag has been checked.
  for (const std::string* problem :
       {start ? nullptr : &start.error(), end ? nullptr : &end.error(),
        year ? nullptr : &year.error(), month ? nullptr : &month.error()})
    if (problem) return std::unexpected(*problem);
  if (!v[4].is_boolean())
    return std::unexpected(json::unexpected_value_text(v[4], "a boolean", false));
  if (!day) return std::unexpected(day.error());
  m.start_jdn = *start;
  m.end_jdn = *end;
  m.reign_year = *year;
  m.month = *month;
  m.leap = v[4].get<bool>();
  m.start_day = *day;
  return m;
}

std::expected<Reign, std::string> read_reign(const Json& v) {
  static const std::array<json::Field<Reign>, 5> fields = {
      json::field_with<&Reign::id>(
          "id", [](const Json& x) { return integer_of<std::uint32_t>(x, "u32"); }),
      json::field<&Reign::names>("names"),
      json::field<&Reign::dynasty>("dynasty"),
      json::field<&Reign::emperor>("emperor"),
      json::field_with<&Reign::months>(
          "months", [](const Json& x) { return json::read_list<LunarMonth>(x, read_month); }),
  };
  return json::read_record<Reign>(v, "struct Reign", fields, {.closed = false, .sequence = true});
}

struct CalendarRecord {
  std::uint8_t schema = 0;
  Calendar eras;
};

// ---- dates ----

bool is_leap_year(std::int64_t astronomical) {
  // Expects astronomical years, in which 1 BC is 0 and hence a leap year.
  return (astronomical % 4 == 0 && astronomical % 100 != 0) || astronomical % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; read_gregorian tests that before it calls.
int days_in_month(std::int64_t astronomical, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(astronomical) ? 29 : days[month - 1];
}

// The label without white space, full-width ASCII forms made ASCII.
std::string normalised_label(std::string_view label) {
  std::string s;
  s.reserve(label.size());
  for (std::size_t pos = 0; pos < label.size();) {
    char32_t c = text::decode_utf8(label, pos);
    if (text::is_white_space(c)) continue;
    // The full-width forms lie at a fixed distance from ASCII: U+FF12 minus 0xFEE0 is 0x32, the
    // digit 2.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    text::append_utf8(s, c);
  }
  return s;
}

// RE2 gives a group that took no part in the match a null data pointer, which sets an absent part
// apart from an empty one.
bool present(const re2::StringPiece& group) { return group.data() != nullptr; }
std::string_view view(const re2::StringPiece& group) { return {group.data(), group.size()}; }

// Takes digits only and has no overflow check; the pattern's limit of five digits keeps the result
// at 99999 or less.
int decimal(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// A label of another shape gives NoReading, while one of the right shape with an impossible year
// or day gives an error carrying a message.
DateReading read_gregorian(const std::string& s) {
  re2::StringPiece g[7];
  if (!gregorian_pattern().Match(s, 0, s.size(), RE2::UNANCHORED, g, 7)) return NoReading{};
  const std::string_view prefix = present(g[1]) ? view(g[1]) : "";
  const int sign = prefix == "公元前" || prefix == "前" || prefix == "-" ? -1 : 1;
  const std::int64_t year = sign * static_cast<std::int64_t>(decimal(view(g[2])));
  if (year == 0 || year < -10000 || year > 9999) return AppError::materials(kGregorianRange);
  // At most one of the two notations can have matched, so the groups of the other are absent.
  const re2::StringPiece& month = present(g[3]) ? g[3] : g[5];
  const re2::StringPiece& day = present(g[3]) ? g[4] : g[6];
  if (present(month)) {
    const int m = decimal(view(month)), d = decimal(view(day));
    // Years before 1 shift by one for the leap rule: "公元前1年2月29日" has year -1, astronomical 0, and
    // is accepted.
    const std::int64_t astronomical = year < 0 ? year + 1 : year;
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(astronomical, m))
      return AppError::materials(kNoSuchGregorianDate);
  }
  // Month and day are only checked; the reading is the bare year, negative before the common era.
  return static_cast<std::int32_t>(year);
}

std::optional<std::int32_t> read_republic(std::string_view s) {
  // Nine bytes are the two leading characters and 年 with nothing between. Such a label gets past
  // this test, but its empty numeral reads as 0 and is refused below. A label that goes on to a
  // month does not end in 年 and is left to the reign reading.
  if (!(s.starts_with("民国") || s.starts_with("民國")) || s.size() < 9 || !s.ends_with("年"))
    return std::nullopt;
  // Both spellings of the first two characters are six bytes.
  const std::string_view m = s.substr(6, s.size() - 6 - std::string_view("年").size());
  if (m == "元") return 1912;
  // Year 38 gives 1911 + 38 = 1949. The limit of 8088 ends the range at 9999, the last year a
  // common-era label may have.
  if (auto n = parse_cn_numeral(m); n && *n >= 1 && *n <= 8088) return 1911 + *n;
  return std::nullopt;
}

// A label that does not fit the pattern is taken as a bare name in its first year, so "贞观" reads
// like "贞观元年". A name the calendar lacks gives an empty list, not an error.
DateReading read_reign_label(const Calendar& calendar, const std::string& s) {
  re2::StringPiece g[6];
  std::string name = s;
  std::uint16_t reign_year = 1;
  std::optional<std::pair<std::int8_t, bool>> month;
  std::optional<std::uint8_t> day;
  if (reign_pattern().Match(s, 0, s.size(), RE2::UNANCHORED, g, 6)) {
    std::optional<std::uint16_t> m, d;
    // Three months have names of their own: 正 is 1, 冬 is 11 and 腊 is 12. Other words are read as
    // numerals, and an unreadable one or a zero is an error.
    if (present(g[4])) {
      const std::string_view word = view(g[4]);
      if (word == "正")
        m = 1;
      else if (word == "冬")
        m = 11;
      else if (word == "腊" || word == "臘")
        m = 12;
      else
        m = parse_cn_numeral(word);
      if (!m || *m == 0) return AppError::materials(kBadReignParts);
    }
    if (present(g[5])) {
      d = parse_cn_numeral(view(g[5]));
      if (!d || *d == 0) return AppError::materials(kBadReignParts);
    }
    // These limits also make the narrowing casts below lossless.
    if ((m && *m > 12) || (d && *d > 30)) return AppError::materials(kLunarRange);
    auto y = view(g[2]) == "元" ? std::optional<std::uint16_t>(1) : parse_cn_numeral(view(g[2]));
    if (!y || *y == 0) return AppError::materials(kBadReignParts);
    reign_year = *y;
    if (m) month = std::pair{static_cast<std::int8_t>(*m), present(g[3])};
    if (d) day = static_cast<std::uint8_t>(*d);
    name = std::string(view(g[1]));
  }
  // The name is folded here and the stored names in reign_fits, so both sides are compared in the
  // same form.
  return calendar_matches(calendar, map_text_chars(name), reign_year, month, day);
}

// `q` must already be folded. It fits as the bare name, with the dynasty in front, or with the
// dynasty and 朝, so 贞观, 唐贞观 and 唐朝贞观 all find a reign 贞观 of 唐.
bool reign_fits(const Reign& reign, std::string_view q) {
  const std::string dynasty = map_text_chars(reign.dynasty);
  for (const auto& n : reign.names) {
    const std::string folded = map_text_chars(n);
    if (folded == q) return true;
    if (q.starts_with(dynasty)) {
      const std::string_view rest = q.substr(dynasty.size());
      if (rest == folded) return true;
      if (rest.starts_with("朝") && rest.substr(std::string_view("朝").size()) == folded)
        return true;
    }
  }
  return false;
}

}  // namespace

std::expected<Calendar, std::string> parse_calendar(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  static const std::array<json::Field<CalendarRecord>, 2> fields = {
      json::field_with<&CalendarRecord::schema>(
          "schema", [](const Json& x) { return integer_of<std::uint8_t>(x, "u8"); }),
      json::field_with<&CalendarRecord::eras>(
          "eras", [](const Json& x) { return json::read_list<Reign>(x, read_reign); }),
  };
  auto record = json::read_record<CalendarRecord>(*value, "struct Calendar", fields,
                                                  {.closed = false, .sequence = true});
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(record->eras);
}

// The result has one entry per label in the same order, with an empty one where no single year can
// be told. Only a failed query or an unreadable stored calendar fails the whole call.
std::expected<std::vector<std::optional<std::int32_t>>, AppError> years_of_date_labels(
    db::Connection& conn, const std::vector<std::string>& labels) {
  std::vector<std::optional<std::int32_t>> years;
  if (labels.empty()) return years;
  auto stored = db::query_value<std::string>(
      conn, "SELECT eras FROM chronicle_calendar WHERE pack_id=?1", std::string_view("chronicle"));
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Without a stored calendar this stays empty; common-era and republic labels still get their
  // years, reign names do not.
  Calendar calendar;
  if (*stored) {
    auto parsed = parse_calendar(**stored);
    if (!parsed) return std::unexpected(AppError::materials("时空坐标资料的数据格式无法读取"));
    calendar = std::move(*parsed);
  }
  years.reserve(labels.size());
  for (const auto& label : labels) {
    DateReading reading = parse_date_label(calendar, label);
    std::optional<std::int32_t> year;
    if (auto* y = std::get_if<std::int32_t>(&reading)) {
      year = *y;
    } else if (auto* matches = std::get_if<std::vector<CalendarMatch>>(&reading)) {
      // Several matches are fine as long as they begin in one year: starts in 627 and 627 give
      // 627, starts in 25 and 56 give none. A span running into the next year counts by its start.
      std::set<std::int32_t> starts;
      for (const auto& m : *matches) starts.insert(m.start.year);
      if (starts.size() == 1) year = *starts.begin();
    }
    years.push_back(year);
  }
  return years;
}

// The order matters: a label starting with 公元 is never tried as a reign name, even when it cannot
// be read as a date. Republic years are computed without the calendar, so they come before the
// lookup.
DateReading parse_date_label(const Calendar& calendar, std::string_view label) {
  const std::string s = normalised_label(label);
  if (s.starts_with("公元")) return read_gregorian(s);
  if (auto year = read_republic(s)) return *year;
  return read_reign_label(calendar, s);
}

std::vector<CalendarMatch> calendar_matches(const Calendar& calendar, std::string_view folded_name,
                                            std::uint16_t reign_year,
                                            std::optional<std::pair<std::int8_t, bool>> month,
                                            std::optional<std::uint8_t> day) {
  std::vector<CalendarMatch> out;
  const auto keep = [&](std::optional<CalendarMatch> m) {
    if (m) out.push_back(std::move(*m));
  };
  for (const auto& reign : calendar) {
    if (!reign_fits(reign, folded_name)) continue;
    if (month) {
      for (const auto& lm : reign.months) {
        // Leap and ordinary months share a number, so the leap flag has to agree as well.
        if (lm.reign_year != reign_year || lm.month != month->first || lm.leap != month->second)
          continue;
        const std::pair<std::int8_t, bool> named{lm.month, lm.leap};
        if (day) {
          // A stored month may begin partway through the lunar month. With first day 1000, last
          // day 1014 and start_day 16, day 20 falls on 1004, while day 10 would be 994 and is
          // dropped. The 64-bit sum cannot overflow on extreme stored values.
          const std::int64_t d = static_cast<std::int64_t>(lm.start_jdn) + *day -
                                 static_cast<std::int64_t>(lm.start_day);
          if (d >= lm.start_jdn && d <= lm.end_jdn)
            keep(build_calendar_match(reign, reign_year, static_cast<std::int32_t>(d),
                                      static_cast<std::int32_t>(d), named, day));
        } else {
          keep(build_calendar_match(reign, reign_year, lm.start_jdn, lm.end_jdn, named,
                                    std::nullopt));
        }
      }
      continue;
    }
    // A bare reign year: consecutive months make one span.
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    // Months of 100 to 129 and 130 to 158 join into 100 to 158, and one starting at 200 opens a
    // second span. Only the end of a span ever moves, so the joining counts on months stored in
    // order of their start.
    for (const auto& lm : reign.months) {
      if (lm.reign_year != reign_year) continue;
      if (!spans.empty() && static_cast<std::int64_t>(lm.start_jdn) <=
                                static_cast<std::int64_t>(spans.back().second) + 1)
        spans.back().second = std::max(spans.back().second, lm.end_jdn);
      else
        spans.emplace_back(lm.start_jdn, lm.end_jdn);
    }
    for (auto [first, last] : spans)
      keep(build_calendar_match(reign, reign_year, first, last, std::nullopt, std::nullopt));
  }
  // Matches run by start date, then by reign id; full ties keep the calendar's order.
  std::stable_sort(out.begin(), out.end(), [](const CalendarMatch& a, const CalendarMatch& b) {
    return std::tie(a.start.year, a.start.month, a.start.day, a.reign_id) <
           std::tie(b.start.year, b.start.month, b.start.day, b.reign_id);
  });
  return out;
}

std::optional<CalendarMatch> build_calendar_match(const Reign& reign, std::uint16_t reign_year,
                                                  std::int32_t first_jdn, std::int32_t last_jdn,
                                                  std::optional<std::pair<std::int8_t, bool>> month,
                                                  std::optional<std::uint8_t> day) {
  // A reign without names or a day outside the supported range gives no match rather than an
  // error, and the caller leaves it out.
  if (reign.names.empty()) return std::nullopt;
  for (std::int32_t jdn : {first_jdn, last_jdn})
    if (jdn < kFirstJdn || jdn > kLastJdn) return std::nullopt;
  CalendarMatch m;
  m.dynasty = reign.dynasty;
  m.emperor = reign.emperor;
  // The first stored name is shown, whichever of the reign's names the label used.
  m.name = reign.names.front();
  m.start = civil_date_of_jdn(first_jdn);
  m.end = civil_date_of_jdn(last_jdn);
  m.reign_id = reign.id;
  if (month) {
    m.month = month->first;
    m.leap = month->second;
  }
  m.day = day;
  m.reign_year = reign_year;
  return m;
}

// Day 2440588 is 1 January 1970: z is 719468, era 4, day of era 135080, year of era 369 and day of
// year 306, which gives month index 10, so January, day 1, and year 369 + 1600 + 1 = 1970.
CivilDate civil_date_of_jdn(std::int32_t jdn) {
  // Days from 1 March of year 0 in 400-year eras, floored for days before it.
  std::int64_t z = static_cast<std::int64_t>(jdn) - 2440588 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Years here begin on 1 March, which puts the leap day last; the divisions take out the leap
  // days before the remaining days are split into years of 365.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  // Astronomical 0 and below then move down by one, as there is no year 0.
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year <= 0) year -= 1;
  return {static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
          static_cast<std::uint8_t>(day)};
}

// Reads plain digits or Chinese numerals up to 65535; anything larger or unknown gives nothing.
// Empty text reads as 0, so callers that need a real number have to refuse 0 themselves.
std::optional<std::uint16_t> parse_cn_numeral(std::string_view text) {
  if (text.empty()) return 0;
  {
    // Applies only when all the text after an optional plus sign is ASCII digits. A mixture such
    // as "1十" goes on to the loop below, which refuses the ASCII digit.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::uint32_t v = 0;
      for (char c : digits) {
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 32-bit sum.
        if (v > 65535) return std::nullopt;
      }
      return static_cast<std::uint16_t>(v);
    }
  }
  // `pending` gathers digits since the last unit, `total` the finished units. 六十一 puts 6 × 10 into
  // total and adds the pending 1 for 61; 二〇二四 has no units and stays in pending as 2024.
  std::uint32_t pending = 0, total = 0, last_unit = 10000;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_utf8(text, pos);
    int digit = -1;
    std::uint32_t unit = 0, floor = 1;
    switch (c) {
      case U'〇':
      case U'零':
        digit = 0;
        break;
      case U'一':
        digit = 1;
        break;
      case U'二':
      case U'两':
      case U'兩':
        digit = 2;
        break;
      case U'三':
        digit = 3;
        break;
      case U'四':
        digit = 4;
        break;
      case U'五':
        digit = 5;
        break;
      case U'六':
        digit = 6;
        break;
      case U'七':
        digit = 7;
        break;
      case U'八':
        digit = 8;
        break;
      case U'九':
        digit = 9;
        break;
      case U'十':
        unit = 10;
        break;
      case U'百':
        unit = 100;
        break;
      case U'千':
        unit = 1000;
        break;
      case U'廿':
        // 廿 and 卅 are twenty and thirty in one character, so the floor supplies the 2 or 3 that no
        // digit spells out: 廿三 is 23.
        unit = 10, floor = 2;
        break;
      case U'卅':
        unit = 10, floor = 3;
        break;
      default:
        return std::nullopt;
    }
    if (digit >= 0) {
      pending = pending * 10 + static_cast<std::uint32_t>(digit);
      if (pending > 65535) return std::nullopt;
      continue;
    }
    // Units must shrink from left to right and take a single digit, so 十百 and 一二十 are refused.
    if (unit >= last_unit || pending > 9) return std::nullopt;
    // A unit with no digit before it counts with its floor, which makes 十五 come to 10 + 5.
    total += unit * std::max(pending, floor);
    if (total > 65535) return std::nullopt;
    pending = 0;
    last_unit = unit;
  }
  // Each part may be within the limit while their sum is not, so the sum is tested before the cast
  // to 16 bits.
  if (total + pending > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(total + pending);
}

}  // namespace quillstead::materials
