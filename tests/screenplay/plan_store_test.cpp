/*
 * Tests how a screenplay plan is loaded from its database rows and when an earlier plan may be
 * used again for a new request. load_script_plan joins the plan row, its episode rows, the live
 * chapters, the person cards and the book's layout into one Plan. load_reusable_plan first looks
 * at a confirmed architecture kept in the settings, and turns to the planned episode rows when
 * that one doesn't match the request. The fixtures write rows directly, so broken JSON and odd
 * types can be stored as well.
 */
#include "screenplay/plan_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screenplay/architect_lookups.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "writing/chapter_fixtures.h"

namespace quillstead::screenplay {
namespace plan_store_test {
namespace {

using script::ChapterInfo;
using script::EpisodePlan;

std::string sql_text(std::string_view text) { return testing::quoted(std::string(text)); }

EpisodePlan episode(std::int64_t from_chapter, std::uint64_t from_para, std::int64_t to_chapter,
                    std::uint64_t to_para, std::string event) {
  EpisodePlan e;
  e.from = {from_chapter, from_para};
  e.to = {to_chapter, to_para};
  e.event = std::move(event);
  e.hook = "钩";
  e.hook_kind = "悬念";
  e.scenes.push_back({"内", "山门", "夜", 0, to_para, {"林照"}, "s", script::SceneAction::Keep});
  return e;
}

std::string episode_text(const EpisodePlan& e) { return *script::episode_plan_to_json(e); }

std::string chapters_text(const std::vector<ChapterInfo>& chapters) {
  json::TextWriter out;
  out.begin_array();
  for (const auto& c : chapters) script::write_chapter_info(c, out);
  out.end_array();
  return std::string(out.text());
}

// A screenplay book whose draft starts without chapters.
class PlanStore : public testing::FixtureBook {
 protected:
  PlanStore() : FixtureBook("剧.dirad", "剧", true) {
    // The new book's own chapter would count as a place in the draft and shift the ordinals tested
    // below.
    testing::exec_ok(conn, "DELETE FROM chapters");
    draft = testing::int_of(conn, "SELECT id FROM drafts WHERE kind='script'");
  }
  std::int64_t chapter(int sort) {
    testing::exec_ok(conn, "INSERT INTO chapters (title, sort, content, draft_id) VALUES ('第" +
                               std::to_string(sort) + "集', " + std::to_string(sort) + ", '', " +
                               std::to_string(draft) + ")");
    return conn.last_insert_rowid();
  }
  // The row is written without column names, so these six values have to follow the table's column
  // order. `complete` goes in unquoted, which lets a test pass a number or a quoted SQL text.
  void plan_row(std::string_view people = "[]", std::string_view surgery = "{}",
                std::string_view complete = "0") {
    testing::exec_ok(conn, "INSERT INTO script_plans VALUES(" + std::to_string(draft) +
                               ",'一句话','骨架'," + sql_text(people) + "," + sql_text(surgery) +
                               "," + std::string(complete) + ")");
  }
  void episode_row(int seq, const EpisodePlan& e, std::string_view status = "planned",
                   std::optional<std::int64_t> chapter_id = std::nullopt,
                   const std::vector<ChapterInfo>& sources = {}) {
    testing::exec_ok(conn,
                     "INSERT INTO script_plan_episodes(draft_id,seq,episode_chapter_id,source_json,"
                     "outline_json,status) VALUES(" +
                         std::to_string(draft) + "," + std::to_string(seq) + "," +
                         (chapter_id ? std::to_string(*chapter_id) : "NULL") + "," +
                         sql_text(chapters_text(sources)) + "," + sql_text(episode_text(e)) + "," +
                         sql_text(status) + ")");
  }
  void setting(std::string_view key, std::string_view value) {
    testing::exec_ok(conn, "INSERT OR REPLACE INTO settings(key,value) VALUES(" + sql_text(key) +
                               "," + sql_text(value) + ")");
  }
  void person_card(int id, std::string_view name, std::string_view biography) {
    testing::exec_ok(conn, "INSERT INTO entities(id,type,name,biography_json) VALUES(" +
                               std::to_string(id) + ",'person'," + sql_text(name) + "," +
                               sql_text(biography) + ")");
  }
  Plan loaded(std::vector<std::string>* notices = nullptr) {
    // Two layers to open: an error when the read fails, and an empty optional when the draft has
    // no plan. A gtest ASSERT can't be used in a function that returns a value, so an empty plan
    // goes back after a failure.
    auto plan = load_script_plan(conn, draft, notices);
    EXPECT_TRUE(plan && *plan) << (plan ? "no plan" : plan.error().debug());
    return plan && *plan ? **plan : Plan{};
  }
  std::int64_t draft = 0;
};

TEST_F(PlanStore, NoPlanRowIsNoPlanAndAPlanWithoutEpisodesIsEmpty) {
  auto none = load_script_plan(conn, draft);
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_FALSE(*none);
  plan_row("[]", "{}", "7");
  Plan plan = loaded();
  EXPECT_EQ(plan.logline, "一句话");
  EXPECT_EQ(plan.skeleton, "骨架");
  EXPECT_TRUE(plan.episodes.empty() && plan.ordinals.empty() && plan.people.empty());
  EXPECT_EQ(plan.surgery, Surgery{});
  EXPECT_TRUE(plan.complete);
}

TEST_F(PlanStore, EpisodesOfLiveChaptersTakeTheirPlaceOthersFollowTheDraft) {
  const auto c1 = chapter(1), c2 = chapter(2), c3 = chapter(3);
  // Belongs to no plan episode but still takes place 4, so episodes without a chapter begin at 5.
  chapter(4);
  const auto gone = chapter(5);
  testing::exec_ok(conn,
                   "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(gone));
  plan_row();
  episode_row(1, episode(c1, 0, c1, 2, "一"), "written", c2);
  episode_row(2, episode(c1, 3, c1, 4, "二"));
  episode_row(3, episode(c2, 0, c2, 1, "三"), "written", gone);
  episode_row(4, episode(c2, 2, c2, 3, "四"));
  episode_row(5, episode(c3, 0, c3, 1, "五"), "failed", c3);
  Plan plan = loaded();
  std::vector<std::string> events;
  for (const auto& e : plan.episodes) events.push_back(e.event);
  EXPECT_EQ(events, (std::vector<std::string>{"一", "二", "四", "五"}));
  // 一 and 五 take the places of their chapters, 2 and 3. 二 and 四 have none and follow the four live
  // chapters as 5 and 6. 三 is tied to the deleted chapter and drops out, together with its
  // ordinal.
  EXPECT_EQ(plan.ordinals, (std::vector<std::uint64_t>{2, 5, 6, 3}));
}

TEST_F(PlanStore, PersonCardsReplaceBiographiesByNameInTurnAndJoinTheEnd) {
  plan_row(R"([{"name":"P","identity":"甲"},{"name":"Q","identity":"乙"},)"
           R"({"name":"P","identity":"丙"}])");
  // Cards 1 and 3 share a name with two people of the plan and go to them in order, the first to
  // the first. Q has no card and keeps the stored identity; R matches nobody and is added at the
  // end.
  person_card(1, "P", R"({"identity":"卡一"})");
  person_card(2, "R", R"({"identity":"卡二"})");
  person_card(3, "P", R"({"identity":"卡三"})");
  Plan plan = loaded();
  std::vector<std::string> seen;
  for (const auto& p : plan.people) seen.push_back(p.name + ":" + p.biography.texts[1]);
  EXPECT_EQ(seen, (std::vector<std::string>{"P:卡一", "Q:乙", "P:卡三", "R:卡二"}));
}

TEST_F(PlanStore, ABrokenCardBiographyIsSkippedWithANoticeNotTheWholePlan) {
  plan_row(R"([{"name":"P","identity":"甲"}])");
  person_card(1, "P", R"({"identity":)");
  person_card(2, "R", R"({"identity":"卡二"})");
  std::vector<std::string> notices;
  Plan plan = loaded(&notices);
  ASSERT_EQ(plan.people.size(), 2u);
  EXPECT_EQ(plan.people[0].biography.texts[1], "甲");
  EXPECT_EQ(plan.people[1].name, "R");
  EXPECT_EQ(notices, std::vector<std::string>{"人物卡「P」的小传无法读取，已跳过"});
  EXPECT_EQ(testing::text_of(conn, "SELECT biography_json FROM entities WHERE id=1"),
            R"({"identity":)");
}

TEST_F(PlanStore, UnreadableStoredTextsFailTheRead) {
  // In turn: text after the closing bracket, a person without a name, a merge whose `into` is not
  // a text, and an outline short of its other members. An empty outline means no episode row is
  // written.
  const struct {
    std::string people, surgery, outline;
  } cases[] = {
      {"[] x", "{}", ""},
      {"[{\"identity\":\"甲\"}]", "{}", ""},
      {"[]", "{\"merged\":[{\"into\":[]}]}", ""},
      {"[]", "{}", "{\"event\":\"e\"}"},
  };
  for (const auto& c : cases) {
    testing::exec_ok(conn, "DELETE FROM script_plans");
    plan_row(c.people, c.surgery);
    if (!c.outline.empty())
      testing::exec_ok(conn,
                       "INSERT INTO script_plan_episodes(draft_id,seq,source_json,"
                       "outline_json) VALUES(" +
                           std::to_string(draft) + ",1,'[]'," + sql_text(c.outline) + ")");
    auto plan = load_script_plan(conn, draft);
    ASSERT_FALSE(plan) << c.people << c.surgery << c.outline;
    EXPECT_EQ(plan.error(), AppError::script("无法读取这一集的剧本数据"));
  }
  testing::exec_ok(conn, "DELETE FROM script_plans");
  // A text where a number belongs is reported as a database error and not as unreadable script
  // data.
  plan_row("[]", "{}", "'yes'");
  auto typed = load_script_plan(conn, draft);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().kind(), AppError::Kind::Database);
}

TEST_F(PlanStore, ThePlanTakesTheBooksLayout) {
  testing::exec_ok(conn,
                   R"(UPDATE biography_layout SET layout='{"hidden":["identity"]}' WHERE id=1)");
  plan_row();
  EXPECT_EQ(loaded().biography_layout, (lore::BiographyLayout{{"identity"}, {}}));
}

// Titles and hashes depend on the position and not on the id, so a list of the first few ids is an
// exact prefix of a longer one. The chapters have 5 paragraphs, so 4 is the last.
std::vector<ChapterInfo> request_chapters(const std::vector<std::int64_t>& ids) {
  std::vector<ChapterInfo> out;
  for (std::size_t i = 0; i < ids.size(); ++i)
    out.push_back({ids[i], "第" + std::to_string(i + 1) + "章", "h" + std::to_string(i), 5, 0});
  return out;
}

// The split check of the architect, reduced to a record of its calls.
struct SplitCalls {
  std::vector<std::size_t> chapter_counts;
  std::optional<std::string> answer;
  // The function holds a pointer to this object, which must outlive it. `answer` is read when the
  // check is called; empty means the split is accepted.
  SplitCheck check() {
    return [this](const Plan&, const std::vector<ChapterInfo>& chapters, Grouping) {
      chapter_counts.push_back(chapters.size());
      return answer;
    };
  }
};

class ReusablePlan : public PlanStore {
 protected:
  std::expected<std::optional<Proposal>, AppError> reuse(const std::vector<ChapterInfo>& chapters,
                                                         Grouping g = Grouping::Story,
                                                         Fidelity f = Fidelity::Balanced) {
    return load_reusable_plan(conn, draft, chapters, g, f, split.check());
  }
  // Makes the stored form, an array of grouping, fidelity and proposal. With `positional` the
  // proposal is itself an array of plan and chapters, a form the reader must take too.
  std::string confirmed(std::string_view grouping, std::string_view fidelity,
                        const std::vector<ChapterInfo>& chapters, bool positional = false) {
    Proposal p;
    p.plan.logline = "确认";
    p.plan.episodes.push_back(episode(1, 0, 1, 4, "确认一"));
    p.chapters = chapters;
    std::string proposal = proposal_json(p);
    if (positional) {
      Plan plan = p.plan;
      proposal = "[" + plan_json(plan) + "," + chapters_text(chapters) + "]";
    }
    return "[\"" + std::string(grouping) + "\",\"" + std::string(fidelity) + "\"," + proposal + "]";
  }
  SplitCalls split;
};

TEST_F(ReusablePlan, AFittingConfirmedArchitectureIsAnsweredWithItsOwnChapters) {
  const auto request = request_chapters({11, 12, 13, 14, 15});
  // The first three of the five requested chapters: a confirmed plan that covers the beginning of
  // the request fits, and the answer lists those three instead of all five.
  const std::vector<ChapterInfo> first_three(request.begin(), request.begin() + 3);
  testing::exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":["fear"]}' WHERE id=1)");
  for (bool positional : {false, true}) {
    setting(confirmed_architecture_key(draft),
            confirmed("story", "balanced", first_three, positional));
    auto got = reuse(request);
    ASSERT_TRUE(got && *got) << (got ? "none" : got.error().debug());
    EXPECT_EQ((*got)->chapters, first_three);
    EXPECT_EQ((*got)->plan.logline, "确认");
    // The confirmed text carries no layout, as an empty one is left out, so this one has to come
    // from the book.
    EXPECT_EQ((*got)->plan.biography_layout, (lore::BiographyLayout{{"fear"}, {}}));
  }
  // A confirmed architecture is answered without a new split check.
  EXPECT_TRUE(split.chapter_counts.empty());
}

TEST_F(ReusablePlan, AConfirmedArchitectureThatDiffersFallsThroughToThePlannedEpisodes) {
  const auto request = request_chapters({11, 12, 13});
  auto changed = [&](auto change) {
    auto chapters = request;
    change(chapters[1]);
    return chapters;
  };
  // Each differs from the request in one respect: grouping, fidelity, a fourth chapter beyond the
  // request, or one member of the middle chapter. A difference is no error, just nothing to reuse.
  const std::vector<std::string> values = {
      confirmed("merge", "balanced", request),
      confirmed("story", "faithful", request),
      confirmed("story", "balanced", request_chapters({11, 12, 13, 14})),
      confirmed("story", "balanced", changed([](ChapterInfo& c) { c.title = "改"; })),
      confirmed("story", "balanced", changed([](ChapterInfo& c) { c.hash = "改"; })),
      confirmed("story", "balanced", changed([](ChapterInfo& c) { c.paragraphs = 9; })),
      confirmed("story", "balanced", changed([](ChapterInfo& c) { c.start_para = 1; })),
  };
  for (const auto& value : values) {
    setting(confirmed_architecture_key(draft), value);
    auto got = reuse(request);
    ASSERT_TRUE(got) << value << ": " << got.error().debug();
    EXPECT_FALSE(*got) << value;  // no plan row to fall back on
  }
}

TEST_F(ReusablePlan, AConfirmedArchitectureOfTheWrongShapeFails) {
  const auto request = request_chapters({11});
  const std::string good = confirmed("story", "balanced", request);
  // Too few items, one too many, text after the end, and a plan without its fields. Unlike a mere
  // difference, a value that can't be read fails the call instead of passing on to the planned
  // rows.
  for (const std::string& value :
       {std::string(R"(["story","balanced"])"), good.substr(0, good.size() - 1) + ",1]",
        good + " x", std::string(R"(["story","balanced",{"plan":{}}])")}) {
    setting(confirmed_architecture_key(draft), value);
    auto got = reuse(request);
    ASSERT_FALSE(got) << value;
    EXPECT_EQ(got.error(), AppError::script("无法读取这一集的剧本数据"));
  }
}

TEST_F(ReusablePlan, PlannedEpisodesUpToTheLastChapterEnd) {
  const auto request = request_chapters({11, 12, 13});
  plan_row(R"([{"name":"P"}])");
  const std::vector<ChapterInfo> ch3 = {request[2]};
  // E0 would end a chapter, at paragraph 4 of 5, but it is already written and is not offered
  // again.
  episode_row(1, episode(11, 0, 11, 4, "E0"), "written", std::nullopt, {request[0]});
  episode_row(2, episode(11, 0, 13, 2, "E1"), "planned", std::nullopt, ch3);
  // Without an episode that ends a chapter there is nothing to reuse.
  auto none = reuse(request);
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_FALSE(*none);
  // E1 stopped at paragraph 2 of chapter 13; E2 takes the rest up to its last paragraph, 4, and
  // closes it. E3 after it ends inside chapter 12, so the plan is cut back to E2.
  episode_row(3, episode(13, 3, 13, 4, "E2"), "planned", std::nullopt, {});
  episode_row(4, episode(12, 0, 12, 1, "E3"), "planned", std::nullopt, {request[1]});
  auto got = reuse(request);
  ASSERT_TRUE(got && *got) << (got ? "none" : got.error().debug());
  std::vector<std::string> events;
  for (const auto& e : (*got)->plan.episodes) events.push_back(e.event);
  EXPECT_EQ(events, (std::vector<std::string>{"E1", "E2"}));
  EXPECT_TRUE((*got)->plan.ordinals.empty());
  EXPECT_EQ((*got)->chapters, request);
  EXPECT_EQ((*got)->plan.people.size(), 1u);
  EXPECT_EQ(split.chapter_counts, (std::vector<std::size_t>{3}));

  // A refusal by the split check makes the plan unusable but is not passed on as an error.
  split.answer = "分集不完整";
  auto refused = reuse(request);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
}

TEST_F(ReusablePlan, ChangedSourcesAndOtherSettingsGiveNothing) {
  const auto request = request_chapters({11, 12});
  plan_row();
  auto stale = request;
  stale[0].hash = "旧";
  // Chapter 11 has changed since E1 was planned. E2's own source still matches, yet nothing is
  // offered.
  episode_row(1, episode(11, 0, 11, 4, "E1"), "planned", std::nullopt, {stale[0]});
  episode_row(2, episode(12, 0, 12, 4, "E2"), "planned", std::nullopt, {request[1]});
  auto got = reuse(request);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);

  testing::exec_ok(conn, "DELETE FROM script_plan_episodes");
  episode_row(1, episode(11, 0, 11, 4, "E1"), "planned", std::nullopt, {request[0]});
  ASSERT_TRUE(reuse(request).value());
  EXPECT_FALSE(reuse({}).value());  // a listed source and no chapters: the walk stops
  // A grouping setting that doesn't parse is no obstacle; one that names another grouping than the
  // request is.
  setting("script_grouping", "not json");
  EXPECT_TRUE(reuse(request).value());
  setting("script_grouping", R"("merge")");
  EXPECT_FALSE(reuse(request).value());
  EXPECT_TRUE(reuse(request, Grouping::Merge).value());
  // Unlike the grouping, the fidelity is stored as plain text without JSON quotes, and the
  // trailing space is enough to make it differ from `balanced`.
  setting("script_conversion_fidelity", "balanced ");
  EXPECT_FALSE(reuse(request, Grouping::Merge).value());
  setting("script_conversion_fidelity", "faithful");
  EXPECT_TRUE(reuse(request, Grouping::Merge, Fidelity::Faithful).value());
}

TEST_F(PlanStore, AnalysesJobByJobAndNothingWhenAChapterIsGone) {
  const auto c1 = chapter(1), c2 = chapter(2);
  // c1 stands in two jobs and is answered twice, in the order of the jobs. Once it is marked as
  // deleted the whole load fails, with no partial list.
  const std::vector<std::vector<std::int64_t>> jobs = {{c2, c1}, {c1}};
  auto got = load_analyses_by_ids(conn, jobs);
  ASSERT_TRUE(got) << got.error().debug();
  std::vector<std::int64_t> ids;
  for (const auto& a : *got) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{c2, c1, c1}));
  testing::exec_ok(conn,
                   "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(c1));
  auto gone = load_analyses_by_ids(conn, jobs);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), AppError::Kind::ChapterNotFound);
}

TEST(PreviousPlanValue, MembersInKeyOrderWithoutPeopleOrLayout) {
  Plan plan;
  // The layout and the person are set so that the expected text can show them left out. `ordinals`
  // is written though empty, where plan_json would omit it.
  plan.biography_layout.hidden = {"fear"};
  plan.logline = "一句";
  plan.skeleton = "骨";
  plan.people.push_back({"林照", {}});
  plan.surgery.cut_branches = {"支线"};
  EpisodePlan e;
  e.from = {3, 0};
  e.to = {3, 1};
  e.event = "e";
  plan.episodes.push_back(e);
  EXPECT_EQ(previous_plan_value(plan).dump(),
            R"({"complete":false,"episodes":[{"act":"","beat":"","event":"e",)"
            R"("from":{"chapter":3,"para":0},"hook":"","hookKind":"","payoff":"",)"
            R"("payoffCore":false,"scenes":[],"to":{"chapter":3,"para":1}}],"logline":"一句",)"
            R"("ordinals":[],"skeleton":"骨","surgery":{"cutBranches":["支线"],"merged":[]}})");
}

}  // namespace
}  // namespace plan_store_test
}  // namespace quillstead::screenplay
