// The conversion through the bridge as the conversion dialog drives it, with
// the real client against the fake model server: a novel of three chapters,
// a screenplay draft made current, estimate, architect, estimate, start.
// Then the settle step on its own, on a run as the start leaves it in the
// slot: what a finished, a cancelled and a failed run leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "convert/run_control.h"
#include "convert/run_state.h"
#include "convert/script_chapter.h"
#include "convert/undo_restore.h"
#include "convert/write_back.h"
#include "llm/providers.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/conversion_books.h"
#include "support/conversion_replies.h"
#include "support/rows.h"
#include "support/script_commands.h"
#include "work/book_state.h"
#include "work/connection.h"

namespace quillstead::convert {
namespace script_run_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Answered when the ticket does not fit the start: an unknown ticket number, a target other than
// the one priced, or a source edited after pricing.
constexpr std::string_view kChanged = "原文、设置或费用预估已变化，请重新预估后再生成";
// Answered when the permit handed to the start was never issued or has already been spent.
constexpr std::string_view kRecheck = "请重新验证 API Key 后再生成";

// Chapter texts in chapter order, three paragraphs each, so an architecture with one scene per
// paragraph has three paragraphs to divide in every chapter.
const char* const kTexts[] = {"林照上山。\n陆衡收徒。\n山门闭。", "夜里练剑。\n剑光如雪。\n鸡鸣。",
                              "师父失踪。\n林照下山。\n风起。"};

using testing::episode_reply;

// Each test goes through the same order: queue the model's replies, build a target, take a ticket
// for exactly that target, take a permit, then start. The run goes on after start() returns, so a
// test calls wait_idle() or wait_for() before it looks at what the run left.
class ScriptRun : public testing::ScriptCommandsTest {
 protected:
  void SetUp() override {
    ScriptCommandsTest::SetUp();
    // A fatal assertion in the base SetUp returns only from the base function, so this check keeps
    // the rest from running on a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}).ok);
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "script:progress"}}).ok);
    // This UPDATE hits every chapter of draft 1, so it has to run before the inserts below; after
    // them it would give all three chapters the first text.
    side(std::string("UPDATE chapters SET content = '") + kTexts[0] +
         "', word_count = 13 WHERE draft_id = 1");
    // The new chapters borrow the volume of 第一章: i = 1 gives 第二章 with sort 2 and kTexts[1], i = 2
    // gives 第三章 with sort 3 and kTexts[2].
    for (int i = 1; i < 3; ++i)
      side(std::string("INSERT INTO chapters (volume_id, title, sort, content, word_count, "
                       "draft_id) SELECT volume_id, '第") +
           (i == 1 ? "二" : "三") + "章', " + std::to_string(i + 1) + ", '" + kTexts[i] +
           "', 12, 1 FROM chapters WHERE title = '第一章'");
    // Kept in chapter order, because input() takes the last id as the end of the range and the
    // architect's reply is built from the whole list.
    for (auto title : {"第一章", "第二章", "第三章"}) ids.push_back(chapter_id(title));
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    // Once the screenplay draft is current, the slot's draft_file is its file, which draft_file()
    // and the queries on it depend on.
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
  }
  // The run has to end before the base class tears down the app and server it uses. wait_idle()
  // reports a stuck run without a fatal failure, so the base teardown still happens.
  void TearDown() override {
    wait_idle();
    ScriptCommandsTest::TearDown();
  }

  // Runs through the last chapter with one episode per chapter, hence the three episodes, and the
  // three episode replies, in the tests below.
  json input() {
    return {{"draftId", draft},  {"throughChapterId", ids.back()}, {"grouping", "perChapter"},
            {"syncLore", false}, {"fidelity", "balanced"},         {"reviewOutline", false}};
  }
  // Queues one chat reply on the fake server. Replies are handed out in the order queued, so the
  // n-th reply after the architect's belongs to the n-th episode. A delay keeps the run inside
  // that episode for as long.
  void reply(const json& content, int delay_ms = 0) {
    // Each reply used 300 input and 80 output tokens: ¥0.00124 at DeepSeek's prices.
    json r = {
        {"route", "chat"},
        {"chat",
         {{"content", content.dump()}, {"usage", {{"hit", 0}, {"miss", 300}, {"output", 80}}}}}};
    if (delay_ms) r["delayMs"] = delay_ms;
    ASSERT_TRUE(server->script(r));
  }
  // The architecture of one episode per chapter, as the architect answers it:
  // one scene over the chapter's three paragraphs, or one scene a paragraph.
  json proposal(int scenes = 1) {
    reply(testing::architecture_reply(ids, scenes));
    // The architect gets a ticket of its own, priced on the input without a proposal. That ticket
    // does not serve the later start, whose target includes the proposal.
    const auto ticket = ticket_for(target(input()));
    auto a = call("script_architect",
                  {{"input", input()}, {"ticket", ticket}, {"permit", checked_permit()}}, draft);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The target a start accepts: the same input with the architect's proposal put in. It uses up
  // one model reply, so episode replies are queued after this call.
  json confirmed(int scenes = 1) {
    json in = input();
    in["proposal"] = proposal(scenes);
    return target(in);
  }
  // The safety copies a start has left in the test's folders.
  std::size_t backups() {
    // Walks the whole test root and adds 1 for each file name containing 转换前, so copies count
    // wherever below the root they lie.
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(app.root()))
      n += e.path().filename().string().find("转换前") != std::string::npos;
    return n;
  }
  // Hands back the raw answer without checking it, so that tests can compare refusal texts as well
  // as successes.
  testing::Answer start(const json& tgt, json ticket, json permit_id) {
    return call("script_start", {{"target", tgt}, {"ticket", ticket}, {"permit", permit_id}},
                draft);
  }
  // Polls every 5 ms on the steady clock, which a change of the system time does not disturb.
  // Returns false once the limit has passed, so callers must check the result.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Runs the callback under the book's lock, because the run changes the same slot from elsewhere.
  // The result should be a copy: a pointer into the book is no longer protected once the lock is
  // released. A book must be open, since the value is dereferenced unchecked.
  template <class Read>
  auto on_slot(Read&& read) {
    std::lock_guard lock(state().book_slot.mutex);
    return read(*state().book_slot.value);
  }
  bool running() {
    return on_slot([](work::OpenBook& b) { return run_active(b); });
  }
  void wait_idle() {
    // The text after << is evaluated only when the check fails, so the extra lock and the state of
    // the stuck run cost nothing on the normal path.
    EXPECT_TRUE(wait_for([&] { return !running(); })) << on_slot([](work::OpenBook& b) {
      const ActiveRun* run = active_run(b);
      return run ? run->progress.phase + " " + std::to_string(run->current_episode) : "";
    }) << " requests " << server->requests().size() << " pending "
                                                      << server->pending();
  }
  // Empty in two cases: the book has no script run slot, or the slot holds no message.
  std::optional<RunOutcome> outcome() {
    return on_slot([](work::OpenBook& b) -> std::optional<RunOutcome> {
      return b.script_run ? b.script_run->outcome : std::nullopt;
    });
  }
  fs::path draft_file() {
    return on_slot([](work::OpenBook& b) { return b.draft_file; });
  }
  // Reads the file through a fresh read-only connection, so it sees only what the run has
  // committed. Chapters dropped from live_chapters are left out, and the order is that of the
  // draft. A failed read is reported as a test failure, so an empty list from an error cannot pass
  // for a draft without episodes.
  std::vector<std::int64_t> episodes() {
    auto c = work::open_work_readonly(draft_file());
    std::vector<std::int64_t> out;
    if (!c) {
      ADD_FAILURE() << c.error().debug();
      return out;
    }
    auto listed = db::for_each_row(
        *c,
        "SELECT c.id FROM live_chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
        "WHERE c.draft_id = ?1 ORDER BY c.sort, c.id",
        [&](const db::Statement& row) { out.push_back(row.int64(0)); }, draft);
    EXPECT_TRUE(listed) << listed.error().debug();
    return out;
  }
  std::size_t progress_events() {
    std::size_t n = 0;
    for (const auto& e : app.events()) n += e.event == "script:progress";
    return n;
  }
};

TEST_F(ScriptRun, ThreeChaptersBecomeEpisodesWithScenesCastAndAnchors) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  // Queued before the start, as the run begins asking the model at once; one reply for each
  // episode.
  for (int i = 0; i < 3; ++i) reply(episode_reply());
  auto a = start(tgt, ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["draftId"], draft);
  wait_idle();
  // The message is dereferenced only when the check fails, which is exactly when there is one.
  EXPECT_EQ(outcome(), std::nullopt) << outcome()->message;
  EXPECT_GE(progress_events(), 4u);  // the start, each written episode, the settle

  auto c = work::open_work_readonly(draft_file());
  ASSERT_TRUE(c);
  const auto made = episodes();
  ASSERT_EQ(made.size(), 3u);
  // The start answers with the id of the first episode, so the caller has a chapter to show before
  // any scene is written.
  EXPECT_EQ(a.value["id"], made[0]);
  for (auto id : made) {
    auto episode = script::load_script_episode(*c, id);
    ASSERT_TRUE(episode) << episode.error().debug();
    EXPECT_EQ(episode->status, "ready");
    // confirmed() asks for one scene per chapter by default.
    ASSERT_EQ(episode->scenes.size(), 1u);
    const auto& scene = episode->scenes[0];
    EXPECT_FALSE(scene.cast.empty());
    EXPECT_TRUE(scene.source.has_value());
    EXPECT_TRUE(scene.source_prose_hash.has_value());
    EXPECT_FALSE(scene.blocks.empty());
  }
  auto copied = db::query_text(*c, "SELECT value FROM meta WHERE key = 'dirad_copy'");
  // The query gives a result around an optional: this line checks that the read worked, the next
  // that the row exists.
  ASSERT_TRUE(copied);
  EXPECT_TRUE(copied->has_value());
}

// The start notes the copy it took as this draft's, keyed as pruning lists
// the backup folder, so that a pruning of another draft need not open it.
TEST_F(ScriptRun, TheStartNotesItsCopyAsTheDrafts) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  for (int i = 0; i < 3; ++i) reply(episode_reply());
  ASSERT_TRUE(start(tgt, ticket, checked_permit()).ok);
  wait_idle();
  auto c = work::open_work_readonly(draft_file());
  ASSERT_TRUE(c);
  auto record = script::load_conversion_undo(*c);
  ASSERT_TRUE(record && *record);
  auto work_id = work::read_meta(*c, "work_id");
  auto draft_id = work::read_meta(*c, "draft_id");
  ASSERT_TRUE(work_id && *work_id && draft_id && *draft_id);
  const fs::path copy((*record)->path);
  // Only the folder is made canonical and the file name is appended as it is. The key must be
  // built the same way as the map's, or the lookup misses when a link lies on the path to the
  // folder.
  const auto key = fs::canonical(copy.parent_path()) / copy.filename();
  const auto noted = on_slot([&](work::OpenBook& b) {
    const auto& copies = script_run_slot(b).backup_copies.copies;
    auto it = copies.find(key);
    return it == copies.end() ? std::optional<CopyIdentities::Seen>() : it->second;
  });
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->work_id, *work_id);
  EXPECT_EQ(noted->draft_id, *draft_id);
  // Size and write time must match the file on disk, so the note has to be taken after the copy is
  // completely written; an earlier reading would differ here.
  EXPECT_EQ(noted->size, fs::file_size(copy));
  EXPECT_EQ(noted->written, fs::last_write_time(copy));
}

TEST_F(ScriptRun, CancelKeepsTheWrittenEpisodesAndClearsTheSlot) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  reply(episode_reply());
  // The three seconds hold the run in the second episode while the checks below are made.
  reply(episode_reply(), 3000);
  reply(episode_reply());
  auto a = start(tgt, ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  // All three episode chapters exist as soon as the start has answered; the run only fills them
  // in.
  const auto made = episodes();
  ASSERT_EQ(made.size(), 3u);
  // When the second episode is current the first one is finished, which fixes the count of 1 / 3
  // in the message below.
  ASSERT_TRUE(wait_for([&] {
    return on_slot([&](work::OpenBook& b) {
      const ActiveRun* run = active_run(b);
      return run && run->current_episode == made[1];
    });
  }));

  // While the second episode is written nothing else may write it.
  auto saved = call("save_chapter",
                    {{"chapterId", made[1]}, {"content", "改"}, {"expectedHash", ""}}, draft);
  EXPECT_EQ(saved.value, kEpisodeBusyText);
  EXPECT_EQ(start(tgt, ticket, checked_permit()).value, kRunBusyText);

  // Another run's id stops nothing.
  auto other = call("script_cancel", {{"runId", static_cast<std::int64_t>(ticket) + 1}}, draft);
  ASSERT_TRUE(other.ok) << other.value.dump();
  EXPECT_TRUE(other.value.is_null());
  EXPECT_TRUE(running());

  auto cancelled = call("script_cancel", {{"runId", static_cast<std::int64_t>(ticket)}}, draft);
  ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
  EXPECT_TRUE(cancelled.value.is_null());
  // Checked without waiting: the cancel returns only after the slot is released and the outcome is
  // set.
  EXPECT_FALSE(running());
  ASSERT_TRUE(outcome().has_value());
  // The first episode's reply is booked; the cancelled one never came.
  EXPECT_EQ(outcome()->message,
            "已取消生成。已完成 1 / 3 集。已写入的场次可继续编辑。本次已记费用 ¥0.0012。");
  // The second and third episodes had no lines yet, so the cancel takes them out of the live
  // chapters.
  EXPECT_EQ(episodes(), (std::vector<std::int64_t>{made[0]}));

  auto c = work::open_work_readonly(draft_file());
  // Counts the adaptation rows without the live filter, so a dropped chapter may not leave a
  // 'generating' row behind either.
  auto generating =
      db::query_int64(*c, "SELECT count(*) FROM script_adaptations WHERE status = 'generating'");
  ASSERT_TRUE(generating);
  EXPECT_EQ(**generating, 0);
}

TEST_F(ScriptRun, RefusalsBeforeThePermitWriteNothing) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  // Both files are read after the architect has run, so the comparison covers only what the
  // refused starts do.
  const auto before = bytes();
  const auto draft_before = testing::file_bytes(draft_file());

  json other_input = tgt;
  // The ticket was priced for 'balanced'; changing this one field makes it another target.
  other_input["input"]["fidelity"] = "faithful";
  json bogus = {{"kind", "film"}};
  struct Case {
    const char* name;
    json target;
    json ticket;
    std::string_view text;
  };
  const Case cases[] = {
      {"unknown ticket", tgt, ticket + 7, kChanged},
      {"another target", other_input, ticket, kChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start(c.target, c.ticket, checked_permit()).value, c.text);
  }
  // An unknown kind is refused while the target is read, with a text that names the argument, not
  // with one of the two constants.
  auto kind = start(bogus, ticket, checked_permit());
  EXPECT_FALSE(kind.ok);
  EXPECT_NE(kind.value.get<std::string>().find("target"), std::string::npos);
  EXPECT_EQ(start(tgt, ticket, 999).value, kRecheck);

  // Taken while AI is still on, so that the refusal below comes from the setting and not from the
  // permit.
  const auto kept = checked_permit();
  const auto prefs = app.shell().folders().config / "prefs.json";
  fs::create_directories(prefs.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // start reads it.
  std::ofstream(prefs) << json{{"aiEnabled", false}}.dump();
  EXPECT_EQ(start(tgt, ticket, kept).value, "请在设置里开启 AI 后再转换");
  fs::remove(prefs);

  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole files.
  EXPECT_TRUE(bytes() == before);
  EXPECT_TRUE(testing::file_bytes(draft_file()) == draft_before);
  EXPECT_EQ(backups(), 0u);

  // An edited source no longer matches what was priced.
  const json plain = target(input());
  const auto priced = ticket_for(plain);
  // One character added after pricing is enough to make the ticket stale. The baseline is read
  // again after this edit, since the novel's file has changed by the test's own hand.
  side("UPDATE chapters SET content = content || '补' WHERE title = '第二章'");
  const auto edited = bytes();
  EXPECT_EQ(start(plain, priced, checked_permit()).value, kChanged);
  EXPECT_TRUE(bytes() == edited);
  EXPECT_EQ(backups(), 0u);
  EXPECT_FALSE(running());
}

// A start that cannot write its episodes leaves the draft's settings as
// they were: the grouping and the review choice go in with the episodes.
TEST_F(ScriptRun, AStartThatCannotWriteItsEpisodesLeavesTheSettings) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  // Joins the three settings into one string. group_concat over no rows is NULL, so coalesce turns
  // 'none set' into an empty string. A failed read gives \"?\", which cannot be taken for that.
  const auto settings = [&] {
    auto c = work::open_work_readonly(draft_file());
    EXPECT_TRUE(c);
    auto v = db::query_text(*c,
                            "SELECT coalesce(group_concat(key || '=' || value, ';'), '') FROM "
                            "settings WHERE key IN ('script_grouping', "
                            "'script_review_architecture', 'script_conversion_fidelity')");
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : std::string("?");
  };
  {
    // The trigger makes every insert into script_sources fail, so the start breaks off while
    // writing its episodes. The connection is closed with the block, before the start needs the
    // file.
    auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("CREATE TRIGGER no_sources BEFORE INSERT ON script_sources "
                "BEGIN SELECT RAISE(ABORT, 'no sources'); END"));
  }
  const auto before = settings();
  // With no setting stored beforehand, any of the three found after the failed start would have
  // been written by it.
  EXPECT_EQ(before, "");
  auto a = start(tgt, ticket, checked_permit());
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(running());
  EXPECT_EQ(settings(), before);
  EXPECT_TRUE(episodes().empty());
}

// Ticket and permit are both good here, so the missing proposal alone causes the first refusal.
// The second try with the same permit gets the permit's refusal, which shows that the first one
// spent it.
TEST_F(ScriptRun, AConversionWithoutArchitectureSpendsThePermit) {
  const json tgt = target(input());
  const auto ticket = ticket_for(tgt);
  const auto used = checked_permit();
  EXPECT_EQ(start(tgt, ticket, used).value, "请先生成剧集架构");
  EXPECT_EQ(start(tgt, ticket, used).value, kRecheck);
  EXPECT_FALSE(running());
}

TEST_F(ScriptRun, AMissingNovelFileRefusesTheStartAndSpendsNothing) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  const auto permit_id = checked_permit();
  const auto draft_before = testing::file_bytes(draft_file());
  fs::path away = book;
  away += ".away";
  // Moved away only after the ticket and permit were taken, so both are valid and the file is all
  // that is missing.
  fs::rename(book, away);
  EXPECT_EQ(start(tgt, ticket, permit_id).value, "找不到小说稿文件");
  fs::rename(away, book);

  EXPECT_FALSE(running());
  EXPECT_TRUE(testing::file_bytes(draft_file()) == draft_before);
  EXPECT_TRUE(episodes().empty());
  EXPECT_EQ(backups(), 0u);
  EXPECT_EQ(server->pending(), 0u);

  // The same ticket and permit still start the conversion once the file is back.
  for (int i = 0; i < 3; ++i) reply(episode_reply());
  auto a = start(tgt, ticket, permit_id);
  ASSERT_TRUE(a.ok) << a.value.dump();
  wait_idle();
  EXPECT_EQ(episodes().size(), 3u);
}

// The undo record's signature, kept across the episodes from the plan rows
// the run marked, is the whole read's after the run; a setting row another
// connection changed mid-run is seen, and the signature is dropped.
TEST_F(ScriptRun, TheUndoSignatureIsTheWholeReadOfTheSettingsTheRunLeft) {
  // Gives the signature stored in the undo record next to one computed afresh from the whole
  // setting tables, so a test can compare them. It also checks that all three plan rows are marked
  // written, the change the kept signature has to account for.
  const auto record = [&] {
    auto c = work::open_work_readonly(draft_file());
    EXPECT_TRUE(c);
    auto written =
        db::query_int64(*c, "SELECT count(*) FROM script_plan_episodes WHERE status = 'written'");
    EXPECT_TRUE(written && *written);
    EXPECT_EQ(written->value_or(0), 3);
    auto undo = script::load_conversion_undo(*c);
    EXPECT_TRUE(undo && *undo);
    auto whole = script::setting_tables_signature(*c, false);
    EXPECT_TRUE(whole);
    return std::pair{undo && *undo ? (*undo)->signature : std::nullopt, whole.value_or("")};
  };
  {
    const json tgt = confirmed();
    const auto ticket = ticket_for(tgt);
    for (int i = 0; i < 3; ++i) reply(episode_reply());
    ASSERT_TRUE(start(tgt, ticket, checked_permit()).ok);
    wait_idle();
    const auto [signature, whole] = record();
    ASSERT_TRUE(signature);
    EXPECT_EQ(*signature, whole);
  }

  // Again, with a card added through another connection while the second
  // episode's reply waits for the test's own request, on a draft of its own.
  auto made_draft =
      call("draft_create", {{"title", "剧二"}, {"blank", true}, {"copyDirad", false}}, draft);
  ASSERT_TRUE(made_draft.ok) << made_draft.value.dump();
  // The call still names the first screenplay draft, which is current until it succeeds; the
  // member changes only on the next line. Later calls and episodes() then refer to the new draft.
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made_draft.value}}, draft).ok);
  draft = made_draft.value.get<std::int64_t>();
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  reply(episode_reply());
  // Held until two requests are open at once. The run's own request is the first, so the episode
  // stays unfinished until the test sends the second, with no reliance on timing.
  ASSERT_TRUE(server->script(
      {{"route", "chat"}, {"awaitOpen", 2}, {"chat", {{"content", episode_reply().dump()}}}}));
  // Goes to the test's own request, which arrives between those for the second and third episodes;
  // the queue order has to match.
  reply(json{{"ok", true}});
  reply(episode_reply());
  auto a = start(tgt, ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto made = episodes();
  ASSERT_EQ(made.size(), 3u);
  ASSERT_TRUE(wait_for([&] {
    return on_slot([&](work::OpenBook& b) {
      const ActiveRun* run = active_run(b);
      return run && run->current_episode == made[1];
    });
  }));
  {
    // A separate connection, so the run does not make this change itself and has to notice it from
    // the file.
    auto other = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("INSERT INTO entities (type, name) VALUES ('person', '路人')"));
  }
  ai::llm::AiAccess access{"sk-live-7f3a9c", "deepseek-chat", ai::llm::Service::DeepSeek,
                           ai::llm::KeySource::Saved};
  auto client = ai::llm::build_provider(access);
  ASSERT_TRUE(client);
  ai::llm::ChatRequest request;
  request.system = "s";
  request.user = "u";
  // The second open request, which releases the held reply. Only its success matters, its content
  // is not looked at.
  EXPECT_TRUE((*client)->chat(request, {}));
  wait_idle();
  EXPECT_EQ(outcome(), std::nullopt) << outcome()->message;
  const auto [signature, whole] = record();
  // The record is still there, as record() checks, but without a signature: one kept from the plan
  // rows alone would not cover the added card.
  EXPECT_FALSE(signature) << *signature << " " << whole;
}

// Every row of the draft's setting tables, each table's rows in order; of
// the cards, those not in the trash.
std::vector<std::string> setting_rows(const fs::path& file) {
  std::vector<std::string> out;
  for (const auto& table : script::setting_tables()) {
    // An undo moves the cards the run copied in to the trash and does not delete their rows, so
    // counting those rows would make the drafts differ.
    const std::string live = table == "entities" ? " WHERE deleted_at IS NULL" : "";
    auto rows = testing::rows_of(file, "SELECT * FROM " + table + live, {.quote_text = true});
    // The SELECT has no ORDER BY, so SQLite promises no order; sorting makes two readings
    // comparable.
    std::ranges::sort(rows);
    for (auto& row : rows) out.push_back(table + ": " + row);
  }
  return out;
}

TEST_F(ScriptRun, AnUndoAfterTheRunGivesBackTheDraftAsItWasBeforeTheRun) {
  // A card of the draft's own, and one of the novel's that the run copies in.
  {
    auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("INSERT INTO entities (type, name, notes) VALUES ('person', "
                "'陆衡', '剑客')"));
  }
  side("INSERT INTO entities (type, name) VALUES ('place', '山门')");
  // Read after the draft's own card is in and before the architect is asked, so the undo is
  // measured against the state before the whole conversion.
  const auto before = setting_rows(draft_file());
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  for (int i = 0; i < 3; ++i) reply(episode_reply());
  ASSERT_TRUE(start(tgt, ticket, checked_permit()).ok);
  wait_idle();
  ASSERT_EQ(outcome(), std::nullopt) << outcome()->message;
  ASSERT_EQ(episodes().size(), 3u);
  // Without a change made by the run, the equality after the undo would prove nothing.
  ASSERT_NE(setting_rows(draft_file()), before);
  EXPECT_EQ(backups(), 1u);

  auto undone = call("script_conversion_undo", json::object(), draft);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(setting_rows(draft_file()), before);
  // Only the card copied from the novel is in the trash; 陆衡, the draft's own, is not.
  EXPECT_EQ(
      testing::rows_of(draft_file(), "SELECT name FROM entities WHERE deleted_at IS NOT NULL"),
      std::vector<std::string>{"山门"});
  EXPECT_TRUE(episodes().empty());
  // The copy stays as the way back.
  EXPECT_EQ(backups(), 1u);
}

// Calls the settle step directly on a slot built by hand, without the app or the fake server. The
// tests set episodes, counts and connection themselves and then read the draft to see what was
// kept.
class SettleRun : public testing::ConversionBooks {
 protected:
  // A new episode chapter as the start makes it: 'generating', no lines yet.
  std::int64_t new_episode() {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", "林舟走进客栈。"), draft,
                                     draft_id);
    EXPECT_TRUE(id) << (id ? "" : id.error().debug());
    return id.value_or(0);
  }
  // The episode's body as the run commits it: one scene with one block.
  void write_scene(std::int64_t id) {
    script::Scene scene;
    scene.id = "scene-1";
    scene.heading = "客栈";
    scene.slug = script::HeadingSlug{"夜", "内"};
    scene.blocks = {{script::BlockType::Action, "林舟推门", std::nullopt, std::nullopt}};
    // Text and lines are rendered from the same scene, so the stored chapter and its script lines
    // agree.
    const auto rendered = script::script_lines_text({scene});
    auto written = write_episode_chapter(draft, id, rendered.text, rendered.lines);
    ASSERT_TRUE(written) << written.error().debug();
  }
  std::string status(std::int64_t id) {
    return testing::text_of(
        draft, "SELECT status FROM script_adaptations WHERE chapter_id=" + std::to_string(id));
  }
  // A dropped episode leaves live_chapters, so the count is 1 for a kept chapter and 0 for a
  // dropped one.
  bool live(std::int64_t id) {
    return testing::int_of(
               draft, "SELECT count(*) FROM live_chapters WHERE id=" + std::to_string(id)) == 1;
  }
  // The episodes listed in the stored undo record. A draft without a record gives an empty list
  // too, so an empty result does not tell whether a record exists.
  std::vector<std::int64_t> noted() {
    auto record = script::load_conversion_undo(draft);
    EXPECT_TRUE(record) << (record ? "" : record.error().debug());
    std::vector<std::int64_t> out;
    if (record && *record)
      for (const auto& e : (*record)->episodes) out.push_back(e.id);
    return out;
  }
  static script::ConversionUndo undo_record() {
    script::ConversionUndo undo;
    undo.path = "/备份.dirad";
    return undo;
  }
  // A batch run over `episodes`, `done` of them finished, working on the last.
  work::ScriptRun batch(const std::vector<std::int64_t>& episodes, std::uint64_t done) {
    auto slot = running(std::make_shared<RunShared>(), undo_record());
    slot.run->episodes = episodes;
    slot.run->batch = {7, done, episodes.size(), 0};
    // Needs at least one episode, as back() on an empty vector is undefined.
    slot.run->current_episode = episodes.back();
    return slot;
  }
};

TEST_F(SettleRun, AFinishedRunLeavesItsEpisodesAndNoMessage) {
  const std::vector<std::int64_t> made{new_episode(), new_episode(), new_episode()};
  for (auto id : made) {
    write_scene(id);
    testing::exec_ok(draft, "UPDATE script_adaptations SET status='ready' WHERE chapter_id=" +
                                std::to_string(id));
  }
  auto slot = batch(made, 3);
  // A message left over from an earlier run, so that the check below shows the settle clearing it
  // and not merely adding none.
  slot.outcome = RunOutcome{true, made[0], "上一次的消息", draft_id};

  auto settled = settle_script_run(slot, std::nullopt, false);
  ASSERT_TRUE(settled) << settled.error().debug();
  // The settle answers with the episode the run was on, here the last of the three.
  EXPECT_EQ(*settled, made[2]);
  EXPECT_FALSE(slot.run.has_value());
  EXPECT_EQ(slot.outcome, std::nullopt);
  for (auto id : made) {
    EXPECT_TRUE(live(id));
    EXPECT_EQ(status(id), "ready");
  }
  EXPECT_TRUE(noted().empty());  // nothing was left to note
}

TEST_F(SettleRun, ACancelledBatchDropsItsEmptyTailAndMarksTheGapsBefore) {
  // Written, never written, written, never written: the run stopped in the last.
  const std::vector<std::int64_t> made{new_episode(), new_episode(), new_episode(), new_episode()};
  write_scene(made[0]);
  write_scene(made[2]);
  auto slot = batch(made, 2);
  // The sender goes into the run's shared state and the test keeps the receiver, where it can see
  // the cancel signal arrive.
  auto [cancel_tx, cancel_rx] = runtime::watch_channel(false);
  auto shared = std::make_shared<RunShared>();
  shared->draft_id = draft_id;
  shared->cancel = std::move(cancel_tx);
  slot.run->shared = shared;

  auto stopped = stop_script_run(slot);
  ASSERT_TRUE(stopped) << stopped.error().debug();
  ASSERT_TRUE(stopped->has_value());
  EXPECT_EQ((*stopped)->draft_id, draft_id);
  EXPECT_EQ((*stopped)->episode_id, made[3]);
  EXPECT_TRUE(cancel_rx.borrow());
  EXPECT_FALSE(slot.run.has_value());

  EXPECT_FALSE(live(made[3]));  // the empty tail goes
  EXPECT_TRUE(live(made[2]));
  EXPECT_TRUE(live(made[1]));  // a gap before a written episode stays, marked
  EXPECT_EQ(status(made[1]), "failed");
  // Only the failed gap is noted; the two written episodes and the dropped tail are not.
  EXPECT_EQ(noted(), (std::vector<std::int64_t>{made[1]}));
  ASSERT_TRUE(slot.outcome.has_value());
  EXPECT_EQ(*slot.outcome,
            (RunOutcome{true, made[3],
                        "已取消生成。已完成 2 / 4 集。已写入的场次可继续编辑。本次没有记入费用。",
                        draft_id}));

  // Stopping again finds nothing to stop.
  auto again = stop_script_run(slot);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

TEST_F(SettleRun, AFailedEpisodeRunSettlesItsEpisodeAndKeepsTheMessage) {
  // Whether lines were written decides the status: none gives 'failed', some give 'partial'.
  // Either way the chapter stays live, unlike the empty tail of a cancelled batch.
  const struct {
    const char* name;
    bool written;
    const char* status;
  } cases[] = {{"nothing written", false, "failed"}, {"lines written", true, "partial"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t episode = new_episode();
    if (c.written) write_scene(episode);
    auto slot = running(std::make_shared<RunShared>(), undo_record());
    slot.run->current_episode = episode;
    slot.run->batch = {7, 0, 1, 2};

    auto settled = settle_script_run(slot, std::string("模型没有回应，请稍后再试。"), false);
    ASSERT_TRUE(settled) << settled.error().debug();
    EXPECT_EQ(*settled, episode);
    EXPECT_FALSE(slot.run.has_value());
    EXPECT_EQ(status(episode), c.status);
    EXPECT_TRUE(live(episode));
    // In the second case the first case's episode is no longer listed, because each run stores its
    // own undo record in place of the last.
    EXPECT_EQ(noted(), (std::vector<std::int64_t>{episode}));
    // One item: no batch count, and not stopped: no editing hint.
    EXPECT_EQ(slot.outcome, (RunOutcome{true, episode,
                                        "模型没有回应，请稍后再试。本次没有记入费用。", draft_id}));
  }
}

TEST_F(SettleRun, TheMessageSaysWhatTheRunsCallsBooked) {
  const std::int64_t episode = new_episode();
  auto shared = std::make_shared<RunShared>();
  shared->draft_id = draft_id;
  // Billionths of a yuan per token for cached input, other input and output. One reply costs 300 ×
  // 2,000 + 80 × 8,000 = 1,240,000, or ¥0.00124.
  shared->prices = {1'000, 2'000, 8'000};
  // Two paid replies of 300 input and 80 output tokens, as the metered client reports them.
  const auto sink = shared->usage.sink();
  sink({0, 300, 80});
  sink({0, 300, 80});
  auto slot = running(shared, undo_record());
  slot.run->current_episode = episode;
  slot.run->batch = {7, 0, 1, 2};

  // A failure text without its full stop gets one before the booking.
  auto settled = settle_script_run(slot, std::string("第二集生成失败：回答格式损坏"), false);
  ASSERT_TRUE(settled) << settled.error().debug();
  ASSERT_TRUE(slot.outcome.has_value());
  // The two replies add up to ¥0.00248, shown as ¥0.0025. Rounding happens once, on the sum:
  // rounding each reply first would give ¥0.0024.
  EXPECT_EQ(slot.outcome->message, "第二集生成失败：回答格式损坏。本次已记费用 ¥0.0025。");
}

// One unit of the fourth decimal is 100,000 billionths, and halves round up: 50,000 shows as
// ¥0.0001, while 49,999 would round to zero and gets the 'less than' text. Trailing zeros go, but
// two decimals stay, as in ¥1.50.
TEST(BookedText, SaysTheSumToFourDecimals) {
  const struct {
    std::uint64_t cost;  // billionths of a yuan
    const char* text;
  } cases[] = {
      {0, "本次没有记入费用。"},
      {49'999, "本次已记费用不到 ¥0.0001。"},
      {50'000, "本次已记费用 ¥0.0001。"},
      {2'480'000, "本次已记费用 ¥0.0025。"},
      {1'500'000'000, "本次已记费用 ¥1.50。"},
      {12'345'678'901, "本次已记费用 ¥12.3457。"},
      {120'000'000, "本次已记费用 ¥0.12。"},
  };
  for (const auto& c : cases) EXPECT_EQ(booked_text(c.cost), c.text) << c.cost;
}

TEST_F(SettleRun, ASettleThatCannotWriteSaysSoInTheMessage) {
  const std::int64_t episode = new_episode();
  auto slot = running(std::make_shared<RunShared>(), undo_record());
  slot.run->current_episode = episode;
  slot.run->batch = {7, 0, 1, 2};
  // Only the run's connection is replaced by a read-only one, so the settle's writes fail while
  // the fixture's own connection can still read the result.
  auto read_only = db::Connection::open(draft_path, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(read_only);
  slot.run->connection = std::move(*read_only);

  // The failed write is not returned as an error: the settle succeeds, releases the run and puts
  // the trouble into the message, after the run's own text.
  auto settled = settle_script_run(slot, std::string("生成失败。"), false);
  ASSERT_TRUE(settled) << settled.error().debug();
  EXPECT_EQ(*settled, episode);
  EXPECT_FALSE(slot.run.has_value());
  EXPECT_EQ(status(episode), "generating");  // rolled back, left for the repair on open
  ASSERT_TRUE(slot.outcome.has_value());
  EXPECT_TRUE(slot.outcome->message.starts_with("生成失败。保存转换结果时出错。"))
      << slot.outcome->message;
  // More text has to follow the fixed part; its wording is left open here.
  EXPECT_GT(slot.outcome->message.size(), std::string("生成失败。保存转换结果时出错。").size());
}

TEST_F(SettleRun, WithoutARunOrItsConnectionTheBookHasChanged) {
  work::ScriptRun empty;
  auto none = settle_script_run(empty, std::nullopt, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), AppError::book_changed().text());

  auto slot = running(std::make_shared<RunShared>(), std::nullopt);
  // A run without its connection has no draft to write to, so this settle fails with the same
  // error as a slot with no run, and the message passed in is not kept.
  slot.run->connection.reset();
  auto cut = settle_script_run(slot, std::string("已取消生成。"), true);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), AppError::book_changed().text());
  EXPECT_FALSE(slot.run.has_value());  // the run is released all the same
  EXPECT_EQ(slot.outcome, std::nullopt);
}

}  // namespace
}  // namespace script_run_test
}  // namespace quillstead::convert
