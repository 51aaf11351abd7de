// The scan report through the running application: its state with public
// ids, cancelling, the review decisions with their undo, and registering
// scenes into the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foreshadow/anchors.h"
#include "foreshadow/passages.h"
#include "foreshadow/scan/report_store.h"
#include "foreshadow_scan/source/picked_chapters.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/utf8.h"

namespace quillstead::commands::scan_report_commands_test {
namespace {

namespace scan = foreshadow::scan;

// The answers are spelled out in full, so a change of wording in the application shows up here.
// This one answers ids from a revision that has since been replaced, as long as the new one has
// not been read.
constexpr const char* kRevised = "扫描报告已更新，请重新查看";
// Given for ids that were not handed out for the revision last read.
constexpr const char* kNotRead = "请重新查看这本书的伏笔扫描报告";
// Given when a scanned chapter's text or title no longer matches what the report was stored with.
constexpr const char* kStale = "这份报告对应的章节已变化，请重新扫描后再操作";
constexpr const char* kBookChanged = "当前打开的作品或稿件已经切换，这次操作已取消";
// Given when the list sent to register_all is not exactly the pending scenes.
constexpr const char* kAllChanged = "待登记清单已变化，请重新查看后再登记全部";

class ScanReportCommands : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    // Offsets count UTF-16 units. In chapter 11 the emoji takes units 5 and 6, so 捡 stands at 7;
    // in chapter 13 the scene's quote runs from 5 to 12. Chapter 20 belongs to the second draft
    // and serves as a passage that must not be accepted.
    side(
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
        "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
        "(11, 1, '一', 10, '林远在井边\xF0\x9F\x98\x80捡到一枚铜钱。铜钱上刻着北字。'),"
        "(12, 1, '二', 11, '夜里北门失火，林远想起那枚铜钱。'),"
        "(13, 1, '三', 12, '原来铜钱是北门守将的信物。'),"
        "(20, 2, '第一集', 1, '井边的铜钱。')");
    auto c = writer();
    // The scene comes first because both clues are stored under its row id. The report row follows
    // last, with all three chapters as the scanned ones.
    scene_row = scene(c, passage(c, 13, "北门守将的信物"), 0);
    first_clue = clue(c, scene_row, passage(c, 11, "捡到一枚铜钱"), 0, "direct");
    second_clue = clue(c, scene_row, passage(c, 12, "想起那枚铜钱"), 1, "possible");
    report(c, {11, 12, 13});
  }

  db::Connection writer() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    return std::move(*c);
  }
  std::string content(db::Connection& c, std::int64_t chapter) {
    auto t = db::query_value<std::string>(c, "SELECT content FROM chapters WHERE id = ?1", chapter);
    return t && *t ? **t : "";
  }
  // Measures the text in front of the first occurrence. For 捡 in chapter 11 that is 19 bytes of
  // UTF-8 but 7 UTF-16 units. The quote must occur in the chapter, since a missing one would yield
  // the length of the whole text.
  std::uint64_t start_of(db::Connection& c, std::int64_t chapter, const std::string& quote) {
    const auto text = content(c, chapter);
    return text::utf16_length(std::string_view(text).substr(0, text.find(quote)));
  }
  // Offsets, hash and uniqueness are worked out from the chapter as it is now, so a passage built
  // before a change to the text no longer describes it afterwards.
  scan::ScanPassage passage(db::Connection& c, std::int64_t chapter, const std::string& quote) {
    const auto text = content(c, chapter);
    const auto start = start_of(c, chapter, quote);
    auto title =
        db::query_value<std::string>(c, "SELECT title FROM chapters WHERE id = ?1", chapter);
    return {chapter,
            title && *title ? **title : "",
            quote,
            start,
            start + text::utf16_length(quote),
            foreshadow::anchor_source_hash(text),
            foreshadow::find_unique_occurrence(text, quote).has_value()};
  }
  std::int64_t scene(db::Connection& c, const scan::ScanPassage& p, std::uint64_t position,
                     const std::string& title = "铜钱的来历") {
    auto id = scan::store_report_scene(c, std::nullopt, {p, "reveal", title, "早写铜钱"}, position);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
  std::int64_t clue(db::Connection& c, std::int64_t s, const scan::ScanPassage& p,
                    std::optional<std::uint64_t> position, const std::string& kind) {
    auto id = scan::store_report_clue(c, s, p, kind, "先写了铜钱", position);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
  // Takes the fingerprint from the chapters as they stand, so a later change to one of them makes
  // the report stale. Calling it again starts a new revision even when nothing changed. It returns
  // void because the ASSERT macros need that, and a failure leaves only this helper, not the test.
  void report(db::Connection& c, const std::vector<std::int64_t>& ids) {
    auto positions = foreshadow::load_chapter_positions(c, true);
    ASSERT_TRUE(positions);
    auto run = ai::foreshadow::load_picked_chapters(*positions, c, ids);
    ASSERT_TRUE(run && *run);
    ASSERT_TRUE(
        scan::store_report_row(c, ai::foreshadow::chapter_ids_json(ids), (*run)->fingerprint));
  }
  std::vector<std::string> rows(const std::string& sql) {
    auto c = writer();
    return testing::rows_of(c, sql);
  }
  // A snapshot of the registry together with the review marks and choices, for checking that a
  // refusal wrote nothing. The first column tags the table so that equal ids from different tables
  // stay apart, and ifnull keeps a missing value from turning the whole joined text into NULL.
  std::vector<std::string> registry_and_review() {
    return rows(
        "SELECT 'a', id, quote FROM foreshadow_registry_anchors UNION ALL "
        "SELECT 'c', id, anchor_id FROM foreshadow_registry_clues UNION ALL "
        "SELECT 'r', id, title || kind || anchor_id FROM foreshadow_registry_reveals UNION ALL "
        "SELECT 'l', clue_id, reveal_id || kind || reason FROM foreshadow_registry_links UNION ALL "
        "SELECT 'rs', scene_id, reviewed || ':' || ifnull(reveal_id, '-') FROM "
        "foreshadow_reviewed_scenes UNION ALL "
        "SELECT 'rc', clue_id, reviewed FROM foreshadow_reviewed_clues UNION ALL "
        "SELECT 'ch', clue_id, ifnull(selected, '-') || manual FROM foreshadow_clue_choices");
  }
  // A full read also makes the public ids it returns usable, so the review commands need one
  // first. A progress-only read does not.
  nlohmann::json state(bool progress_only = false) {
    auto a = call("foreshadow_state", {{"progressOnly", progress_only}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The public ids of the shown scene and its candidates.
  std::vector<std::int64_t> shown_ids(const nlohmann::json& s, std::size_t scene_index = 0) {
    // The scene's id is element 0 and the candidates follow in page order, so ids[1] is the clue
    // in chapter 11 and ids[2] the one in chapter 12.
    std::vector<std::int64_t> ids{s["report"]["scenes"][scene_index]["id"].get<std::int64_t>()};
    for (const auto& c : s["report"]["scenes"][scene_index]["candidates"])
      ids.push_back(c["id"].get<std::int64_t>());
    return ids;
  }
  work::OpenBook& open_book() { return *app.shell().state<session::AppState>().book_slot.value; }

  // Row ids as stored in the book. The commands take the public ids from shown_ids instead.
  std::int64_t scene_row = 0, first_clue = 0, second_clue = 0;
};

TEST_F(ScanReportCommands, StateShowsTheReportWithPublicIds) {
  const auto s = state();
  EXPECT_EQ(s["running"], nullptr);
  EXPECT_EQ(s["error"], nullptr);
  const auto& r = s["report"];
  EXPECT_EQ(r["chapterIds"], (nlohmann::json{11, 12, 13}));
  EXPECT_EQ(r["stale"], false);
  EXPECT_EQ(r["reviewedCount"], 0);
  ASSERT_EQ(r["scenes"].size(), 1u);
  const auto& scene = r["scenes"][0];
  EXPECT_EQ(scene["kind"], "reveal");
  EXPECT_EQ(scene["title"], "铜钱的来历");
  EXPECT_EQ(scene["newClues"], false);
  // Five units, 原来铜钱是, stand before the quote and the quote has seven, hence 5 and 12.
  EXPECT_EQ(scene["passage"], (nlohmann::json{{"chapterId", 13},
                                              {"chapterTitle", "三"},
                                              {"quote", "北门守将的信物"},
                                              {"start", 5},
                                              {"end", 12}}));
  ASSERT_EQ(scene["candidates"].size(), 2u);
  EXPECT_EQ(scene["candidates"][0]["passage"]["start"], 7);  // after a surrogate pair
  EXPECT_EQ(scene["candidates"][1]["kind"], "possible");
  // No choice has been stored yet, so even a merely possible clue counts as ticked until the
  // author unticks it.
  EXPECT_EQ(scene["candidates"][1]["selected"], true);
  // Public ids are not the stored ones, and a second poll keeps them.
  const auto ids = shown_ids(s);
  EXPECT_EQ(shown_ids(state()), ids);
  EXPECT_NE(ids, (std::vector<std::int64_t>{scene_row, first_clue, second_clue}));
}

TEST_F(ScanReportCommands, ANewRevisionRetiresTheOldIds) {
  const auto old_ids = shown_ids(state());
  {
    auto c = writer();
    // The same chapters with the same text are enough: storing the report again is what retires
    // the ids.
    report(c, {11, 12, 13});
  }
  auto select = [&](const std::vector<std::int64_t>& ids) {
    return call("foreshadow_select",
                {{"sceneId", ids[0]}, {"candidateId", ids[1]}, {"selected", false}});
  };
  // A progress poll records nothing: the old ids stay refused.
  EXPECT_EQ(state(true)["report"], nullptr);
  EXPECT_EQ(select(old_ids).value, kRevised);
  const auto new_ids = shown_ids(state());
  // The full read just above moved the session on to the new revision. From here on an old id is
  // simply unknown, so the answers below are kNotRead where the same ids gave kRevised before.
  EXPECT_NE(new_ids[0], old_ids[0]);
  EXPECT_TRUE(select(new_ids).ok);
  // Ids never handed out for this revision.
  auto unknown = call("foreshadow_select",
                      {{"sceneId", old_ids[0]}, {"candidateId", new_ids[1]}, {"selected", true}});
  EXPECT_EQ(unknown.value, kNotRead);
  // The scene is valid this time and the candidate is not, so both ids are checked separately.
  auto unknown_clue =
      call("foreshadow_select",
           {{"sceneId", new_ids[0]}, {"candidateId", old_ids[1]}, {"selected", true}});
  EXPECT_EQ(unknown_clue.value, kNotRead);
}

TEST_F(ScanReportCommands, ProgressOfARunningScanAndCancel) {
  // No scan is running; the job is put into the slot by hand, and the test keeps its own pointer
  // so that it can look at the job after the cancel.
  auto job = std::make_shared<work::ScanJob>();
  job->report_progress({"clues", 2, 5});
  {
    auto& st = app.shell().state<session::AppState>();
    std::lock_guard lock(st.book_slot.mutex);
    st.book_slot.value->scan.job = job;
    // An error is set beside a running job to show that the state reports both at once.
    st.book_slot.value->scan.last_error = "出错了";
  }
  // The stored report exists all the same; progress-only leaves it null.
  const auto s = state(true);
  EXPECT_EQ(s, (nlohmann::json{{"running", {{"phase", "clues"}, {"done", 2}, {"total", 5}}},
                               {"error", "出错了"},
                               {"report", nullptr}}));
  auto cancelled = call("foreshadow_cancel");
  ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
  EXPECT_EQ(cancelled.value, nullptr);
  // The cancel both marks the job and takes it out of the state, along with the old error, as the
  // next read shows.
  EXPECT_TRUE(job->cancelled());
  EXPECT_EQ(state(true),
            (nlohmann::json{{"running", nullptr}, {"error", nullptr}, {"report", nullptr}}));
  // With nothing running it still answers null.
  EXPECT_TRUE(call("foreshadow_cancel").ok);
  // The draft is checked even when there is nothing to cancel.
  EXPECT_EQ(call("foreshadow_cancel", nlohmann::json::object(), 2).value, kBookChanged);
}

TEST_F(ScanReportCommands, UntickThenUndoTicksAgain) {
  const auto ids = shown_ids(state());
  auto untick = call("foreshadow_select",
                     {{"sceneId", ids[0]}, {"candidateId", ids[2]}, {"selected", false}});
  ASSERT_TRUE(untick.ok) << untick.value.dump();
  ASSERT_TRUE(untick.value["undo"].is_object());
  EXPECT_EQ(state()["report"]["scenes"][0]["candidates"][1]["selected"], false);
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", untick.value["undo"]}}).ok);
  // The row stays, neutral: no choice recorded.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_clue_choices WHERE selected IS NOT NULL"),
            (std::vector<std::string>{"0"}));
  EXPECT_EQ(state()["report"]["scenes"][0]["candidates"][1]["selected"], true);
  // Ticking a clue that counts as ticked still records the choice.
  auto tick =
      call("foreshadow_select", {{"sceneId", ids[0]}, {"candidateId", ids[1]}, {"selected", true}});
  ASSERT_TRUE(tick.ok);
  EXPECT_TRUE(tick.value["undo"].is_object());
}

TEST_F(ScanReportCommands, SelectRefusesAClueThatMovedBehindItsScene) {
  const auto ids = shown_ids(state());
  // The new text has also lost the candidate's quote, yet the answer is about the whole report and
  // not about that clue.
  side("UPDATE chapters SET content = '夜里北门失火。' WHERE id = 12");
  auto moved = call("foreshadow_select",
                    {{"sceneId", ids[0]}, {"candidateId", ids[2]}, {"selected", false}});
  // The report is stale now that a scanned chapter changed.
  EXPECT_EQ(moved.value, kStale);
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_clue_choices"), (std::vector<std::string>{"0"}));
}

TEST_F(ScanReportCommands, AddingAPassageChecksWhereItStands) {
  const auto scene_id = shown_ids(state())[0];
  struct Case {
    const char* name;
    std::int64_t chapter;
    std::string quote;
    std::uint64_t start;
    std::string answer;  // empty: accepted
  };
  // The scene starts at 5 in chapter 13. A quote ending at 6 is refused, while one ending exactly
  // at 5 still counts as before it. 林远想起 really stands at 7, not 0. The largest start plus two
  // units would wrap round to 1 and look like an early end, so it must be refused before that sum
  // is relied on.
  const std::vector<Case> cases = {
      {"ends one unit late", 13, "原来铜钱是北", 0, "请选择揭示之前的原句"},
      {"another draft", 20, "井边的铜钱", 0, "请选择揭示之前的原句"},
      {"not at its place", 12, "林远想起", 0, "未找到这段原句，请在当前正文中重新选择"},
      {"no such chapter", 99, "铜钱", 0, "找不到这一章，它可能已被删除"},
      {"overflowing end", 12, "林远", std::numeric_limits<std::uint64_t>::max(),
       "未找到这段原句，请在当前正文中重新选择"},
      {"ends at the scene", 13, "原来铜钱是", 0, ""},
      {"a surrogate pair counts two", 11, "边\xF0\x9F\x98\x80捡", 4, ""},
  };
  for (const auto& c : cases) {
    const auto before = registry_and_review();
    auto a = call(
        "foreshadow_add",
        {{"sceneId", scene_id}, {"chapterId", c.chapter}, {"quote", c.quote}, {"start", c.start}});
    if (c.answer.empty()) {
      ASSERT_TRUE(a.ok) << c.name << a.value.dump();
      EXPECT_TRUE(a.value["undo"].is_object()) << c.name;
    } else {
      EXPECT_EQ(a.value, c.answer) << c.name;
      // The refused cases must leave registry, review marks and choices alone; the snapshot is
      // taken anew for each case.
      EXPECT_EQ(registry_and_review(), before) << c.name;
    }
  }
  const auto shown = state()["report"]["scenes"][0]["candidates"];
  // Two candidates came from the scan and two from the accepted cases. The added ones come after
  // them, so index 2 is the first passage the author pointed out.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2]["kind"], "manual");
  EXPECT_EQ(shown[2]["reason"], "作者指出的前文原句");
  EXPECT_EQ(shown[2]["selected"], true);
}

TEST_F(ScanReportCommands, AddingAnUntickedCandidateMakesItTheAuthors) {
  const auto ids = shown_ids(state());
  ASSERT_TRUE(
      call("foreshadow_select", {{"sceneId", ids[0]}, {"candidateId", ids[1]}, {"selected", false}})
          .ok);
  auto c = writer();
  const auto p = passage(c, 11, "捡到一枚铜钱");
  // Names the very passage of the candidate that was just unticked, with its quote and start as
  // the scan stored them.
  auto added =
      call("foreshadow_add",
           {{"sceneId", ids[0]}, {"chapterId", 11}, {"quote", p.quote}, {"start", p.start_offset}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  // Still two rows: the existing candidate is taken over instead of being doubled. Below it keeps
  // its public id but changes from direct to manual and is ticked again.
  EXPECT_EQ(testing::rows_of(c, "SELECT id, kind FROM foreshadow_clues ORDER BY id").size(), 2u);
  const auto first = state()["report"]["scenes"][0]["candidates"][0];
  EXPECT_EQ(first["id"], ids[1]);
  EXPECT_EQ(first["kind"], "manual");
  EXPECT_EQ(first["selected"], true);
}

TEST_F(ScanReportCommands, RegisteringASceneAndUndoingIt) {
  const auto ids = shown_ids(state());
  ASSERT_TRUE(
      call("foreshadow_select", {{"sceneId", ids[0]}, {"candidateId", ids[2]}, {"selected", false}})
          .ok);
  auto made = call("foreshadow_register_scene", {{"sceneId", ids[0]}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto reveal = made.value["result"].get<std::int64_t>();
  ASSERT_TRUE(made.value["undo"].is_object());
  // Taken right after the registration, so that the repeated requests below can be shown to write
  // nothing more.
  const auto registered = registry_and_review();
  // One reveal, one clue linked with the scan's kind and reason; the
  // unticked clue is only marked reviewed.
  EXPECT_EQ(rows("SELECT title, kind FROM foreshadow_registry_reveals"),
            (std::vector<std::string>{"铜钱的来历|reveal"}));
  EXPECT_EQ(rows("SELECT a.quote, l.kind, l.reason FROM foreshadow_registry_links l JOIN "
                 "foreshadow_registry_clues c ON c.id = l.clue_id JOIN "
                 "foreshadow_registry_anchors a ON a.id = c.anchor_id"),
            (std::vector<std::string>{"捡到一枚铜钱|direct|先写了铜钱"}));
  EXPECT_EQ(rows("SELECT clue_id, reviewed FROM foreshadow_reviewed_clues ORDER BY clue_id"),
            (std::vector<std::string>{std::to_string(first_clue) + "|1",
                                      std::to_string(second_clue) + "|1"}));
  const auto after = state();
  EXPECT_TRUE(after["report"]["scenes"].empty());
  EXPECT_EQ(after["report"]["reviewedCount"], 1);
  // Again: the same reveal, nothing written.
  auto again = call("foreshadow_register_scene", {{"sceneId", ids[0]}});
  EXPECT_EQ(again.value, (nlohmann::json{{"result", reveal}, {"undo", nullptr}}));
  // The pending list is empty by now, yet a list of scenes already registered is answered with
  // their reveals and not refused as changed.
  auto all_again = call("foreshadow_register_all", {{"sceneIds", {ids[0]}}});
  EXPECT_EQ(all_again.value, (nlohmann::json{{"result", {reveal}}, {"undo", nullptr}}));
  EXPECT_EQ(registry_and_review(), registered);
  // Undone, the scene is pending again with its clues.
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", made.value["undo"]}}).ok);
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_reveals"),
            (std::vector<std::string>{"0"}));
  const auto pending = state()["report"]["scenes"];
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["candidates"].size(), 2u);
}

TEST_F(ScanReportCommands, RegisteringJoinsTheRevealAlreadyOnThePassage) {
  auto c = writer();
  const auto p = passage(c, 13, "北门守将的信物");
  // A registry anchor made by hand with the same chapter, quote, offsets and hash as the scene's
  // passage, so the registration can recognise the place.
  auto anchor = db::query_value<std::int64_t>(
      c,
      "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, quote, "
      "start_offset, end_offset, source_hash, unique_quote) VALUES (13, 13, '三', ?1, ?2, ?3, ?4, "
      "1) RETURNING id",
      p.quote, static_cast<std::int64_t>(p.start_offset), static_cast<std::int64_t>(p.end_offset),
      p.source_hash);
  ASSERT_TRUE(anchor && *anchor);
  // Title and kind differ from the scene's on purpose: the passage alone must decide that this
  // reveal is the one to join.
  auto reveal = db::query_value<std::int64_t>(
      c,
      "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES ('守将', 'payoff', "
      "?1) RETURNING id",
      **anchor);
  ASSERT_TRUE(reveal && *reveal);
  const auto s = state();
  // The passage already has a reveal, but the scan's clues are not linked to it yet, which is what
  // sets this flag. Without a reveal there it was false.
  EXPECT_EQ(s["report"]["scenes"][0]["newClues"], true);
  auto made = call("foreshadow_register_all", {{"sceneIds", {shown_ids(s)[0]}}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  // Braces around a single id build a one-element array, the form in which register_all answers.
  EXPECT_EQ(made.value["result"], (nlohmann::json{**reveal}));
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_reveals"),
            (std::vector<std::string>{"1"}));
  // Neither clue was unticked, so both are linked to the reveal that was already there.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_links"),
            (std::vector<std::string>{"2"}));
}

TEST_F(ScanReportCommands, RegisterAllNeedsExactlyThePendingList) {
  std::int64_t other = 0;
  {
    auto c = writer();
    // Stored at position 1, after the coin scene, yet the page lists it first; its passage is in
    // chapter 12 and the coin's in chapter 13.
    other = scene(c, passage(c, 12, "夜里北门失火"), 1, "失火");
    report(c, {11, 12, 13});
  }
  const auto s = state();
  ASSERT_EQ(s["report"]["scenes"].size(), 2u);
  const auto a = s["report"]["scenes"][0]["id"].get<std::int64_t>();
  const auto b = s["report"]["scenes"][1]["id"].get<std::int64_t>();
  const auto before = registry_and_review();
  // Each list fails in its own way: one scene missing, the right length with a repeated id, both
  // scenes with one too many, and nothing at all. A check of the length or of the set alone would
  // let one of them through.
  for (const auto& ids : {nlohmann::json{a}, nlohmann::json{a, a}, nlohmann::json{a, b, a},
                          nlohmann::json::array()}) {
    auto refused = call("foreshadow_register_all", {{"sceneIds", ids}});
    EXPECT_EQ(refused.value, kAllChanged) << ids.dump();
  }
  EXPECT_EQ(registry_and_review(), before);
  // b is the coin scene and a the fire, so this is the reverse of the page order and still a
  // complete list.
  auto made = call("foreshadow_register_all", {{"sceneIds", {b, a}}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_EQ(made.value["result"].size(), 2u);
  // The page lists the fire first; registered in the given order, the coin's
  // reveal is made first and the answer follows the request.
  EXPECT_LT(made.value["result"][0].get<std::int64_t>(),
            made.value["result"][1].get<std::int64_t>());
  EXPECT_EQ(rows("SELECT title FROM foreshadow_registry_reveals ORDER BY id"),
            (std::vector<std::string>{"铜钱的来历", "失火"}));
  // Both scenes are marked as reviewed under their stored ids, not the public ones.
  EXPECT_EQ(rows("SELECT scene_id FROM foreshadow_reviewed_scenes ORDER BY scene_id"),
            (std::vector<std::string>{std::to_string(scene_row), std::to_string(other)}));
}

TEST_F(ScanReportCommands, AddingALinkedPassageWritesNothing) {
  const auto ids = shown_ids(state());
  ASSERT_TRUE(
      call("foreshadow_select", {{"sceneId", ids[0]}, {"candidateId", ids[2]}, {"selected", false}})
          .ok);
  ASSERT_TRUE(call("foreshadow_register_scene", {{"sceneId", ids[0]}}).ok);
  // A new candidate brings the scene back; the registered passage is not
  // added again.
  {
    auto c = writer();
    // Only a clue row is added, with no new report; one unreviewed clue is enough to make the
    // scene pending again.
    clue(c, scene_row, passage(c, 12, "夜里北门失火"), 2, "possible");
  }
  const auto again = shown_ids(state());
  // The scene and the new clue. The linked clue and the unticked one are both reviewed and no
  // longer shown.
  ASSERT_EQ(again.size(), 2u);
  const auto before = registry_and_review();
  auto c = writer();
  const auto p = passage(c, 11, "捡到一枚铜钱");
  // The passage is already linked to the scene's reveal, so the command succeeds with nothing to
  // undo instead of being refused.
  auto added = call(
      "foreshadow_add",
      {{"sceneId", again[0]}, {"chapterId", 11}, {"quote", p.quote}, {"start", p.start_offset}});
  EXPECT_EQ(added.value, (nlohmann::json{{"result", nullptr}, {"undo", nullptr}}));
  EXPECT_EQ(registry_and_review(), before);
}

TEST_F(ScanReportCommands, RegistrationFailuresLeaveNothing) {
  {
    auto c = writer();
    // Storing a scene with a blank title works; the title is only demanded when the scene is
    // registered.
    scene(c, passage(c, 12, "夜里北门失火"), 1, "  ");
    report(c, {11, 12, 13});
  }
  const auto s = state();
  const auto a = s["report"]["scenes"][0]["id"].get<std::int64_t>();
  const auto b = s["report"]["scenes"][1]["id"].get<std::int64_t>();
  const auto before = registry_and_review();
  // The coin scene b goes first and is in order, then the fire scene a fails on its title. The
  // snapshot must still match, so the work for b has to be rolled back too.
  EXPECT_EQ(call("foreshadow_register_all", {{"sceneIds", {b, a}}}).value, "请为对应揭示填写标题");
  EXPECT_EQ(registry_and_review(), before);
  // A registered scene whose reveal was deleted since is not registered again.
  ASSERT_TRUE(call("foreshadow_register_scene", {{"sceneId", b}}).ok);
  // Deletes the reveal behind the application's back. The scene stays marked as reviewed, so the
  // next request finds a registration without its reveal and refuses.
  side("DELETE FROM foreshadow_registry_reveals");
  EXPECT_EQ(call("foreshadow_register_scene", {{"sceneId", b}}).value,
            "伏笔扫描报告已更新，请重新查看后再操作");
}

TEST_F(ScanReportCommands, RefusalsOfTheReviewCommands) {
  const auto ids = shown_ids(state());
  const auto before = registry_and_review();
  // The requests are built once and used for every refusal below. They are well formed, so what
  // refuses them is the state of the book.
  const nlohmann::json select{{"sceneId", ids[0]}, {"candidateId", ids[1]}, {"selected", false}};
  const nlohmann::json add{{"sceneId", ids[0]}, {"chapterId", 13}, {"quote", "原来"}, {"start", 0}};
  const nlohmann::json one{{"sceneId", ids[0]}};
  const nlohmann::json all{{"sceneIds", {ids[0]}}};
  // A scanned chapter retitled: the report is stale.
  side("UPDATE chapters SET title = '三改' WHERE id = 13");
  EXPECT_EQ(call("foreshadow_register_scene", one).value, kStale);
  EXPECT_EQ(call("foreshadow_register_all", all).value, kStale);
  EXPECT_EQ(call("foreshadow_add", add).value, kStale);
  // With the old title back, the fingerprint matches again, so the refusals that follow no longer
  // come from a stale report.
  side("UPDATE chapters SET title = '三' WHERE id = 13");
  // A stopping book refuses every action on the report, as the registry
  // edits do.
  {
    auto& st = app.shell().state<session::AppState>();
    // Held only within this block, so that it is released before the commands below work on the
    // same slot.
    std::lock_guard lock(st.book_slot.mutex);
    st.book_slot.value->session.closing = true;
  }
  for (const auto& [cmd, args] :
       std::vector<std::pair<std::string, nlohmann::json>>{{"foreshadow_select", select},
                                                           {"foreshadow_add", add},
                                                           {"foreshadow_register_scene", one},
                                                           {"foreshadow_register_all", all}})
    EXPECT_EQ(call(cmd, args).value, kBookChanged) << cmd;
  EXPECT_EQ(call("foreshadow_select", select, 2).value, kBookChanged);
  // The snapshot does not read the chapters, so the retitling above does not disturb the
  // comparison.
  EXPECT_EQ(registry_and_review(), before);
  // The book is still marked as stopping, but the answer names the argument: arguments are read
  // before the state of the book is checked.
  auto bad =
      call("foreshadow_select", {{"sceneId", ids[0]}, {"candidateId", "x"}, {"selected", true}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("candidateId"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands::scan_report_commands_test
