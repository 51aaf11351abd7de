// The status, cancel and candidate commands of the organise run through the
// whole application on a real book: what the page reads while a run of this
// book works, after it ended or was cancelled, and while another book's runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "ai_run/registry.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

using ai::run::LastRunSummary;
using ai::run::RunProgress;
using ai::run::RunWork;

// The tests play the part of the run's task: start() registers a run, and progress and end are
// reported through the registry's own functions, while the commands read the same registry slot.
// No analysis takes place, so a run stays current until a test finishes it. results_waiting()
// fills the book with known counts, which the status is then compared with.
class AiRunCommands : public testing::BookCommandsTest {
 protected:
  ai::run::RegistrySlot& registry() { return app.shell().state<session::AppState>().running_job; }

  // begin_ai_run can refuse, or succeed without a run, so both levels are checked. On failure a
  // default run is returned and the test goes on with a recorded failure. The returned run carries
  // its id and cancel flag, through which a test sees what a command did to it.
  ai::run::RegisteredRun start(const std::string& path) {
    auto run = ai::run::begin_ai_run(registry(), path,
                                     RunWork{.changes_to_check = 16, .settings_prepared = true});
    EXPECT_TRUE(run && *run);
    return run && *run ? **run : ai::run::RegisteredRun{};
  }

  // One result of each kind waiting for review, and 12 fen spent.
  void results_waiting() {
    side(
        "INSERT INTO chapters (id, volume_id, title, sort, content) VALUES "
        "(70, (SELECT MIN(id) FROM volumes), '第七章', 70, '林默来了。苏晴也来了。')");
    const auto lin = create("person", "林默");
    side(
        "INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, "
        "chapter_id, new_quote) VALUES (" +
        std::to_string(lin) + ", '林默', 'person', '年龄', '十七岁', '十八岁', 70, '他十八岁了')");
    // The source text is the same as the content of chapter 70, so the proposal rests on the
    // chapter as it stands.
    side(
        "INSERT INTO arc_proposals (chapter_id, from_arc, top_title, status, superseded, "
        "source_text) VALUES (70, NULL, '下山', 'pending', 0, '林默来了。苏晴也来了。')");
    // Listed: 苏晴. Counted only while a run works: 林默 (adds nothing to its
    // card) and 青云宗 (named nowhere). Never: the rejected one.
    side(
        "INSERT INTO ai_candidates (id, type, name, status) VALUES (1, 'person', '苏晴', "
        "'pending'), (2, 'person', '林默', 'pending'), (3, 'faction', '青云宗', 'pending'), "
        "(4, 'person', '苏晴', 'rejected')");
    // The failed job counts towards the money spent as well: 5 + 7 = 12 fen.
    side(
        "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen) VALUES "
        "(70, 70, 'done', '', 5), (0, 0, 'failed', '', 7)");
  }
};

TEST_F(AiRunCommands, StatusOfAnIdleBookCountsWhatWaitsForReview) {
  auto empty = call("ai_status");
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  EXPECT_EQ(empty.value,
            nlohmann::json::parse(R"({"available":true,"provider":"DeepSeek","reason":null,)"
                                  R"("running":null,"last":null,"pending":0,"arcProposals":0,)"
                                  R"("changes":0,"spentFen":0})"));
  results_waiting();
  auto status = call("ai_status");
  ASSERT_TRUE(status.ok) << status.value.dump();
  // Of the four candidates just 苏晴 with id 1 is counted while no run of this book is current.
  EXPECT_EQ(status.value["pending"], 1);
  EXPECT_EQ(status.value["arcProposals"], 1);
  EXPECT_EQ(status.value["changes"], 1);
  EXPECT_EQ(status.value["spentFen"], 12);

  // Another book's run changes nothing for this one.
  start((books / "别的.dirad").string());
  auto other = call("ai_status");
  ASSERT_TRUE(other.ok);
  // The whole answer is compared, so the other run shows neither in `running` nor in the counts.
  EXPECT_EQ(other.value, status.value);
}

TEST_F(AiRunCommands, StatusNamesTheProviderTheSettingsChooseNow) {
  const auto prefs = app.shell().folders().config / "prefs.json";
  std::filesystem::create_directories(prefs.parent_path());
  // The stream is a temporary, destroyed at the end of the statement. The file is therefore
  // written and closed before the next command reads it.
  std::ofstream(prefs) << R"({"aiProvider":"openai"})";
  EXPECT_EQ(call("ai_status").value["provider"], "OpenAI");
  std::ofstream(prefs) << R"({"aiProvider":"deepseek"})";
  // The second answer follows the rewritten file, so the provider is read again and not kept from
  // the first call.
  EXPECT_EQ(call("ai_status").value["provider"], "DeepSeek");
}

TEST_F(AiRunCommands, WhileARunWorksOnlyTheCheapCountIsMade) {
  results_waiting();
  const auto run = start(book.string());
  // The values after the phase and the run id are done, total and failed, as the answer below
  // shows.
  ai::run::publish_run_progress(registry(), RunProgress{"check", run.run_id, 1, 2, 1});
  auto status = call("ai_status");
  ASSERT_TRUE(status.ok) << status.value.dump();
  EXPECT_EQ(status.value["running"],
            nlohmann::json::parse(R"({"runId":1,"done":1,"total":2,"failed":1,"phase":"check"})"));
  EXPECT_EQ(status.value["last"], nullptr);
  // Every pending row counts now, ids 1 to 3, including the two that the idle status leaves out.
  // The arc proposal and the change are still in the book but are answered as 0, while the money
  // spent is still added up.
  EXPECT_EQ(status.value["pending"], 3);
  EXPECT_EQ(status.value["arcProposals"], 0);
  EXPECT_EQ(status.value["changes"], 0);
  EXPECT_EQ(status.value["spentFen"], 12);

  // The book's name spelt otherwise is still the book, but not the run's path.
  auto spelt = app.call("main", "ai_status",
                        {{"bookPath", books.string() + "//长夜.dirad"}, {"activeDraftId", 1}});
  ASSERT_TRUE(spelt.ok) << spelt.value.dump();
  EXPECT_EQ(spelt.value["running"], nullptr);
}

TEST_F(AiRunCommands, APollDuringARunSeesEveryChangeSinceTheLastOne) {
  results_waiting();
  auto rejected =
      call("ai_confirm", {{"input", {{"accept", nlohmann::json::array()}, {"reject", {1}}}}});
  // The rejection is made before the run starts, because a confirmation is refused while a run of
  // the same book is current. It leaves candidates 2 and 3 pending.
  ASSERT_TRUE(rejected.ok) << rejected.value.dump();
  start(book.string());
  auto counts = [&] {
    auto status = call("ai_status");
    EXPECT_TRUE(status.ok) << status.value.dump();
    return std::pair{status.value["pending"].get<int>(), status.value["spentFen"].get<int>()};
  };
  EXPECT_EQ(counts(), std::pair(2, 12));
  // Asked twice with no write in between: a repeated poll must give the same numbers.
  EXPECT_EQ(counts(), std::pair(2, 12));
  // Another connection books a job and adds a candidate.
  side(
      "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen) VALUES "
      "(70, 70, 'done', '', 30)");
  // The new job adds 30 to the 12 fen, and the candidates stay at 2.
  EXPECT_EQ(counts(), std::pair(2, 42));
  side("INSERT INTO ai_candidates (id, type, name) VALUES (9, 'item', '青锋剑')");
  EXPECT_EQ(counts(), std::pair(3, 42));
  // The book's own connection takes the rejection back.
  auto undone = call("ai_undo_confirm", {{"undo", rejected.value["undo"]}});
  // An undo is allowed during a run. It makes candidate 1 pending again, so the count goes from 3
  // to 4. The counts must follow writes of this connection as well as those of others.
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(counts(), std::pair(4, 42));
}

TEST_F(AiRunCommands, CancelRaisesTheFlagAndTheStatusReportsTheEnd) {
  auto nothing = call("ai_cancel");
  ASSERT_TRUE(nothing.ok) << nothing.value.dump();
  EXPECT_EQ(nothing.value, nullptr);
  // Cancelling without a run is not an error and leaves the registry without a current run.
  EXPECT_FALSE(registry().value.current);

  const auto run = start(book.string());
  ASSERT_TRUE(call("ai_cancel").ok);
  // The local `run` sees the flag that the command raised, so it shares the flag with the registry
  // and does not hold a copy of its own.
  EXPECT_TRUE(run.cancel.raised());
  // The run stays current until its task ends; a new start must wait.
  auto waiting = call("ai_status");
  ASSERT_TRUE(waiting.ok);
  // No progress has been published, so this is the phase the run began with. start() registers
  // changes to check and no other tasks.
  EXPECT_EQ(waiting.value["running"]["phase"], "check");
  auto refused = ai::run::begin_ai_run(registry(), book.string(), RunWork{.arc_tasks = 1});
  ASSERT_FALSE(refused);
  // The message speaks of a run that is still finishing, since the current one has been cancelled.
  EXPECT_EQ(refused.error().text(), "上一次整理还在收尾，请过几秒再试");

  // The summary names no book, yet the status of this book reports it, so a caller need not fill
  // in the path. The fields must keep this order, as C++ requires designated initialisers to
  // follow the declaration.
  ai::run::finish_ai_run(registry(), LastRunSummary{.book_path = {},
                                                    .error = {},
                                                    .run_id = run.run_id,
                                                    .failed = 1,
                                                    .settings_chapters = 2,
                                                    .cancelled = true});
  auto ended = call("ai_status");
  ASSERT_TRUE(ended.ok);
  EXPECT_EQ(ended.value["running"], nullptr);
  // Fields not set in the summary are answered as 0, and the absent error as null.
  EXPECT_EQ(ended.value["last"],
            nlohmann::json::parse(
                R"({"runId":1,"failed":1,"cancelled":true,"error":null,"structures":0,)"
                R"("primaryStructures":0,"moods":0,"structuresFailed":0,"moodsFailed":0,)"
                R"("settingsChapters":2,"settingsFailed":0,"arcChapters":0,"arcFailed":0,)"
                R"("arcs":0,"arcProposals":0})"));
  // A second cancel finds no run and answers null.
  auto again = call("ai_cancel");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value, nullptr);
}

TEST_F(AiRunCommands, AFinishedRunWithAnErrorIsReportedAsNotCancelled) {
  const auto run = start(book.string());
  ai::run::finish_ai_run(
      registry(),
      LastRunSummary{.book_path = {}, .error = "DeepSeek 账户余额不足", .run_id = run.run_id});
  auto status = call("ai_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["last"]["error"], "DeepSeek 账户余额不足");
  // A run that ended with an error was not stopped by the user; `cancelled` keeps its default.
  EXPECT_EQ(status.value["last"]["cancelled"], false);
  // A new run forgets it.
  start(book.string());
  EXPECT_EQ(call("ai_status").value["last"], nullptr);
}

TEST_F(AiRunCommands, CancelStopsOnlyTheRunOfTheOpenBook) {
  const auto other = start((books / "别的.dirad").string());
  // The command succeeds for the open book but finds no run of that book, so the other run's flag
  // stays down.
  ASSERT_TRUE(call("ai_cancel").ok);
  EXPECT_FALSE(other.cancel.raised());
  // Naming the other book does not reach its run either: the check against the open book refuses
  // the call first.
  auto refused = app.call("main", "ai_cancel",
                          {{"bookPath", (books / "别的.dirad").string()}, {"activeDraftId", 1}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, AppError::book_changed().text());
  EXPECT_FALSE(other.cancel.raised());
}

TEST_F(AiRunCommands, StaleChangesAreRecomputedUnlessTheLastRunKeepsThemAsStored) {
  create("person", "林默");
  side(
      "INSERT INTO chapters (id, title, sort, content) VALUES (70, '第七十章', 70, '正文'), "
      "(80, '第八十章', 80, '正文')");
  // Both chapters count as analysed with their present text, so the two ages can be compared and
  // give one change.
  side("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (70, '" +
       text::text_fingerprint("正文") + "', '正文'), (80, '" + text::text_fingerprint("正文") +
       "', '正文')");
  side(
      "INSERT INTO ai_observations (name, kind, field, value, chapter_id, quote) VALUES "
      "('林默', 'person', '年龄', '十七岁', 70, '十七岁的林默'), "
      "('林默', 'person', '年龄', '十八岁', 80, '十八岁的林默')");
  side("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
  auto stale = [&] {
    return !testing::rows_of(book, "SELECT 1 FROM meta WHERE key = 'ai_changes_dirty'").empty();
  };

  // A run of chosen chapters leaves the stored changes as they are.
  RunWork chosen{.structure_tasks = 1, .chosen_chapters = true};
  ASSERT_TRUE(ai::run::begin_ai_run(registry(), book.string(), chosen));
  // The summary is empty, so what keeps the stored changes is the work the run was begun with:
  // chosen_chapters is set there.
  ai::run::finish_ai_run(registry(), {});
  // Both commands are tried, so neither may recompute the changes on the way.
  for (const std::string cmd : {"ai_status", "ai_candidates"}) ASSERT_TRUE(call(cmd).ok) << cmd;
  EXPECT_EQ(call("ai_status").value["changes"], 0);
  EXPECT_TRUE(stale());

  // After a whole-book settings run they are recomputed, once.
  start(book.string());
  // start() registers a run without chosen chapters. The first status after its end recomputes the
  // changes, counts the one it finds and clears the marker.
  ai::run::finish_ai_run(registry(), {});
  auto status = call("ai_status");
  ASSERT_TRUE(status.ok) << status.value.dump();
  EXPECT_EQ(status.value["changes"], 1);
  EXPECT_FALSE(stale());
}

TEST_F(AiRunCommands, CommandsRefuseWithoutTheBookTheyName) {
  for (const std::string cmd : {"ai_status", "ai_cancel", "ai_candidates"}) {
    // The book is right and draft 3 is not the open one, which the three commands refuse alike.
    auto draft = call(cmd, nlohmann::json::object(), 3);
    EXPECT_FALSE(draft.ok) << cmd;
    EXPECT_EQ(draft.value, AppError::book_changed().text()) << cmd;
    auto missing = app.call("main", cmd, {{"bookPath", book.string()}});
    EXPECT_FALSE(missing.ok) << cmd;
  }
  const auto run = start(book.string());
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_TRUE(run.cancel.raised());  // closing the book stops its run
  for (const std::string cmd : {"ai_status", "ai_cancel", "ai_candidates"}) {
    // With the book closed the answer is that no book is open, although the call still names one.
    // That is a different text from the one for a switched book.
    auto closed = call(cmd);
    EXPECT_FALSE(closed.ok) << cmd;
    EXPECT_EQ(closed.value, AppError::no_book_open().text()) << cmd;
  }
}

}  // namespace
}  // namespace quillstead::commands
