/*
 * Checks the path from a date label to a year: numerals are parsed, the label is read as a
 * Gregorian, Republic or reign date, and reign dates are matched against a calendar held as JSON
 * in the database. Tests on the fixture go through years_of_date_labels or call the parser and
 * matcher on a parsed calendar; the ChronicleDates tests need no database. Years are historical,
 * with negative numbers before the common era and no year zero. A label that cannot be dated gives
 * an empty year, whereas an unreadable calendar fails the whole call.
 */
#include "materials/chronicle_calendar.h"

#include <gtest/gtest.h>

#include "materials/materials_db.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::materials {
namespace {

using Years = std::vector<std::optional<std::int32_t>>;
constexpr std::optional<std::int32_t> kNone = std::nullopt;

// Reign 甲 of the dynasty 乙 (id 7), written in both record forms: year 1
// has the first, second, leap second and twelfth months of 2000; year 2 has
// two months that run over the new year 2001. Reign 丁 (id 3) begins on the
// 15th day of its third month.
constexpr const char* kCalendar = R"({"schema":1,"eras":[
  {"id":7,"names":["甲","甲甲"],"dynasty":"乙","emperor":"丙","extra":"ignored","months":[
    [2451545,2451573,1,1,false,1],[2451574,2451603,1,2,false,1],
    [2451604,2451632,1,2,true,1],[2451633,2451661,1,12,false,1],
    [2451881,2451910,2,11,false,1],[2451911,2451940,2,12,false,1]]},
  [3,["丁"],"戊","己",[[2451700,2451715,1,3,false,15]]]
]})";

class ChronicleCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_materials_db(dir_.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    db_.emplace(std::move(*opened));
  }
  void store_calendar(std::string_view eras) {
    // OR IGNORE accepts the pack row left by an earlier call, so a test can store one calendar
    // after another, as the loop over damaged texts does.
    ASSERT_TRUE(db_->conn.exec(
        "INSERT OR IGNORE INTO packs VALUES('chronicle','时空坐标',NULL,NULL,0,0,0)"));
    auto st =
        db_->conn.prepare("INSERT OR REPLACE INTO chronicle_calendar VALUES('chronicle',?1,'[]')");
    ASSERT_TRUE(st.has_value());
    st->bind(1, eras);
    ASSERT_TRUE(st->run().has_value());
  }
  Years years(const std::vector<std::string>& labels) {
    auto got = years_of_date_labels(db_->conn, labels);
    EXPECT_TRUE(got.has_value()) << got.error().text();
    // After a failure the test goes on with an empty list, so callers check the size before they
    // index into it.
    return got.value_or(Years{});
  }
  testing::TempDir dir_;
  std::optional<MaterialsDb> db_;
};

TEST_F(ChronicleCalendar, ReadsGregorianAndRepublicLabelsWithoutACalendar) {
  struct Case {
    const char* label;
    std::optional<std::int32_t> year;
  };
  // Republic years add 1911: 38 gives 1949, and 8088 gives 9999, the last year allowed, so 8089 is
  // refused. 29 February exists in 2000 but not in 1900, and it exists in year -1, which is a leap
  // year when counted without a year zero. A month without a day gives no year, and neither does a
  // bare number without an era in front.
  const Case cases[] = {
      {"公元1644年3月19日", 1644},  {"公元1644-3-19", 1644},
      {"公元1644/03/19", 1644},     {"公元1644年3月19号", 1644},
      {"公元前221年", -221},        {"公元 1644 年", 1644},
      {"公元１６４４年", 1644},     {"公元前1年2月29日", -1},
      {"公元1900年2月29日", kNone}, {"公元2000年2月29日", 2000},
      {"公元1644年2月30日", kNone}, {"公元0年", kNone},
      {"公元10000年", kNone},       {"公元前10000年", -10000},
      {"公元1644年3月", kNone},     {"公元", kNone},
      {"公元1644年13月1日", kNone}, {"民国元年", 1912},
      {"民国三十八年", 1949},       {"民國38年", 1949},
      {"民国八千零八十八年", 9999}, {"民国八千零八十九年", kNone},
      {"民国零年", kNone},          {"1644", kNone},
      {"前221年", kNone},           {"-221", kNone},
  };
  std::vector<std::string> labels;
  Years want;
  for (const auto& c : cases) {
    labels.push_back(c.label);
    want.push_back(c.year);
  }
  // All labels go through one call, and the answers come back in the order of the labels, with an
  // empty entry for each one that failed.
  const Years got = years(labels);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << labels[i];
}

TEST_F(ChronicleCalendar, LabelFailuresSayWhatIsWrong) {
  struct Case {
    const char* label;
    const char* text;
  };
  // years_of_date_labels turns such labels into empty years, so the reasons are checked on the
  // parser itself. A month or day that is too large, such as 13 or 31, gets the message about
  // lunar ranges, while a zero or a malformed numeral gets the general one.
  const Case cases[] = {
      {"公元0年", "请输入公元前 10000 年到公元 9999 年之间的年份，公元纪年没有 0 年"},
      {"公元1900年2月29日", "这个公元日期不存在，请检查月份和日数"},
      {"甲元年十三月", "农历月份应在一月至十二月之间，日数应在初一至三十之间"},
      {"甲元年二月三十一日", "农历月份应在一月至十二月之间，日数应在初一至三十之间"},
      {"甲零年", "请检查年号的年、月和日"},
      {"甲元年零月", "请检查年号的年、月和日"},
      {"甲元年二月十十日", "请检查年号的年、月和日"},
  };
  auto calendar = parse_calendar(kCalendar);
  ASSERT_TRUE(calendar.has_value()) << calendar.error();
  for (const auto& c : cases) {
    DateReading reading = parse_date_label(*calendar, c.label);
    auto* error = std::get_if<AppError>(&reading);
    // get_if gives null when the label was read as a date, and the next line would dereference it.
    ASSERT_NE(error, nullptr) << c.label;
    EXPECT_EQ(error->text(), c.text) << c.label;
  }
}

TEST_F(ChronicleCalendar, ReadsReignLabelsThroughTheStoredCalendar) {
  store_calendar(kCalendar);
  struct Case {
    const char* label;
    std::optional<std::int32_t> year;
  };
  // A month record holds its first and last Julian day, both included, then the reign year, the
  // month, the leap flag and the day of the month on which the record starts. Year 2 starts on day
  // 2451881, 2 December 2000, but its twelfth month starts on 2451911, 1 January 2001; hence 2000
  // for the year and 2001 for the month. 丁 has a record that starts at day 15, so day 14 matches
  // nothing.
  const Case cases[] = {
      {"甲元年", 2000},
      {"甲1年", 2000},
      {"乙甲元年", 2000},
      {"乙朝甲元年", 2000},
      {"甲", 2000},
      {"甲甲元年", 2000},
      {"甲二年", 2000},  // consecutive months over the new year: one span from 2000
      {"甲二年十二月", 2001},
      {"甲元年闰二月", 2000},
      {"甲元年二月三十日", 2000},
      {"甲元年闰二月三十日", kNone},  // the leap month has 29 days
      {"甲元年腊月初一", 2000},
      {"甲三年", kNone},
      {"庚元年", kNone},
      {"丁元年三月十四日", kNone},  // before the reign began within the month
      {"丁元年三月十五日", 2000},
      {"甲元年十三月", kNone},
  };
  std::vector<std::string> labels;
  for (const auto& c : cases) labels.push_back(c.label);
  const Years got = years(labels);
  ASSERT_EQ(got.size(), labels.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].year) << labels[i];
}

TEST_F(ChronicleCalendar, MatchesCarryTheSpanAndComeSortedByStart) {
  auto calendar = parse_calendar(kCalendar);
  ASSERT_TRUE(calendar.has_value()) << calendar.error();
  // Day 2451604 is 59 days after 1 January 2000, which makes it 29 February. The pair holds the
  // month and the leap flag, and the flag alone separates this month from the ordinary second
  // month.
  auto leap =
      calendar_matches(*calendar, "甲", 1, std::pair<std::int8_t, bool>{2, true}, std::nullopt);
  ASSERT_EQ(leap.size(), 1u);
  EXPECT_EQ(leap[0].start, (CivilDate{2000, 2, 29}));
  EXPECT_EQ(leap[0].end, (CivilDate{2000, 3, 28}));
  EXPECT_TRUE(leap[0].leap);
  EXPECT_EQ(leap[0].name, "甲");
  EXPECT_EQ(leap[0].emperor, "丙");
  // Day 3 is two days after the month's start, 2451574 + 2 = 2451576, which is 1 February. With a
  // day given, the span shrinks to that single date.
  auto ordinary = calendar_matches(*calendar, "甲", 1, std::pair<std::int8_t, bool>{2, false}, 3);
  ASSERT_EQ(ordinary.size(), 1u);
  EXPECT_EQ(ordinary[0].start, (CivilDate{2000, 2, 1}));
  EXPECT_EQ(ordinary[0].start, ordinary[0].end);
  EXPECT_EQ(ordinary[0].day, std::optional<std::uint8_t>(3));

  // Two reigns that both fit, beginning in different years: sorted by start,
  // and as a label no year.
  calendar->insert(calendar->begin(),
                   Reign{9, {"甲"}, "辛", "壬", {{2447893, 2447922, 1, 1, false, 1}}});
  auto both = calendar_matches(*calendar, "甲", 1, std::nullopt, std::nullopt);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].reign_id, 9u);
  EXPECT_EQ(both[0].start, (CivilDate{1990, 1, 1}));
  EXPECT_EQ(both[1].reign_id, 7u);
  EXPECT_EQ(both[1].start, (CivilDate{2000, 1, 1}));
  // Each of the four month records starts the day after the one before it ends, so they merge into
  // a single match that ends on day 2451661.
  EXPECT_EQ(both[1].end, (CivilDate{2000, 4, 26}));  // the first year's months run together
  store_calendar(R"({"schema":1,"eras":[[9,["甲"],"辛","壬",[[2447893,2447922,1,1,false,1]]],)"
                 R"([7,["甲"],"乙","丙",[[2451545,2451573,1,1,false,1]]]]})");
  // The bare name fits reigns that start in 1990 and in 2000, so it gets no year. Adding the
  // dynasty 辛 leaves one reign and settles it.
  EXPECT_EQ(years({"甲元年", "辛甲元年"}), (Years{kNone, 1990}));
}

TEST_F(ChronicleCalendar, AnUnreadableCalendarFailsTheCallAndAnEmptyListNeedsNoTable) {
  // Each text breaks one rule of the format. The label asked for is Gregorian and needs no reign,
  // yet the call must still fail, since the stored calendar is read whenever there are labels to
  // date.
  for (const char* bad : {
           R"({"schema":1})",                       // missing eras
           R"({"schema":256,"eras":[]})",           // schema out of range
           R"({"schema":1,"schema":1,"eras":[]})",  // repeated key
           R"({"schema":1,"eras":[{"id":1,"names":[],"dynasty":"","emperor":""}]})",
           R"([1,[[1,[],"","",[[1,2,1,1,false]]]]])",      // five month values
           R"([1,[[1,[],"","",[[1,2,1,128,false,1]]]]])",  // month past i8
           R"([1,[[1,[],"","",[{"start_jdn":1}]]]])",      // a month object
           R"([1,[[1,[],"","",[[1,2,1,1,0,1]]]]])",        // leap not a boolean
           "not json",
       }) {
    store_calendar(bad);
    auto got = years_of_date_labels(db_->conn, {"公元1644年"});
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().text(), "时空坐标资料的数据格式无法读取") << bad;
  }
  ASSERT_TRUE(db_->conn.exec("DROP TABLE chronicle_calendar"));
  // An empty list is answered before any query, so the missing table goes unnoticed. One label is
  // enough to turn it into a database error.
  EXPECT_EQ(years({}), Years{});
  auto got = years_of_date_labels(db_->conn, {"公元1644年"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), AppError::Kind::Database);
}

TEST(ChronicleDates, JulianDayNumbersBecomeHistoricalGregorianDates) {
  struct Case {
    std::int32_t jdn;
    CivilDate date;
  };
  // Day 1721425 is the eve of 1 January of year 1 and falls in year -1, without a year zero
  // between them. Year -1 has 366 days, from 1721060 to 1721425. The rows for -1930999 and 5373484
  // are the two ends of the supported range.
  const Case cases[] = {
      {2451545, {2000, 1, 1}},   {1721426, {1, 1, 1}},       {1721425, {-1, 12, 31}},
      {2299161, {1582, 10, 15}}, {-1930999, {-10000, 1, 1}}, {5373484, {9999, 12, 31}},
      {1721060, {-1, 1, 1}},     {0, {-4714, 11, 24}},
  };
  for (const auto& c : cases) EXPECT_EQ(civil_date_of_jdn(c.jdn), c.date) << c.jdn;
  Reign reign{1, {"甲"}, "", "", {}};
  // Both ends of the range are accepted together. One day further on either side, in the two lines
  // below, gives no match.
  EXPECT_TRUE(build_calendar_match(reign, 1, -1930999, 5373484, std::nullopt, std::nullopt));
  EXPECT_FALSE(build_calendar_match(reign, 1, -1931000, 0, std::nullopt, std::nullopt));
  EXPECT_FALSE(build_calendar_match(reign, 1, 0, 5373485, std::nullopt, std::nullopt));
  // The dates are in range here, but the reign has no name for a match to carry.
  EXPECT_FALSE(build_calendar_match(Reign{}, 1, 0, 0, std::nullopt, std::nullopt));
}

TEST(ChronicleDates, ChineseNumerals) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> value;
  };
  // Results must fit sixteen bits: 65535 passes and 65536 does not. 万 is refused even in a small
  // number, and the same unit may not appear twice, as in 二十三十. Digits in a row are read by place,
  // so 十二三 is 10 + 23 = 33. Empty text gives 0 and not a failure, whereas a lone plus sign fails.
  // Arabic digits cannot be mixed with Chinese units.
  const Case cases[] = {
      {"十五", 15},
      {"二十", 20},
      {"一百零五", 105},
      {"二〇二四", 2024},
      {"廿三", 23},
      {"卅", 30},
      {"十", 10},
      {"两千", 2000},
      {"+38", 38},
      {"", 0},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"十十", std::nullopt},
      {"二十三十", std::nullopt},
      {"一万", std::nullopt},
      {"十二三", 33},
      {"六万五千五百三十六", std::nullopt},
      {"+", std::nullopt},
      {"3十", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cn_numeral(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace quillstead::materials
