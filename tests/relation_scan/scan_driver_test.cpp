// The relation scan driver on a real book, with a scripted provider in
// place of the service.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "chapters/catalogue.h"
#include "json/writer.h"
#include "llm/chat_fixture.h"
#include "llm/metered_client.h"
#include "llm/providers.h"
#include "llm/scripted_provider.h"
#include "materials/materials_db.h"
#include "relation_scan/driver.h"
#include "relation_scan/system_text.h"
#include "relations/scan_book.h"
#include "relations/state_json.h"
#include "relations/storage/scan_plan.h"
#include "relations/words.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/opening.h"

namespace quillstead::ai::relations::scan_driver_test {
namespace {

namespace rel = quillstead::relations;
using testing::exec_ok;
using testing::ScriptedProvider;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

class ScanDriver : public testing::ScanBook {
 protected:
  void SetUp() override {
    ScanBook::SetUp();
    lin = person("林远");
    su = person("苏青");
  }

  // Plans every chapter of the draft, opens the book in the slot with the
  // batch running, and builds the job.
  void begin() {
    auto plan = rel::plan_relation_scan(conn, std::nullopt, false, {});
    ASSERT_TRUE(plan.has_value()) << plan.error().debug();
    slot.value = work::load_opened_book_state(path, std::move(*work::open_work_connection(path)));
    std::vector<work::RemainingChapter> remaining;
    for (const auto& c : plan->targets) remaining.push_back({c.title, std::nullopt, c.chapter_id});
    run = std::make_shared<work::RelationScanRun>(provider->price, remaining);
    slot.value->relation_scan.running = run;
    job.client = provider;
    job.chapters = plan->targets;
    job.contexts = plan->contexts;
    job.roster = scan_roster_of(plan->characters);
    job.run = run;
    job.book_slot = &slot;
    job.book_path = path.string();
    job.draft_id = 1;
    job.token = slot.value->token;
    job.emit_progress = [this] { ++events; };
  }

  std::vector<work::RemainingChapter> remaining() {
    return run->with_progress([](work::RelationScanProgress& p) { return p.remaining; });
  }
  bool stored(std::int64_t chapter) {
    return one("SELECT count(*) FROM relation_scan_chapters WHERE chapter_id = " +
               std::to_string(chapter)) == "1";
  }

  std::int64_t lin = 0;
  std::int64_t su = 0;
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  BookSlot slot;
  std::shared_ptr<work::RelationScanRun> run;
  RelationScanJob job;
  std::atomic<int> events{0};
};

constexpr std::string_view kEmpty = R"({"observations":[]})";

TEST_F(ScanDriver, CancelledBeforeAnyCallKeepsEveryChapterRemaining) {
  chapter("第一章", "林远见到苏青。");
  chapter("第二章", "苏青走了。");
  begin();
  run->cancel();
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, ScanOutcome::Cancelled);
  EXPECT_EQ(provider->calls, 0);
  EXPECT_EQ(remaining().size(), 2u);
  EXPECT_EQ(events, 0);
}

TEST_F(ScanDriver, CancelDuringTheSecondPieceStoresNothingOfThatChapter) {
  const auto first = chapter("第一章", "林远见到苏青。");
  // Two pieces: 6000 characters, a line feed, then 3000 more.
  const auto second = chapter("第二章", repeat("林", 6000) + "\n" + repeat("苏", 3000));
  begin();
  provider->text = std::string(kEmpty);
  provider->on_call = [&] {
    if (provider->requests().size() == 3) {
      run->cancel();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  };
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, ScanOutcome::Cancelled);
  EXPECT_TRUE(stored(first));
  EXPECT_FALSE(stored(second));
  const auto left = remaining();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, second);
  EXPECT_FALSE(left[0].error);
}

TEST_F(ScanDriver, EmptyRepliesAndEmptyChaptersAreStored) {
  const auto spoken = chapter("第一章", "林远见到苏青。");
  const auto blank = chapter("第二章", " \n\u3000 ");
  begin();
  // The plan leaves a chapter without text out; one chosen while it still
  // had text reaches the driver blank.
  PlannedChapter emptied;
  emptied.chapter_id = blank;
  emptied.title = "第二章";
  emptied.content = " \n\u3000 ";
  emptied.previous_chapter = spoken;
  job.chapters.push_back(emptied);
  run->with_progress([&](work::RelationScanProgress& p) {
    p.remaining.push_back({"第二章", std::nullopt, blank});
  });
  provider->queue_text(std::string(kEmpty), false, {10, 20, 30});
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_EQ(provider->calls, 1);  // the blank chapter asks nothing
  EXPECT_TRUE(stored(spoken) && stored(blank));
  EXPECT_EQ(one("SELECT source_hash FROM relation_scan_chapters WHERE chapter_id = " +
                std::to_string(spoken)),
            "v8:" + rel::chapter_source_hash("林远见到苏青。"));
  EXPECT_TRUE(remaining().empty());
  EXPECT_EQ(events, 2);
  run->with_progress([](work::RelationScanProgress& p) {
    EXPECT_EQ(p.tokens, (llm::TokenUsage{10, 20, 30}));
  });
}

TEST_F(ScanDriver, UnusableRepliesAreRepeatedOnceThenTheChapterIsSkipped) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::optional<std::string>, bool>> replies;  // text (none: BadReply), cut
    std::string text;
  };
  const std::string unreadable = R"({"observations":[{"from":"林远"}]})";
  const std::vector<Case> cases = {
      {"not JSON", {{"好的", false}, {"```json", false}}, "AI 没有按关系扫描要求返回完整的 JSON"},
      {"bad reply",
       {{std::nullopt, false}, {std::nullopt, false}},
       "AI 没有按关系扫描要求返回完整的 JSON"},
      {"truncated",
       {{std::string(kEmpty), true}, {std::string(kEmpty), true}},
       "AI 的关系扫描回答太长，被截断了"},
      {"no evidence",
       {{unreadable, false}, {unreadable, false}},
       "AI 返回的关系没有可核对的原句或人物依据"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_ok(conn, "DELETE FROM chapters");
    exec_ok(conn, "DELETE FROM relation_scan_chapters");
    provider = std::make_shared<ScriptedProvider>();
    const auto skipped = chapter("第一章", "林远见到苏青。");
    const auto next = chapter("第二章", "苏青走了。");
    begin();
    for (const auto& [text, cut] : c.replies) {
      if (text)
        provider->queue_text(*text, cut, {0, 5, 5});
      else
        provider->queue_failure(llm::LlmError::bad_reply("x"));
    }
    provider->text = std::string(kEmpty);
    auto end = run_relation_scan(job);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, ScanOutcome::Completed);
    const auto requests = provider->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].system, relation_scan_system_text());
    EXPECT_EQ(requests[1].system,
              std::string(relation_scan_system_text()) + std::string(relation_scan_retry_text()));
    EXPECT_EQ(requests[1].user, requests[0].user);
    EXPECT_EQ(requests[2].system, relation_scan_system_text());  // the next piece starts fresh
    EXPECT_FALSE(stored(skipped));
    EXPECT_TRUE(stored(next));
    const auto left = remaining();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, skipped);
    EXPECT_EQ(left[0].error, c.text);
    // Every answered call counts, the unusable ones too.
    const std::uint64_t output = c.replies[0].first ? 10 : 0;
    run->with_progress([&](work::RelationScanProgress& p) { EXPECT_EQ(p.tokens.output, output); });
  }
}

TEST_F(ScanDriver, AReplyThatIsNotTheProtocolIsNotAskedAgainAndStopsTheRun) {
  const auto done = chapter("第一章", "林远见到苏青。");
  const auto stopped = chapter("第二章", "苏青走了。");
  const auto untouched = chapter("第三章", "林远回来了。");
  begin();
  provider->queue_text(std::string(kEmpty));
  provider->queue_failure(llm::LlmError::malformed("回答不是 JSON：<!DOCTYPE html>"));
  provider->text = std::string(kEmpty);
  auto end = run_relation_scan(job);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "AI 的关系扫描回答不完整");
  EXPECT_EQ(provider->calls, 2);  // no repeat, and nothing for the chapter after
  EXPECT_TRUE(stored(done));
  EXPECT_FALSE(stored(stopped) || stored(untouched));
  const auto left = remaining();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, stopped);
  EXPECT_EQ(left[0].error, "AI 的关系扫描回答不完整");
  EXPECT_FALSE(left[1].error);
}

// The calls of a chapter reach the day's spend only once the chapter is
// kept: at every call a crash could come, and the spend it would leave must
// never hold a call whose result the book lost.
TEST_F(ScanDriver, AChaptersCallsAreBookedOnlyOnceItsResultIsKept) {
  // Two pieces for the first chapter, one for the second.
  const auto first = chapter("第一章", repeat("林", 6000) + "\n" + repeat("苏", 3000));
  const auto second = chapter("第二章", "林远见到苏青。");
  begin();
  testing::TempDir config;
  auto spend = std::make_shared<llm::MaterialsSlot>();
  constexpr std::int64_t kNoon = 1772366400;  // 2026-03-01 12:00 UTC
  job.client = llm::new_metered_client({config.path(), spend, [] { return kNoon; }}, provider);
  provider->text = std::string(kEmpty);
  provider->reported = {{0, 500, 1125}};  // 1 fen a call
  constexpr std::int64_t kFen = 10'000'000;
  const auto booked = [&]() -> std::int64_t {
    std::lock_guard lock(spend->mutex);
    if (!spend->value) return 0;
    auto row = materials::ai_cost_on_day(spend->value->conn, materials::local_day_number(kNoon));
    return row ? *row : -1;
  };
  std::vector<std::string> at_calls;  // booked fen | chapters kept, as each call goes out
  provider->on_call = [&] {
    at_calls.push_back(std::to_string(booked() / kFen) + "|" +
                       one("SELECT count(*) FROM relation_scan_chapters"));
  };
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_TRUE(stored(first) && stored(second));
  EXPECT_EQ(at_calls, (std::vector<std::string>{"0|0", "0|0", "2|1"}));
  EXPECT_EQ(booked(), 3 * kFen);
  // The status shows what was booked.
  EXPECT_DOUBLE_EQ(work::scan_cost_fen(run->prices(), run->tokens()), 3.0);
}

TEST_F(ScanDriver, ARefusalSkipsTheChapterWithoutARepeat) {
  const auto refused = chapter("第一章", "林远见到苏青。");
  const auto next = chapter("第二章", "苏青走了。");
  begin();
  provider->queue_failure(llm::LlmError::refused());
  provider->text = std::string(kEmpty);
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_EQ(provider->calls, 2);
  EXPECT_FALSE(stored(refused));
  EXPECT_TRUE(stored(next));
  const auto left = remaining();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].error, "这部分内容被服务商拦下了，没整理成功");
  EXPECT_EQ(events, 2);
}

TEST_F(ScanDriver, AServiceErrorStopsTheRunAndKeepsWhatWasStored) {
  const auto done = chapter("第一章", "林远见到苏青。");
  const auto stopped = chapter("第二章", "苏青走了。");
  const auto untouched = chapter("第三章", "林远回来了。");
  begin();
  provider->queue_text(std::string(kEmpty));
  provider->queue_failure(llm::LlmError::no_balance());
  auto end = run_relation_scan(job);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "DeepSeek 账户余额不足");
  EXPECT_EQ(provider->calls, 2);
  EXPECT_TRUE(stored(done));
  EXPECT_FALSE(stored(stopped) || stored(untouched));
  const auto left = remaining();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, stopped);
  EXPECT_EQ(left[0].error, "DeepSeek 账户余额不足");
  EXPECT_FALSE(left[1].error);
}

// A service that takes the request and keeps silent, or drips a byte now and
// then, through the real client: the call ends at the client's first-byte or
// low-speed limit without being sent again, the chapter reads that the
// service did not answer, and, as for every service failure that is neither
// a refusal nor an unusable reply, the run stops there. The chapter before
// stays stored; the one after is never sent.
TEST_F(ScanDriver, ASilentServiceStopsTheRunAtTheFirstByteLimit) {
  using nlohmann::json;
  constexpr auto kLimit = std::chrono::milliseconds(300);
  const json head = {{"Content-Type", "application/json"}};
  const json answered = {{"chat", {{"content", std::string(kEmpty)}}}};
  struct Case {
    const char* name;
    json reply;
  };
  const std::vector<Case> cases = {
      {"silent", {{"delayMs", 600'000}, {"body", "too late"}}},
      {"a byte every 50 ms",
       {{"headers", head},
        {"chunks", {{{"data", " "}, {"delayMs", 50}, {"repeat", 100'000'000}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_ok(conn, "DELETE FROM chapters");
    exec_ok(conn, "DELETE FROM relation_scan_chapters");
    const auto done = chapter("第一章", "林远见到苏青。");
    const auto silent = chapter("第二章", "苏青走了。");
    const auto untouched = chapter("第三章", "林远回来了。");
    testing::ChatFixture fx;
    llm::HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
    settings.first_byte_timeout = kLimit;
    settings.idle_timeout = kLimit;
    settings.low_speed_window = kLimit;
    settings.low_speed_bytes = 64;
    fx.parts().client = llm::HttpClient::create(settings).value();
    fx.script(json::array({answered, c.reply, c.reply, c.reply, c.reply, answered}));
    begin();
    job.client = std::make_shared<const llm::DeepSeekProvider>(fx.parts());

    const auto start = std::chrono::steady_clock::now();
    auto end = run_relation_scan(job);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().text(), "DeepSeek 没有回应，请稍后再试");
    EXPECT_LT(took, kLimit + std::chrono::seconds(2));
    EXPECT_EQ(fx.server().requests().size(), 2u);
    EXPECT_TRUE(fx.waits().empty());
    EXPECT_TRUE(stored(done));
    EXPECT_FALSE(stored(silent) || stored(untouched));
    const auto left = remaining();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, silent);
    EXPECT_EQ(left[0].error, "DeepSeek 没有回应，请稍后再试");
    EXPECT_EQ(left[1].id, untouched);
    EXPECT_FALSE(left[1].error);
  }
}

TEST_F(ScanDriver, ChangedSettingsOrAnotherBookStopTheRunAtTheNextChapter) {
  const auto first = chapter("第一章", "林远见到苏青。");
  begin();
  job.choice = {"deepseek-chat", true, llm::Service::DeepSeek};
  job.current_choice = [] { return work::ScanModelChoice{"other", true, llm::Service::DeepSeek}; };
  auto end = run_relation_scan(job);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "这次角色关系整理的估算已失效，需要重新估算并确认。");
  EXPECT_EQ(remaining().at(0).error, "这次角色关系整理的估算已失效，需要重新估算并确认。");

  job.current_choice = nullptr;
  slot.value->relation_scan.running.reset();  // a cancel got there first
  end = run_relation_scan(job);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(provider->calls, 0);
  EXPECT_FALSE(stored(first));
}

TEST_F(ScanDriver, TheFirstChapterKnowsNoRelationsTheSecondThoseOfTheFirst) {
  const auto first = chapter("第一章", "林远见到苏青。");
  chapter("第二章", "林远又见到苏青。");
  // The author's keyframe at the first chapter: 苏青 is 林远's 师父 from there on.
  exec_ok(conn,
          "INSERT INTO entity_links(entity_id, field, target_id, label, sort, "
          "from_chapter, affinity) VALUES (" +
              std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '师父', 0, " +
              std::to_string(first) + ", 'close')");
  begin();
  provider->text = std::string(kEmpty);
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value());
  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto user0 = json::Json::parse(requests[0].user);
  const auto user1 = json::Json::parse(requests[1].user);
  EXPECT_TRUE(user0["knownRelations"].empty());
  ASSERT_EQ(user1["knownRelations"].size(), 1u);
  const auto& known = user1["knownRelations"][0];
  EXPECT_EQ(known["sinceChapter"], 1);
  EXPECT_EQ(known["level"], "close");
  EXPECT_EQ(std::set<std::string>({known["a"], known["b"]}),
            (std::set<std::string>{"林远", "苏青"}));
  // The second chapter's first piece reads the end of the first as background.
  EXPECT_EQ(
      user1["priorText"],
      (json::Json{{"chapter", "第一章"}, {"sameChapter", false}, {"text", "林远见到苏青。"}}));
  EXPECT_FALSE(user0.contains("priorText"));
}

}  // namespace
}  // namespace quillstead::ai::relations::scan_driver_test

namespace quillstead::ai::relations::scan_driver_test {
namespace {

std::string mentor_observation(int occurrence) {
  return R"({"from":"苏青","to":"林远","kind":"identity","direction":"mutual",)"
         R"("relationKey":"mentor_disciple","label":"师徒","wordings":{"from":{"label":"师父",)"
         R"("basis":"stated"},"to":{"label":"徒弟","basis":"stated"}},"overview":"state",)"
         R"("timeKind":"current","affinity":null,"stateBasis":"stated","quote":"林远是苏青的师父。",)"
         R"("occurrence":)" +
         std::to_string(occurrence) + R"(,"support":"explicit"})";
}

TEST_F(ScanDriver, AtMost24ObservationsOfAReplyAreKept) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "林远是苏青的师父。第" + std::to_string(i) + "天。\n";
  const auto id = chapter("第一章", text);
  begin();
  std::string reply = R"({"observations":[)";
  for (int i = 1; i <= 30; ++i) reply += (i > 1 ? "," : "") + mentor_observation(i);
  reply += "]}";
  provider->queue_text(reply);
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value()) << end.error().debug();
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_TRUE(stored(id));
  // The first 24 in reply order: the last quote kept is the 24th sentence's.
  const auto rows = one("SELECT count(*) || ':' || max(start_offset) FROM relation_observations");
  const std::string before24 = text.substr(0, text.find("林远是苏青的师父。第24天"));
  EXPECT_EQ(rows, "24:" + std::to_string(text::utf16_length(before24)));
  const auto written =
      run->with_progress([](work::RelationScanProgress& p) { return p.undo.size(); });
  EXPECT_GE(written, 1u);  // the relation went into the cards
}

}  // namespace
}  // namespace quillstead::ai::relations::scan_driver_test

namespace quillstead::ai::relations::scan_driver_test {
namespace {

// The whole state as text, so that two states compare member by member.
std::string state_text(const rel::RelationState& s) {
  json::TextWriter w;
  w.begin_object();
  const auto id = [&](std::string_view key, const std::optional<std::int64_t>& v) {
    w.key(key);
    if (v)
      w.integer(*v);
    else
      w.null();
  };
  id("cutoff", s.cutoff_chapter_id);
  id("latest", s.latest_chapter_id);
  id("lastWritten", s.last_written_ordinal);
  id("aligned", s.aligned_count);
  w.key("chapters");
  rel::write_chapter_ref(w, s.chapters);
  w.key("people");
  w.begin_array();
  for (const auto& p : s.people) rel::write_cast_entry(w, p);
  w.end_array();
  w.key("pairs");
  w.begin_array();
  for (const auto& p : s.pairs) rel::write_relation_pair_state(w, p);
  w.end_array();
  w.key("planned");
  w.begin_array();
  for (const auto& p : s.planned_pairs) rel::write_pair_key(w, p);
  w.end_array();
  w.key("pending");
  w.begin_array();
  for (const auto& p : s.pending) rel::write_pending_evidence(w, p);
  w.end_array();
  w.key("undated");
  w.begin_array();
  for (const auto& u : s.undated) {
    w.begin_object();
    id("fact", u.fact_ordinal);
    id("plan", u.plan_ordinal);
    w.key("from");
    rel::write_cast_entry(w, u.from);
    w.key("label");
    w.string(u.label);
    w.key("affinity");
    if (u.affinity)
      w.string(rel::affinity_word(*u.affinity));
    else
      w.null();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::string(w.text());
}

// The state the scan carries into `chapter` equals the one the book gives
// now for the live chapters before it, the pending list (the relations
// view's) left out.
void expect_state_as_rebuilt(db::Connection& c, std::int64_t chapter,
                             const rel::RelationState& state) {
  auto live = chapters::find_live_chapters(c, 1);
  ASSERT_TRUE(live.has_value());
  std::vector<std::int64_t> earlier;
  for (const auto& l : *live) {
    if (l.id == chapter) break;
    earlier.push_back(l.id);
  }
  auto loaded = rel::load_scan_chapters(c, 1, rel::chapter_id_array(earlier));
  ASSERT_TRUE(loaded.has_value());
  auto rebuilt = rel::relation_state_as_of(c, std::move(*loaded), std::nullopt, true, 1);
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().debug();
  rebuilt->pending.clear();
  EXPECT_EQ(state_text(state), state_text(*rebuilt)) << "before chapter " << chapter;
}

// The relation state the scan carries from chapter to chapter equals, after
// every chapter, the state built afresh from the book: through stored
// evidence, the cards' automatic writes, a planned turn, deleted chapters and
// writes by others midway, which make the next chapter load it anew.
TEST_F(ScanDriver, TheCarriedStateEqualsTheRebuiltOneAfterEveryChapter) {
  person("王五");
  std::vector<std::int64_t> ch;
  // The evidence of odd chapters lies further in than that of even ones, so
  // that the rows as the chapters add them are not in the loader's order.
  for (int i = 1; i <= 9; ++i) {
    const std::string visit = "王五在第" + std::to_string(i) + "天来过。";
    ch.push_back(chapter("第" + std::to_string(i) + "章",
                         i % 2 ? visit + "林远是苏青的师父。" : "林远是苏青的师父。" + visit));
  }
  // Deleted before the scan: the draft's live list skips it.
  exec_ok(conn,
          "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = " + std::to_string(ch[1]));
  // A planned turn of the pair, and the author's keyframe at the first chapter.
  const std::string actors = "[{\"name\":\"林远\",\"entityId\":" + std::to_string(lin) +
                             "},{\"name\":\"苏青\",\"entityId\":" + std::to_string(su) + "}]";
  exec_ok(conn,
          "INSERT INTO relation_plans (actors, target_ordinal, label, trigger, affinity, "
          "draft_id) VALUES ('" +
              actors + "', 6, '决裂', '真相大白', 'hostile', 1)");
  exec_ok(conn, "INSERT INTO relation_edits(actors, chapter_id, label) VALUES ('" + actors + "', " +
                    std::to_string(ch[0]) + ", '师徒')");
  begin();
  ASSERT_EQ(job.chapters.size(), 8u);
  std::map<std::int64_t, bool> seen;  // chapter → its state was carried
  std::size_t pairs_seen = 0;
  std::size_t revelations_seen = 0;  // evidence the revelation checks marked
  // The state the book gives now for the live chapters before `chapter`.
  job.on_state = [&](db::Connection& c, std::int64_t chapter, bool carried,
                     const rel::RelationState& state) {
    // The scan reads the pairs; the pending list is the relations view's.
    EXPECT_TRUE(state.pending.empty());
    expect_state_as_rebuilt(c, chapter, state);
    seen[chapter] = carried;
    pairs_seen = std::max(pairs_seen, state.pairs.size());
    for (const auto& pair : state.pairs)
      for (const auto& change : pair.changes)
        for (const auto& e : change.evidence)
          if (e.revelation_kind || e.revised_by) ++revelations_seen;
  };
  // A write through the book's own connection, as a command makes it, and
  // one through a connection of its own, as another program makes it.
  const auto as_command = [&](const std::string& sql) {
    std::lock_guard lock(slot.mutex);
    exec_ok(slot.value->conn, sql);
  };
  const auto as_other = [&](const std::string& sql) {
    auto other = work::open_work_connection(path);
    ASSERT_TRUE(other.has_value());
    exec_ok(*other, sql);
  };
  // Every chapter reports the pair. Midway others write, each during the
  // call for one chapter: a command ignores the first chapter's evidence
  // (第4天), another program adds a keyframe (第6天), a command deletes a
  // scanned chapter (第8天).
  std::map<std::string, std::function<void()>> writes = {
      {"第4天",
       [&] {
         as_command(
             "UPDATE relation_observations SET decision = "
             "'{\"ignored\":true,\"correction\":null}' WHERE chapter_id = " +
             std::to_string(ch[0]));
       }},
      {"第6天",
       [&] {
         as_other("INSERT INTO relation_edits(actors, chapter_id, label) VALUES ('" + actors +
                  "', " + std::to_string(ch[3]) + ", '仇人')");
         // And a revelation among the stored evidence, which the chapters
         // after it carry on.
         as_other(
             "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, "
             "payload, decision, observed) SELECT chapter_id, source_hash, start_offset, quote, "
             "json_set(payload, '$.revelation', json('{\"kind\":\"staged\",\"reference\":"
             "\"林远是苏青\",\"chapterOrdinal\":null}')), decision, observed FROM "
             "relation_observations WHERE chapter_id = " +
             std::to_string(ch[4]) + " LIMIT 1");
       }},
      {"第8天",
       [&] {
         as_command("UPDATE chapters SET deleted_at = '2026-01-02' WHERE id = " +
                    std::to_string(ch[2]));
       }},
  };
  provider->on_call = [&] {
    const std::string user = provider->requests().back().user;
    for (auto it = writes.begin(); it != writes.end(); ++it)
      if (user.find(it->first) != std::string::npos) {
        it->second();
        writes.erase(it);
        break;
      }
  };
  provider->text = R"({"observations":[)" + mentor_observation(1) + "]}";
  auto end = run_relation_scan(job);
  ASSERT_TRUE(end.has_value()) << end.error().debug();
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_GT(one("SELECT count(*) FROM relation_observations"), "0");
  EXPECT_GE(pairs_seen, 1u);
  EXPECT_GT(revelations_seen, 0u);

  // Every chapter after the first was shown; carried unless somebody else
  // wrote since the chapter before (the first state is always loaded).
  const std::map<std::int64_t, bool> expected = {
      {ch[2], false}, {ch[3], true}, {ch[4], false}, {ch[5], true},
      {ch[6], false}, {ch[7], true}, {ch[8], false},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(writes.empty());
}

// A commit by another program that lands just as the scan reads the book's
// change mark, right after it read the evidence, is not taken as seen: the
// chapter after it loads the state anew.
TEST_F(ScanDriver, AWriteByAnotherProgramAsTheMarkIsReadIsNotCarriedOver) {
  std::vector<std::int64_t> ch;
  for (int i = 1; i <= 6; ++i)
    ch.push_back(chapter("第" + std::to_string(i) + "章",
                         "林远是苏青的师父。第" + std::to_string(i) + "天。"));
  begin();
  job.on_state = [&](db::Connection& c, std::int64_t chapter, bool,
                     const rel::RelationState& state) {
    expect_state_as_rebuilt(c, chapter, state);
  };
  // Once armed, the first "PRAGMA data_version" run after the evidence was
  // read lets another program ignore the first chapter's evidence first.
  struct Race {
    std::filesystem::path path;
    std::string write;
    bool armed = false;
    bool read_evidence = false;
    bool fired = false;
  } race{path,
         "UPDATE relation_observations SET decision = '{\"ignored\":true,\"correction\":null}' "
         "WHERE chapter_id = " +
             std::to_string(ch[0])};
  const auto on_statement = [](unsigned, void* context, void* p, void*) -> int {
    auto& r = *static_cast<Race*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    if (!r.armed || r.fired || !sql) return 0;
    const std::string_view text(sql);
    if (text.find("relation_observations") != std::string_view::npos) r.read_evidence = true;
    if (r.read_evidence && text.starts_with("PRAGMA data_version")) {
      r.fired = true;
      auto other = work::open_work_connection(r.path);
      if (other) exec_ok(*other, r.write);
    }
    return 0;
  };
  sqlite3* raw = slot.value->conn.raw();
  ASSERT_EQ(sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, on_statement, &race), SQLITE_OK);
  provider->on_call = [&] {
    if (provider->requests().back().user.find("第3天") != std::string::npos) race.armed = true;
  };
  provider->text = R"({"observations":[)" + mentor_observation(1) + "]}";
  auto end = run_relation_scan(job);
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  ASSERT_TRUE(end.has_value()) << end.error().debug();
  EXPECT_EQ(*end, ScanOutcome::Completed);
  EXPECT_TRUE(race.fired);
  EXPECT_NE(one("SELECT count(*) FROM relation_observations WHERE chapter_id = " +
                std::to_string(ch[0]) + " AND json_extract(decision, '$.ignored')"),
            "0");
}

}  // namespace
}  // namespace quillstead::ai::relations::scan_driver_test
