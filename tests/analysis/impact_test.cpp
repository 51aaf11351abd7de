// The impact check on real books: which stored parts of a chapter are asked
// about, how the edit is cut into excerpts within the budget, and the request
// text the model gets.
#include "analysis/impact.h"

#include <gtest/gtest.h>

#include <functional>

#include "results/changes_book.h"
#include "text/hash.h"

namespace quillstead::ai {
namespace {

using P = AnalysisPart;

// Counts units and not bytes. With one Chinese character as the unit, n is the length in
// characters, which is what the budget cases reckon in, while the string is 3n bytes long.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The run's plan as the check reads it.
struct Plan {
  // Collects what a run intends to do, kept apart from what the book has stored. A part is asked
  // about only if both sides agree, so a test can hold it back through the plan or through the
  // tables.
  std::vector<ImpactExtraction> extraction;
  std::vector<std::int64_t> pieces;
  std::vector<ImpactCategory> categories;
  std::vector<ImpactStructure> structures;
  std::vector<std::int64_t> arcs;

  // Every part of the chapter is due.
  Plan& all(std::int64_t id) {
    // The flags are set so that the plan itself holds no part back, including one mood item and no
    // pending refresh. LeavesOutPartsThatNeedNoQuestion flips them one by one.
    extraction.push_back({id, true, true, false});
    pieces.push_back(id);
    structures.push_back({id, true, true, 1, false});
    arcs.push_back(id);
    return *this;
  }
  ImpactInput input() const { return {extraction, pieces, categories, structures, arcs}; }
};

class ImpactCheck : public results::ChangesBook {
 protected:
  // ASSERT_TRUE returns from this helper only. The test goes on after a failed statement, though
  // it is marked as failed.
  template <class... Args>
  void sql(const std::string& text, const Args&... args) {
    auto ran = db::execute(conn, text, args...);
    ASSERT_TRUE(ran) << text << ": " << ran.error().data();
  }
  // Stores a hash that fits the text, which the check requires before it asks about settings.
  // settings_hashed() takes the hash separately for the cases where the two disagree.
  void settings_at(std::int64_t id, const std::string& text, std::int64_t generation = 0) {
    settings_hashed(id, text, text::text_fingerprint(text), generation);
  }
  void settings_hashed(std::int64_t id, const std::string& text, const std::string& hash,
                       std::int64_t generation = 0) {
    sql("INSERT OR REPLACE INTO ai_chapters (chapter_id, text_hash, source_text, "
        "ignore_generation) VALUES (?1, ?2, ?3, ?4)",
        id, hash, text, generation);
  }
  void arcs_at(std::int64_t id, const std::string& text, std::int64_t generation = 0) {
    sql("INSERT OR REPLACE INTO ai_chapter_arcs (chapter_id, source_text, ignore_generation) "
        "VALUES (?1, ?2, ?3)",
        id, text, generation);
  }
  // Main structure and moods share one row per chapter. Creating it only when absent lets
  // primary_at() and moods_at() run in either order, each updating its own two columns without
  // wiping the other's.
  void structure_row(std::int64_t id) {
    sql("INSERT OR IGNORE INTO ai_chapter_structures (chapter_id, source_text, stages) VALUES "
        "(?1, '', '[]')",
        id);
  }
  void primary_at(std::int64_t id, const std::string& text, std::int64_t generation = 0) {
    structure_row(id);
    sql("UPDATE ai_chapter_structures SET primary_analysis_source = ?2, "
        "primary_ignore_generation = ?3 WHERE chapter_id = ?1",
        id, text, generation);
  }
  // The moods use the columns without a prefix, analysis_source and ignore_generation; the main
  // structure has the primary_ pair.
  void moods_at(std::int64_t id, const std::string& text, std::int64_t generation = 0) {
    structure_row(id);
    sql("UPDATE ai_chapter_structures SET analysis_source = ?2, ignore_generation = ?3 WHERE "
        "chapter_id = ?1",
        id, text, generation);
  }
  // Removes results, retries and ignore rows but leaves the chapters. Loops over cases need it,
  // since a baseline left from one case would add a part to the next.
  void clear_results() {
    for (const char* table : {"ai_chapters", "ai_chapter_arcs", "ai_chapter_structures",
                              "ai_chapter_part_retries", "ai_chapter_ignores"})
      sql(std::string("DELETE FROM ") + table);
  }
  // A failed check is reported here and then looks like an empty list. A case that expects no
  // items therefore still fails.
  std::vector<ImpactItem> check(const Plan& plan) {
    auto got = impact_check(conn, plan.input());
    EXPECT_TRUE(got) << got.error().data();
    return got ? std::move(*got) : std::vector<ImpactItem>{};
  }
};

// Only 进 and 出 in the first line differ. The second line is unchanged and does not appear in the
// expected excerpt, because the context around a change stops at the line break.
const std::string kOld = "林照雪走进门。\n她笑了。";
const std::string kNew = "林照雪走出门。\n她笑了。";
// The start of the first group as it stands in the request, open after "parts": so that each test
// adds its own list and the closing brackets. The request is compared as an exact string, key
// order included.
const std::string kGroupOne =
    R"({"changes":[{"after":"林照雪走出门。\n","before":"林照雪走进门。\n"}],"id":1,"parts":)";

// Stores one part at a time, so each request holds a single group with a single part. The custom
// categories are in the plan for all four cases but appear only in the settings request.
TEST_F(ImpactCheck, AsksAboutTheBaselineOfEachStoredPart) {
  struct Case {
    P part;
    std::function<void()> store;
    std::string request;
  };
  const Case cases[] = {
      {P::Settings, [this] { settings_at(1, kOld); },
       R"({"customTypes":[{"id":"custom:法宝","label":"法宝"},{"id":"custom:\"门派\"","label":"\"门派\""}],"groups":[)" +
           kGroupOne + R"(["settings"]}]})"},
      {P::Arcs, [this] { arcs_at(1, kOld); }, R"({"groups":[)" + kGroupOne + R"(["arcs"]}]})"},
      {P::Primary, [this] { primary_at(1, kOld); },
       R"({"groups":[)" + kGroupOne + R"(["primary"]}]})"},
      {P::Moods, [this] { moods_at(1, kOld); }, R"({"groups":[)" + kGroupOne + R"(["moods"]}]})"},
  };
  chapter(1, kNew);
  Plan plan;
  // The quotation marks in the second category check that ids and labels are escaped when they go
  // into the JSON.
  plan.all(1).categories = {{"custom:法宝", "法宝"}, {"custom:\"门派\"", "\"门派\""}};
  for (const Case& c : cases) {
    clear_results();
    c.store();
    auto items = check(plan);
    ASSERT_EQ(items.size(), 1u) << analysis_part_name(c.part);
    EXPECT_EQ(items[0].chapter_id, 1);
    EXPECT_EQ(items[0].chapter_text, kNew);
    EXPECT_EQ(items[0].ignore_generation, 0);
    EXPECT_EQ(items[0].group_parts, (std::vector<std::vector<P>>{{c.part}}));
    EXPECT_EQ(items[0].request, c.request);
  }
}

// Settings, main structure and moods were made on the same old text and share group 1; the arcs
// were made on another text and form group 2 with their own excerpt. Groups follow the order of
// their first part.
TEST_F(ImpactCheck, PartsWithOneBaselineShareAGroup) {
  chapter(1, kNew);
  chapter(2, "第二章开头。");
  chapter(3, "别的正文，改过了。");
  const std::string other = "林照雪走出房门。\n她笑了。";
  settings_at(1, kOld);
  arcs_at(1, other);
  primary_at(1, kOld);
  moods_at(1, kOld);
  arcs_at(3, "别的正文。");
  sql("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (1, NULL, 3)");
  sql("UPDATE ai_chapters SET ignore_generation = 3");
  // Limited to chapter 1. Chapter 3 has no ignore row, so its arc baseline has to stay at
  // generation 0 to fit.
  sql("UPDATE ai_chapter_arcs SET ignore_generation = 3 WHERE chapter_id = 1");
  sql("UPDATE ai_chapter_structures SET ignore_generation = 3, primary_ignore_generation = 3");

  Plan plan;
  // Added in reverse on purpose of the next checks: the items come back as chapter 1 and then 3,
  // not in the order of the plan.
  plan.all(3).all(2).all(1);
  auto items = check(plan);
  ASSERT_EQ(items.size(), 2u);  // chapter 2 has nothing stored
  EXPECT_EQ(items[0].chapter_id, 1);
  EXPECT_EQ(items[1].chapter_id, 3);
  EXPECT_EQ(items[0].ignore_generation, 3);
  EXPECT_EQ(items[0].group_parts,
            (std::vector<std::vector<P>>{{P::Settings, P::Primary, P::Moods}, {P::Arcs}}));
  EXPECT_EQ(
      items[0].request,
      R"({"groups":[)" + kGroupOne +
          R"(["settings","primary","moods"]},{"changes":[{"after":"林照雪走出门。\n","before":"林照雪走出房门。\n"}],"id":2,"parts":["arcs"]}]})");
  EXPECT_EQ(items[1].group_parts, (std::vector<std::vector<P>>{{P::Arcs}}));
}

// Each case gives one reason for not asking, next to a few near misses that are still asked. Store
// fills the tables, plan changes the otherwise complete plan, and a case that sets neither current
// nor asked uses kNew and expects no item.
TEST_F(ImpactCheck, LeavesOutPartsThatNeedNoQuestion) {
  struct Case {
    const char* what;
    std::function<void()> store;
    std::function<void(Plan&)> plan{};
    std::string current = kNew;
    bool asked = false;
  };
  auto arcs = [this] { arcs_at(1, kOld); };
  const Case cases[] = {
      {"arcs stored: asked", arcs, {}, kNew, true},
      {"fingerprint empty", [this] { settings_hashed(1, kOld, ""); }},
      {"fingerprint of another text",
       [this] { settings_hashed(1, kOld, text::text_fingerprint(kNew)); }},
      {"result of an older ignore generation",
       [this] {
         // The result is of generation 1 while the chapter has reached 2, so there is no usable
         // baseline to compare with.
         settings_at(1, kOld, 1);
         sql("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (1, "
             "NULL, 2)");
       }},
      {"retry due for the current text",
       [this] {
         // The retry text has the letters of kNew but other punctuation, and it still counts as a
         // retry for the current text.
         arcs_at(1, kOld);
         sql("INSERT INTO ai_chapter_part_retries VALUES (1, 'arcs', ?1, 0)",
             "林照雪走出门，她笑了！");
       }},
      {"retry of another generation: asked",
       [this] {
         // Without an ignore row the chapter is at generation 0. A retry of generation 5 does not
         // belong to it, so the question is asked even though the text matches.
         arcs_at(1, kOld);
         sql("INSERT INTO ai_chapter_part_retries VALUES (1, 'arcs', ?1, 5)", kNew);
       },
       {},
       kNew,
       true},
      {"retry for an older text: asked",
       [this] {
         settings_at(1, kOld);
         sql("INSERT INTO ai_chapter_part_retries VALUES (1, 'settings', ?1, 0)", kOld);
       },
       {},
       kNew,
       true},
      {"settings retry due",
       [this] {
         settings_at(1, kOld);
         sql("INSERT INTO ai_chapter_part_retries VALUES (1, 'settings', ?1, 0)", kNew);
       }},
      {"primary retry due",
       [this] {
         primary_at(1, kOld);
         sql("UPDATE ai_chapter_structures SET primary_retry = 1");
       }},
      {"mood retry due",
       [this] {
         moods_at(1, kOld);
         sql("UPDATE ai_chapter_structures SET mood_retry = 1");
       }},
      {"mood backfill due",
       [this] {
         moods_at(1, kOld);
         sql("UPDATE ai_chapter_structures SET mood_backfill = 1");
       }},
      {"only punctuation and breaks changed",
       [this] {
         // Both baselines have the letters of kNew in the same order. With nothing left to show as
         // a change, neither part is asked about.
         settings_at(1, "林照雪走出门，她笑了！");
         arcs_at(1, "林照雪走出门\n\n她笑了");
       }},
      {"current text has no letter or digit", arcs, {}, "……\n——"},
      {"settings not carried over", [this] { settings_at(1, kOld); },
       [](Plan& p) { p.extraction[0].can_carry_over = false; }},
      {"settings extracted with fewer categories", [this] { settings_at(1, kOld); },
       [](Plan& p) { p.extraction[0].full_extraction = true; }},
      {"settings without a piece", [this] { settings_at(1, kOld); },
       [](Plan& p) { p.pieces = {2}; }},
      {"arcs not in a batch", arcs, [](Plan& p) { p.arcs.clear(); }},
      {"primary not due", [this] { primary_at(1, kOld); },
       [](Plan& p) { p.structures[0].primary_input = false; }},
      {"mood input without items", [this] { moods_at(1, kOld); },
       [](Plan& p) { p.structures[0].mood_items = 0; }},
      {"mood refresh pending", [this] { moods_at(1, kOld); },
       [](Plan& p) { p.structures[0].mood_refresh_pending = true; }},
  };
  for (const Case& c : cases) {
    clear_results();
    chapter(1, c.current);
    chapter(2, "另一章。");
    c.store();
    Plan plan;
    plan.all(1);
    // An empty std::function throws when called, and most cases leave this one unset.
    if (c.plan) c.plan(plan);
    auto items = check(plan);
    EXPECT_EQ(items.size(), c.asked ? 1u : 0u) << c.what;
  }
}

// Each chapter has 1200 characters for its excerpts. Chapter 1 spends 800 + 100 = 900 on settings,
// cannot fit the 400 of the arcs into the remaining 300, and still takes the 250 of the main
// structure. Chapter 2 gets a full budget of its own. One character over, as in chapter 3, leaves
// the chapter without any item.
TEST_F(ImpactCheck, GroupsOverTheBudgetAreDroppedWhole) {
  // One line each, nothing in common: a group costs its baseline and the
  // current text, 100 characters.
  chapter(1, repeat("乙", 100));
  settings_at(1, repeat("甲", 800));  // 900
  arcs_at(1, repeat("丙", 300));      // 400: past the 300 left
  primary_at(1, repeat("丁", 150));   // 250
  chapter(2, repeat("乙", 100));
  settings_at(2, repeat("甲", 1100));  // exactly 1200
  chapter(3, repeat("乙", 100));
  settings_at(3, repeat("甲", 1101));  // 1201
  Plan plan;
  plan.all(1).all(2).all(3);
  auto items = check(plan);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].group_parts, (std::vector<std::vector<P>>{{P::Settings}, {P::Primary}}));
  // Ids are given after the budget is applied. The main structure was the third group but is sent
  // as 2, matching its place in group_parts, which the reader of the answer uses to look it up.
  EXPECT_NE(items[0].request.find(R"("id":2,"parts":["primary"])"), std::string::npos);
  EXPECT_EQ(items[0].request.find("丙"), std::string::npos);
  EXPECT_EQ(items[1].chapter_id, 2);
  EXPECT_EQ(items[1].group_parts, (std::vector<std::vector<P>>{{P::Settings}}));
}

// The unchanged middle line splits each comparison into two changes, so a group can fail on its
// second change after the first was already counted.
TEST_F(ImpactCheck, ADroppedGroupGivesBackWhatItsChangesTook) {
  const std::string mid = "\n中间这一行不变\n";
  chapter(1, repeat("乙", 10) + mid + repeat("丙", 10));
  settings_at(1, repeat("甲", 880) + mid + repeat("丙", 10));  // 881 + 11 = 892
  // 101 + 11 = 112 fits, then 201 + 11 = 212 does not: the group goes.
  arcs_at(1, repeat("丁", 100) + mid + repeat("戊", 200));
  // Settings leave 1200 - 892 = 308. The arcs' first change would bring that down to 196, too
  // little for the 212 of their second. Had the 112 not been given back, these 302 would not fit
  // either; with it returned they do.
  primary_at(1, repeat("己", 290) + mid + repeat("丙", 10));  // 291 + 11 = 302 of 308
  Plan plan;
  plan.all(1);
  auto items = check(plan);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].group_parts, (std::vector<std::vector<P>>{{P::Settings}, {P::Primary}}));
}

// Both texts use three-byte characters, so offsets are multiplied by 3: head has 30 characters,
// and substr(16 * 3) keeps its last 14. The context is cut short at a line break, which is why
// changes two lines apart stay separate. An inserted line still has a before side, namely the
// break it follows.
TEST(ImpactChanges, KeepFourteenUnchangedCharactersAroundAChange) {
  const std::string head = repeat("甲乙丙丁戊己庚辛壬癸", 3);  // 30
  const std::string tail = repeat("子丑寅卯辰巳午未申酉", 3);
  struct Case {
    const char* what;
    std::string old_text;
    std::string new_text;
    std::vector<ImpactChange> want;
  };
  const Case cases[] = {
      {"middle of a long line",
       head + "红" + tail,
       head + "蓝" + tail,
       {{head.substr(16 * 3) + "红" + tail.substr(0, 14 * 3),
         head.substr(16 * 3) + "蓝" + tail.substr(0, 14 * 3)}}},
      {"near the start",
       "她红了" + tail,
       "她蓝了" + tail,
       // 了 is the first of the fourteen.
       {{"她红了" + tail.substr(0, 13 * 3), "她蓝了" + tail.substr(0, 13 * 3)}}},
      {"punctuation only", "她笑了。\n他走了。", "她笑了！他走了……", {}},
      {"two lines apart",
       "甲说。\n不变的一行。\n乙说。",
       "甲喊。\n不变的一行。\n乙叫。",
       {{"甲说。\n", "甲喊。\n"}, {"\n乙说。", "\n乙叫。"}}},
      {"a new line",
       "第一行。\n第二行。",
       "第一行。\n插进来的一行。\n第二行。",
       {{"\n", "\n插进来的一行。\n"}}},
      {"everything new", "旧", "新", {{"旧", "新"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(impact_changes(c.old_text, c.new_text), c.want) << c.what;
}

// Two ways to lose the key: categories without a settings group, and a settings group without
// categories. In the second case customTypes is left out altogether and not sent as an empty list.
TEST_F(ImpactCheck, CategoriesGoOnlyWithASettingsGroup) {
  chapter(1, kNew);
  arcs_at(1, kOld);
  Plan plan;
  plan.all(1).categories = {{"custom:法宝", "法宝"}};
  auto items = check(plan);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].request.find("customTypes"), std::string::npos);

  settings_at(1, kOld);
  plan.categories.clear();
  items = check(plan);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].group_parts, (std::vector<std::vector<P>>{{P::Settings, P::Arcs}}));
  EXPECT_EQ(items[0].request.find("customTypes"), std::string::npos);
}

// One chapter that is gone fails the whole check, even though chapter 2 is live and has a question
// to ask. The caller gets a message to select again, not a partial result.
TEST_F(ImpactCheck, AChapterNoLongerLiveFailsTheCheck) {
  // Chapter 1 is placed in this second draft by one of the cases.
  sql("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"deleted",
       [this] {
         chapter(1, kNew);
         sql("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 1");
       }},
      {"in another draft", [this] { chapter(1, kNew, "NULL", 2); }},
      {"never there", [this] { sql("DELETE FROM chapters WHERE id = 1"); }},
  };
  for (const Case& c : cases) {
    clear_results();
    sql("DELETE FROM chapters");
    c.make();
    chapter(2, kNew);
    arcs_at(2, kOld);
    Plan plan;
    plan.all(2).all(1);
    auto got = impact_check(conn, plan.input());
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().kind(), AppError::Kind::Ai) << c.what;
    EXPECT_EQ(got.error().data(), "选中的章节已不存在，请重新选择") << c.what;
  }
  // A plan without parts reads nothing.
  auto none = impact_check(conn, Plan{}.input());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// SQLite keeps a blob in a text column, and a text that is no number in an integer column, so such
// rows can exist. The check has to return the read error and must not take the value for a missing
// baseline.
TEST_F(ImpactCheck, AStoredValueOfTheWrongTypeIsADatabaseError) {
  struct Case {
    const char* what;
    std::function<void()> store;
  };
  const Case cases[] = {
      {"baseline text a blob",
       [this] {
         arcs_at(1, kOld);
         sql("UPDATE ai_chapter_arcs SET source_text = X'41'");
       }},
      // Reported even though no part has a baseline to compare.
      {"ignore generation a text, no baseline",
       [this] {
         sql("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (1, "
             "NULL, 'x')");
       }},
      {"baseline generation a text",
       [this] {
         arcs_at(1, kOld);
         sql("UPDATE ai_chapter_arcs SET ignore_generation = 'x'");
       }},
  };
  for (const Case& c : cases) {
    clear_results();
    sql("DELETE FROM chapters");
    chapter(1, kNew);
    c.store();
    Plan plan;
    plan.all(1);
    auto got = impact_check(conn, plan.input());
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().kind(), AppError::Kind::Database) << c.what;
  }
}

// The lengths are in bytes and pin the wording. The first and last numbers belong to text that is
// always sent; those between belong to settings, arcs, main structure and moods in that order. A
// change to the prompt has to be matched here.
TEST(ImpactPrompt, IntroducesOnlyTheAskedParts) {
  const auto all =
      impact_prompt(std::vector<std::vector<P>>{{P::Moods, P::Settings}, {P::Arcs}, {P::Primary}});
  EXPECT_EQ(all.size(), 151u + 237 + 61 + 64 + 311 + 307);
  EXPECT_TRUE(all.ends_with(R"(逐组只输出 JSON：{"groups":[{"id":1,"certainUnchanged":[]}]})"));
  // Settings before arcs before primary before moods, whatever the groups' order.
  EXPECT_LT(all.find("设定(settings)"), all.find("篇章(arcs)"));
  EXPECT_LT(all.find("主结构(primary)"), all.find("读者心理(moods)"));

  // Two groups ask about the arcs, but the part is introduced once: 151 + 61 + 307 bytes, with 61
  // counted a single time.
  const auto arcs = impact_prompt(std::vector<std::vector<P>>{{P::Arcs}, {P::Arcs}});
  EXPECT_EQ(arcs.size(), 151u + 61 + 307);
  EXPECT_EQ(arcs.find("settings"), std::string::npos);
  EXPECT_EQ(arcs.find("moods"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::ai
