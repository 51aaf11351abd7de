// The structure phase on a real open book: tasks as run preparation makes
// them, a scripted model that answers by request kind, and the stored stages,
// job records, progress and counts that come out.
#include "ai_run/structure_phase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "llm/error_text.h"
#include "llm/scripted_provider.h"
#include "session/app_state.h"
#include "structure/stages.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::ai::run::structure_phase_test {
namespace {

using llm::ChatRequest;
using llm::LlmError;
using structure::ChapterStage;

// The three requests the phase can send, and the key by which the fixture picks an answer and
// asked() sorts the log.
enum class Kind { Summary, Primary, Mood };

// Tells requests apart by a phrase in the system prompt. Mood is the fallback, not a match: if the
// wording of either marked prompt changes, its requests are counted and answered as Mood, so the
// phrases here must follow the prompts.
Kind kind_of(const ChatRequest& request) {
  if (request.system.find("把这批章节材料概括") != std::string::npos) return Kind::Summary;
  if (request.system.find("只划分章内主结构") != std::string::npos) return Kind::Primary;
  return Kind::Mood;
}

// The chapter a request is about, by the title it quotes.
std::string title_of(const ChatRequest& request) {
  // With no quote in the text, `from + 1` wraps round to 0, which is a valid start for the second
  // search, and the ternary then returns an empty title.
  const auto from = request.user.find('"');
  const auto to = request.user.find('"', from + 1);
  return from == std::string::npos ? "" : request.user.substr(from + 1, to - from - 1);
}

// Every piece the request shows as a target rated the same.
std::string moods_for(const ChatRequest& request) {
  // Each [片N] marker becomes one entry with N written twice, so a request showing [片0] and [片1]
  // gets {"moods":[[0,0,"tension",2],[1,1,"tension",2]]}. Reading the markers from the request
  // keeps the reply in step with however the phase cut the text.
  static const std::regex piece(R"(\[片(\d+)\])");
  std::string out = R"({"moods":[)";
  bool first = true;
  for (std::sregex_iterator it(request.user.begin(), request.user.end(), piece), end; it != end;
       ++it) {
    if (!first) out += ',';
    first = false;
    out += "[" + (*it)[1].str() + "," + (*it)[1].str() + R"(,"tension",2])";
  }
  return out + "]}";
}

std::string stages_reply(const std::vector<std::pair<std::string, int>>& stages) {
  std::string out = R"({"stages":[)";
  for (std::size_t k = 0; k < stages.size(); ++k) {
    if (k) out += ',';
    out += R"({"title":")" + stages[k].first + R"(","startParagraph":)" +
           std::to_string(stages[k].second) + "}";
  }
  return out + "]}";
}

// `count` stages starting at paragraphs 0, 1, 2, …
std::string stages_from_zero(int count) {
  std::vector<std::pair<std::string, int>> stages;
  for (int k = 0; k < count; ++k) stages.emplace_back("阶段" + std::to_string(k), k);
  return stages_reply(stages);
}

// Builds text whose offsets can be worked out by hand. A paragraph is 段, its number, `chars`
// fillers, 。 and a newline, so with the default 6 it is 10 units for numbers 0 to 9 and 11 from 10
// on. Four paragraphs start at 0, 10, 20 and 30 and end at 40. These are characters, not UTF-8
// bytes.
std::string paragraphs(int count, int chars = 6) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    out += "段" + std::to_string(k);
    for (int c = 0; c < chars; ++c) out += "文";
    out += "。\n";
  }
  return out;
}

// Attached to every scripted text answer; failures are queued without it. The checks in this suite
// do not read a cost, since jobs() selects no cost column.
constexpr llm::TokenUsage kUsage{0, 10, 5};

// Fixture with an open book, a registered run and a scripted model. A test writes chapters, calls
// prepare(), sets `respond` or `while_asked`, runs the phase and reads the book back. Chapters
// must be written before prepare(), because a task is tied to the text it was made from and a
// later change makes the phase skip it.
class StructurePhase : public testing::BookCommandsTest {
 protected:
  std::shared_ptr<testing::ScriptedProvider> provider =
      std::make_shared<testing::ScriptedProvider>();
  // The answer to each request, by kind; a set failure answers instead.
  std::function<llm::LlmResult<std::string>(const ChatRequest&)> respond =
      [](const ChatRequest& r) -> llm::LlmResult<std::string> {
    switch (kind_of(r)) {
      case Kind::Summary:
        return R"({"summary":"梗概"})";
      case Kind::Primary:
        // Three stages starting at paragraphs 0, 1 and 2, so a test that keeps this default needs
        // chapters of at least three paragraphs.
        return stages_from_zero(3);
      // Leaves the switch because a mood answer has to be built from the pieces in the request,
      // which happens below.
      case Kind::Mood:
        break;
    }
    return moods_for(r);
  };
  // Runs while a request is out: after it was recorded and before its answer is queued. Tests use
  // it to edit, break or close the book at that moment.
  std::function<void(const ChatRequest&)> while_asked = [](const ChatRequest&) {};
  // Only ever turned to false, so one request sent under the book lock is enough to fail the
  // check, whichever request it was.
  bool lock_was_free = true;
  std::optional<RunContext> ctx;

  session::AppState& state() { return app.shell().state<session::AppState>(); }

  void SetUp() override {
    BookCommandsTest::SetUp();
    // Answers are made on demand inside the hook, not queued ahead, so they can depend on the
    // request. This needs the provider to have recorded the request before the hook runs and to
    // take the queued answer after it returns.
    provider->on_call = [this] {
      const ChatRequest request = provider->requests().back();
      // The model is never asked while the run holds the book.
      if (state().book_slot.mutex.try_lock())
        state().book_slot.mutex.unlock();
      else
        lock_was_free = false;
      while_asked(request);
      auto answer = respond(request);
      if (answer)
        provider->queue_text(*answer, false, kUsage);
      else
        provider->queue_failure(answer.error());
    };
    work::BookToken token;
    {
      // The inner scope frees the book lock before the run is registered; the token copied out is
      // what ties the run context to this opening of the book.
      std::lock_guard lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    // The single structure task announced here is what gives the registry its opening progress of
    // 0 out of 1, which the test that never starts the phase reads back.
    auto registered = begin_ai_run(state().running_job, book.string(),
                                   RunWork{.structure_tasks = 1, .settings_prepared = false});
    ASSERT_TRUE(registered && *registered);
    ctx = new_run_context({&app.shell(), book.string(), token}, state().running_job,
                          state().book_slot, provider, **registered, {"structure", 1});
  }

  // Writes through its own connection, so it can also change a chapter in the middle of a run. The
  // id doubles as sort key, which makes chapters run in id order, and the title 第<id>章 is what
  // title_of() finds. For an id that exists only the content is replaced.
  void put_chapter(std::int64_t id, const std::string& content) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto st = c->prepare(
        "INSERT INTO chapters (id, title, sort, content) VALUES (?1, ?2, ?1, ?3) "
        "ON CONFLICT(id) DO UPDATE SET content = excluded.content");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, "第" + std::to_string(id) + "章").bind(3, content);
    ASSERT_TRUE(st->run());
  }

  // Takes the snapshot of tasks from the chapters as they are now. A failure is reported with
  // EXPECT, as ASSERT cannot be used in a function that returns a value, and the caller then gets
  // a run without tasks.
  PreparedRun prepare(std::vector<AiModule> modules) {
    auto run = with_run_book(*ctx, [&](db::Connection& conn) {
      return prepare_ai_run(conn, false, std::nullopt, modules, false);
    });
    EXPECT_TRUE(run) << run.error().debug();
    return run ? std::move(*run) : PreparedRun{};
  }

  // One string per job in the order booked, with columns joined by "|", for example
  // "701|701|failed|BadKey".
  std::vector<std::string> jobs() {
    return testing::rows_of(book,
                            "SELECT chapter_from, chapter_to, status, result_json FROM ai_jobs "
                            "ORDER BY id");
  }
  // A chapter without a row and a row whose stages read "null" both give an empty list.
  // retry_flags() tells them apart.
  std::vector<ChapterStage> stored(std::int64_t id) {
    const auto rows = testing::rows_of(
        book, "SELECT stages FROM ai_chapter_structures WHERE chapter_id = " + std::to_string(id));
    if (rows.empty() || rows[0] == "null") return {};
    auto stages = structure::deserialize_chapter_stages(nlohmann::json::parse(rows[0]));
    EXPECT_TRUE(stages) << rows[0];
    return stages ? *stages : std::vector<ChapterStage>{};
  }
  // The main structure's flag, then the moods' flag: "1|0" means only the main structure is to be
  // retried. An empty string means the chapter has no row at all.
  std::string retry_flags(std::int64_t id) {
    const auto rows = testing::rows_of(
        book, "SELECT primary_retry, mood_retry FROM ai_chapter_structures WHERE chapter_id = " +
                  std::to_string(id));
    return rows.empty() ? "" : rows[0];
  }
  // Dereferences the current run, so it may be called only while the run is registered. The
  // numbers in the result are chapters done, chapters in total and chapters failed.
  RunProgress progress() {
    std::lock_guard lock(state().running_job.mutex);
    return state().running_job.value.current->progress;
  }
  std::vector<ChatRequest> asked(Kind kind) {
    std::vector<ChatRequest> out;
    for (const auto& r : provider->requests())
      if (kind_of(r) == kind) out.push_back(r);
    return out;
  }
};

TEST_F(StructurePhase, StagesAndMoodsAreStoredChapterByChapter) {
  put_chapter(101, paragraphs(4));
  put_chapter(102, paragraphs(8));
  auto work = prepare({AiModule::Primary, AiModule::Moods});
  ASSERT_EQ(work.structure_tasks.size(), 2u);
  respond = [](const ChatRequest& r) -> llm::LlmResult<std::string> {
    if (kind_of(r) == Kind::Mood) return moods_for(r);
    if (title_of(r) == "第101章") return stages_reply({{"开端", 0}, {"转折", 1}, {"收束", 3}});
    return "```json\n" + stages_from_zero(7) + "\n```";
  };

  const auto counts = run_structure_phase(*ctx, work);
  // The five counts are chapters that gained anything, main structures saved, moods saved, main
  // structures failed and moods failed. One chapter can appear in several of them.
  EXPECT_EQ(counts, (StructureCounts{2, 2, 2, 0, 0}));
  EXPECT_TRUE(lock_was_free);
  EXPECT_FALSE(ctx->cancel.raised());
  EXPECT_FALSE(ctx->error);
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 2, 2, 0}));
  EXPECT_TRUE(asked(Kind::Summary).empty());  // one batch each: nothing to condense
  const auto primary = asked(Kind::Primary);
  ASSERT_EQ(primary.size(), 2u);
  EXPECT_TRUE(primary[0].user.starts_with("章节名：\"第101章\"\n非空段落共 4 段（0 至 3）。\n"))
      << primary[0].user;
  EXPECT_EQ(primary[0].max_tokens, 1024u);
  EXPECT_FALSE(primary[0].temperature);

  const auto first = stored(101);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1].title, "转折");
  EXPECT_EQ(first[1].start, 10u);  // "段k文文文文文文。\n" is 10 units
  // A stage ends where the next one begins: 收束 starts at paragraph 3, which is unit 30. The last
  // stage runs to the end of the text, 4 × 10 = 40, closing newline included.
  EXPECT_EQ(first[1].end, 30u);
  EXPECT_EQ(first[2].end, 40u);
  for (const auto& stage : first) EXPECT_FALSE(stage.moods.empty()) << stage.title;
  EXPECT_EQ(stored(102).size(), 7u);  // the fenced reply is unwrapped
  EXPECT_EQ(retry_flags(101), "0|0");
  EXPECT_EQ(jobs(), (std::vector<std::string>{"101|101|done|主结构已更新。读者心理已更新",
                                              "102|102|done|主结构已更新。读者心理已更新"}));
}

// Every chapter one case: paragraphs in the chapter, the reply, and whether
// it becomes the chapter's stages.
TEST_F(StructurePhase, TheMainStructureMustFitTheParagraphsAndTitles) {
  // Exactly 24 characters but 72 bytes in UTF-8, so the case that accepts it also proves that the
  // title limit counts characters.
  const std::string t24 = "一二三四五六七八九十一二三四五六七八九十一二三四";
  // stages_from_zero(n) always has valid rising starts when n is at most the paragraph count, so
  // those refusals turn on the number of stages alone. The cases pin one stage for one paragraph,
  // two for two, and from three paragraphs on at least 3 and at most 7.
  const struct {
    int paragraphs;
    std::string reply;
    std::size_t stages;  // 0: refused
  } cases[] = {
      {1, stages_from_zero(1), 1},
      {2, stages_from_zero(1), 0},
      {2, stages_from_zero(2), 2},
      {3, stages_from_zero(2), 0},
      {3, stages_from_zero(3), 3},
      {5, stages_from_zero(5), 5},
      {5, stages_from_zero(2), 0},
      {7, stages_from_zero(7), 7},
      {9, stages_from_zero(3), 3},
      {9, stages_from_zero(8), 0},
      // A bare list is read; a fence that is never closed is not.
      {4,
       "[{\"title\":\"甲\",\"startParagraph\":0},{\"title\":\"乙\",\"startParagraph\":1},"
       "{\"title\":\"丙\",\"startParagraph\":2}]",
       3},
      {4, "```json\n" + stages_from_zero(3), 0},
      // The first start is 0, starts rise and stay below the paragraph count.
      {4, stages_reply({{"甲", 1}, {"乙", 2}, {"丙", 3}}), 0},
      {4, stages_reply({{"甲", 0}, {"乙", 2}, {"丙", 2}}), 0},
      {4, stages_reply({{"甲", 0}, {"乙", 2}, {"丙", 4}}), 0},
      // Titles: 1 to 24 characters, no control characters.
      {4, stages_reply({{"甲", 0}, {t24, 1}, {"丙", 2}}), 3},
      {4, stages_reply({{"甲", 0}, {t24 + "五", 1}, {"丙", 2}}), 0},
      {4, stages_reply({{"甲", 0}, {"", 1}, {"丙", 2}}), 0},
      {4, stages_reply({{"甲", 0}, {"乙\\u0007", 1}, {"丙", 2}}), 0},
  };
  std::map<std::string, std::string> replies;
  std::int64_t id = 200;
  for (const auto& c : cases) {
    put_chapter(++id, paragraphs(c.paragraphs));
    replies["第" + std::to_string(id) + "章"] = c.reply;
  }
  auto work = prepare({AiModule::Primary});
  ASSERT_EQ(work.structure_tasks.size(), std::size(cases));
  respond = [&](const ChatRequest& r) -> llm::LlmResult<std::string> {
    return replies.at(title_of(r));
  };

  const auto counts = run_structure_phase(*ctx, work);
  const auto booked = jobs();
  ASSERT_EQ(booked.size(), std::size(cases));
  std::uint64_t accepted = 0;
  // Walks the ids again from the same start as the loop that wrote the chapters. Since jobs are
  // booked in chapter order, booked[k], cases[k] and chapter 201 + k belong together.
  id = 200;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    ++id;
    const std::string chapter = std::to_string(id) + "|" + std::to_string(id) + "|";
    SCOPED_TRACE(c.reply);
    if (c.stages != 0) {
      ++accepted;
      EXPECT_EQ(booked[k], chapter + "done|主结构已更新");
      EXPECT_EQ(stored(id).size(), c.stages);
    } else {
      EXPECT_TRUE(booked[k].starts_with(chapter + "failed|主结构待重试：BadReply(")) << booked[k];
      EXPECT_TRUE(stored(id).empty());
      // A refused reply still leaves a row, without stages but flagged so that the main structure
      // is tried again.
      EXPECT_EQ(retry_flags(id), "1|0");
    }
  }
  // The texts that say why.
  EXPECT_NE(booked[1].find("主结构的名称或段落范围不对"), std::string::npos) << booked[1];
  // Index 11 is the fence that is never closed and index 1 the single stage over two paragraphs:
  // unreadable JSON and readable but unfitting stages are reported with different texts. A case
  // inserted before them shifts both indexes.
  EXPECT_NE(booked[11].find("章节结构回答格式不对："), std::string::npos) << booked[11];
  // Of the 19 cases 8 are accepted and 11 refused, giving {8, 8, 0, 11, 0}. A refusal fails its
  // own chapter only, so all 19 still get their turn.
  EXPECT_EQ(counts, (StructureCounts{accepted, accepted, 0, std::size(cases) - accepted, 0}));
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, std::size(cases), std::size(cases),
                                     std::size(cases) - accepted}));
  EXPECT_FALSE(ctx->cancel.raised());
}

// Many batches are condensed round after round until one is left, each
// summary cut to 160 characters, "…" and its last 79.
TEST_F(StructurePhase, LongChaptersAreCondensedUntilOneBatchIsLeft) {
  // A paragraph is 303 units plus the digits of its number, 304 to 306, so the chapter holds
  // 79,450 units and needs many batches.
  put_chapter(301, paragraphs(260, 300));
  auto work = prepare({AiModule::Primary});
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  // The plan leaves the chunks to the phase; written here, they are the ones it sends.
  auto task = work.structure_tasks[0];
  structure::complete_structure_input(task);
  ASSERT_TRUE(task.primary);
  const std::size_t batches = task.primary->chunks->size();
  ASSERT_GT(batches, 16u);  // too many summary lines for one batch
  std::string summary;
  // 160 of 甲 and 81 of 乙 make 241 characters, the shortest text longer than the cut form of 160 +
  // 1 + 79 = 240. Cutting it drops just two 乙.
  for (int k = 0; k < 241; ++k) summary += k < 160 ? "甲" : "乙";
  respond = [&](const ChatRequest& r) -> llm::LlmResult<std::string> {
    if (kind_of(r) == Kind::Summary) return R"({"summary":")" + summary + R"("})";
    return stages_from_zero(5);
  };

  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{1, 1, 0, 0, 0}));
  const auto summaries = asked(Kind::Summary);
  std::size_t rounds = 0;
  // Each round has exactly one batch that starts at paragraph 0, so counting those requests counts
  // the rounds.
  for (const auto& r : summaries)
    if (r.user.find("\n本批自然段：0–") != std::string::npos) ++rounds;
  EXPECT_EQ(rounds, 2u);
  EXPECT_GT(summaries.size(), batches);
  EXPECT_TRUE(summaries[0].user.starts_with("章节名：\"第301章\"\n本批自然段：0–"));
  // The second round reads the first round's lines.
  std::string shortened;
  for (int k = 0; k < 160; ++k) shortened += "甲";
  shortened += "…";
  for (int k = 0; k < 79; ++k) shortened += "乙";
  // The first round fills indexes 0 to batches - 1, so summaries[batches] opens the second round.
  EXPECT_NE(summaries[batches].user.find("[段0–"), std::string::npos);
  EXPECT_NE(summaries[batches].user.find("] " + shortened + "\n"), std::string::npos);
  // One more 乙 after the cut form would mean that more than the last 79 characters were kept.
  EXPECT_EQ(summaries[batches].user.find(shortened + "乙"), std::string::npos);
  const auto primary = asked(Kind::Primary);
  ASSERT_EQ(primary.size(), 1u);
  EXPECT_EQ(provider->requests().back().system, primary[0].system);
  // Even after condensing, the prompt gives the chapter's own paragraph count and numbers, so
  // startParagraph in the reply still points into the original text.
  EXPECT_NE(primary[0].user.find("非空段落共 260 段（0 至 259）。\n[段0–"), std::string::npos);
  EXPECT_EQ(stored(301).size(), 5u);
  const auto booked = jobs();
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0], "301|301|done|主结构已更新");
}

TEST_F(StructurePhase, AStoredStageTheModelDrawsAgainKeepsTheAuthorsMarks) {
  const std::string text = paragraphs(4);
  put_chapter(401, text);
  ChapterStage kept;
  kept.title = "转折";
  kept.start = 10;
  kept.end = 30;
  kept.collapsed = false;
  kept.emotion = structure::StageEmotion::Fear;
  // Covers the same units 30 to 40 as the 收束 stage the model will draw and carries the same marks;
  // only the title differs. It shows that a matching range alone does not carry marks over.
  ChapterStage other = kept;
  other.title = "旧名";
  other.start = 30;
  other.end = 40;
  ChapterStage head;
  head.title = "开端";
  head.end = 10;
  const auto stages = structure::serialize_chapter_stages({head, kept, other});
  ASSERT_TRUE(stages);
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(c);
  auto st = c->prepare(
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages) VALUES (401, ?1, ?2)");
  ASSERT_TRUE(st);
  st->bind(1, text).bind(2, *stages);
  ASSERT_TRUE(st->run());
  auto work = prepare({AiModule::Primary});
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  respond = [](const ChatRequest&) -> llm::LlmResult<std::string> {
    return stages_reply({{"开端", 0}, {"转折", 1}, {"收束", 3}});
  };

  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{1, 1, 0, 0, 0}));
  const auto now = stored(401);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1].title, "转折");
  EXPECT_EQ(now[1].collapsed, false);
  EXPECT_EQ(now[1].emotion, structure::StageEmotion::Fear);
  EXPECT_EQ(now[2].title, "收束");  // a new title: the old marks stay behind
  EXPECT_FALSE(now[2].collapsed);
  EXPECT_FALSE(now[2].emotion);
}

TEST_F(StructurePhase, MoodsWithoutStagesHangOnOneWholeChapterStage) {
  const std::string text = paragraphs(3);
  put_chapter(501, text);
  auto work = prepare({AiModule::Moods});
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  ASSERT_FALSE(work.structure_tasks[0].primary);

  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{1, 0, 1, 0, 0}));
  EXPECT_TRUE(asked(Kind::Primary).empty());
  const auto now = stored(501);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].title, "");
  EXPECT_EQ(now[0].start, 0u);
  // Three paragraphs of 10 units. The checks below want the first mood to begin at 0 and the last
  // to end at 30, so the moods reach both ends of the chapter.
  EXPECT_EQ(now[0].end, 30u);
  ASSERT_FALSE(now[0].moods.empty());
  EXPECT_EQ(now[0].moods.front().start, 0u);
  EXPECT_EQ(now[0].moods.back().end, 30u);
  EXPECT_EQ(jobs(), (std::vector<std::string>{"501|501|done|读者心理已更新"}));
}

// An edit that lands while a request is out makes its answer worthless: the
// chapter is left as it was, its spent tokens booked, and the run goes on.
TEST_F(StructurePhase, AChapterEditedWhileItsRequestsRunIsSkipped) {
  put_chapter(601, paragraphs(4));
  put_chapter(602, paragraphs(4));
  auto work = prepare({AiModule::Primary, AiModule::Moods});
  ASSERT_EQ(work.structure_tasks.size(), 2u);
  bool edited = false;
  while_asked = [&](const ChatRequest& r) {
    // The flag limits the edit to one. Chapters are worked in order, so the first mood request is
    // for 601, whose main structure has already been answered; that answer is dropped along with
    // the moods.
    if (!edited && kind_of(r) == Kind::Mood) {  // the first chapter's
      edited = true;
      put_chapter(601, paragraphs(4) + "新写的一段。\n");
    }
  };

  // Only chapter 602 is counted. The skipped 601 adds to no failure count and progress moves past
  // it as done, although its job is booked as failed.
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{1, 1, 1, 0, 0}));
  EXPECT_TRUE(edited);
  EXPECT_TRUE(stored(601).empty());
  EXPECT_EQ(stored(602).size(), 3u);
  EXPECT_EQ(jobs(), (std::vector<std::string>{"601|601|failed|整理已停止",
                                              "602|602|done|主结构已更新。读者心理已更新"}));
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 2, 2, 0}));
  EXPECT_FALSE(ctx->cancel.raised());

  // A chapter that changed before its turn sends nothing and books nothing.
  auto again = prepare({AiModule::Primary, AiModule::Moods});
  // Only 601 is still due, as 602 has its results stored. The edit that follows comes after the
  // task was made, so the task no longer matches the text.
  ASSERT_EQ(again.structure_tasks.size(), 1u);
  put_chapter(601, paragraphs(5));
  const auto sent = provider->requests().size();
  EXPECT_EQ(run_structure_phase(*ctx, again), (StructureCounts{}));
  EXPECT_EQ(provider->requests().size(), sent);
  EXPECT_EQ(jobs().size(), 2u);
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 1, 1, 0}));
}

TEST_F(StructurePhase, AKeyFailureStopsTheRunWithTheProvidersMessage) {
  put_chapter(701, paragraphs(4));
  put_chapter(702, paragraphs(4));
  auto work = prepare({AiModule::Primary, AiModule::Moods});
  ASSERT_EQ(work.structure_tasks.size(), 2u);
  respond = [](const ChatRequest&) -> llm::LlmResult<std::string> {
    return std::unexpected(LlmError::bad_key());
  };

  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{0, 0, 0, 1, 0}));
  EXPECT_EQ(provider->requests().size(), 1u);  // no mood request, no second chapter
  EXPECT_TRUE(ctx->cancel.raised());
  // The same failure appears in two forms: the run's error carries the described text with the
  // service's name, the job record only the short diagnostic BadKey.
  EXPECT_EQ(ctx->error, llm::describe_llm_error(LlmError::bad_key(), "DeepSeek"));
  EXPECT_EQ(jobs(), (std::vector<std::string>{"701|701|failed|BadKey"}));
  EXPECT_EQ(retry_flags(701), "");  // nothing saved
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 1, 2, 1}));
}

// A stopping failure of the moods comes after the main structure: that is
// still saved before the run stops.
TEST_F(StructurePhase, AnEmptyBalanceInTheMoodsSavesTheStructureThenStops) {
  put_chapter(711, paragraphs(4));
  put_chapter(712, paragraphs(4));
  auto work = prepare({AiModule::Primary, AiModule::Moods});
  respond = [](const ChatRequest& r) -> llm::LlmResult<std::string> {
    if (kind_of(r) == Kind::Mood) return std::unexpected(LlmError::no_balance());
    return stages_from_zero(3);
  };

  // The chapter counts as updated and as a mood failure at once. Its job is booked as failed
  // although three stages were stored, and the text says which half landed.
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{1, 1, 0, 0, 1}));
  EXPECT_EQ(stored(711).size(), 3u);
  EXPECT_EQ(retry_flags(711), "0|1");
  EXPECT_TRUE(stored(712).empty());
  EXPECT_EQ(ctx->error, llm::describe_llm_error(LlmError::no_balance(), "DeepSeek"));
  EXPECT_EQ(jobs(),
            (std::vector<std::string>{"711|711|failed|主结构已更新。读者心理待重试：NoBalance"}));
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 1, 2, 1}));
}

TEST_F(StructurePhase, ANetworkFailureOnlyMarksTheChapterForRetry) {
  put_chapter(801, paragraphs(4));
  put_chapter(802, paragraphs(4));
  auto work = prepare({AiModule::Primary, AiModule::Moods});
  // Fails just one request of one chapter. Unlike a bad key or an empty balance, a network error
  // does not raise cancel, so the moods of 801 and the whole of 802 are still asked for.
  respond = [](const ChatRequest& r) -> llm::LlmResult<std::string> {
    if (kind_of(r) == Kind::Primary && title_of(r) == "第801章")
      return std::unexpected(LlmError::network("连接断开"));
    if (kind_of(r) == Kind::Mood) return moods_for(r);
    return stages_from_zero(3);
  };

  // Chapter 801 counts as updated through its moods and also as one failed main structure, hence
  // two chapters, one structure, two moods and one failure.
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{2, 1, 2, 1, 0}));
  EXPECT_FALSE(ctx->cancel.raised());
  EXPECT_FALSE(ctx->error);
  // The moods still land, on one untitled stage.
  const auto first = stored(801);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].title, "");
  EXPECT_EQ(retry_flags(801), "1|0");
  EXPECT_EQ(stored(802).size(), 3u);
  const auto booked = jobs();
  ASSERT_EQ(booked.size(), 2u);
  EXPECT_EQ(booked[0], "801|801|failed|读者心理已更新。主结构待重试：" +
                           LlmError::network("连接断开").diagnostic());
  EXPECT_TRUE(booked[0].find("Network(") != std::string::npos) << booked[0];
  EXPECT_EQ(booked[1], "802|802|done|主结构已更新。读者心理已更新");
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 2, 2, 1}));
}

// A save that fails is booked as not written and stops the run with the
// database's text.
TEST_F(StructurePhase, ASaveThatFailsStopsTheRunWithItsText) {
  put_chapter(851, paragraphs(4));
  put_chapter(852, paragraphs(4));
  auto work = prepare({AiModule::Primary});
  ASSERT_EQ(work.structure_tasks.size(), 2u);
  // The trigger is planted while the request is out, so preparing the task is unaffected and only
  // the insert of the result meets it. IF NOT EXISTS lets the hook run more than once.
  while_asked = [&](const ChatRequest&) {
    side(
        "CREATE TRIGGER IF NOT EXISTS refuse BEFORE INSERT ON ai_chapter_structures "
        "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
  };

  // A failed save appears in none of the five counts; it shows in the progress, the job record and
  // the run's error.
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{}));
  EXPECT_TRUE(ctx->cancel.raised());
  ASSERT_TRUE(ctx->error);
  EXPECT_NE(ctx->error->find("磁盘已满"), std::string::npos) << *ctx->error;
  EXPECT_EQ(provider->requests().size(), 1u);
  EXPECT_EQ(jobs(), (std::vector<std::string>{"851|851|failed|版本已变化或本次保存失败"}));
  EXPECT_EQ(retry_flags(851), "");
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 1, 2, 1}));
}

TEST_F(StructurePhase, NothingHappensWithoutTasksOrOnceCancelled) {
  PreparedRun empty;
  // This call must leave the registry untouched too, since the progress check at the end expects
  // the opening state after both calls.
  EXPECT_EQ(run_structure_phase(*ctx, empty), (StructureCounts{}));
  put_chapter(901, paragraphs(4));
  auto work = prepare({AiModule::Primary});
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  ctx->cancel.raise();
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{}));
  EXPECT_TRUE(provider->requests().empty());
  EXPECT_TRUE(jobs().empty());
  // The phase never started: the registry still shows the run's first phase.
  EXPECT_EQ(progress(), (RunProgress{"structure", ctx->run_id, 0, 1, 0}));
}

// Losing the book raises cancel like a failed save does, but leaves the error unset, so the run
// ends as cancelled rather than failed, and chapter 952 is never asked about.
TEST_F(StructurePhase, AClosedBookCancelsWithoutAText) {
  put_chapter(951, paragraphs(4));
  put_chapter(952, paragraphs(4));
  auto work = prepare({AiModule::Primary});
  while_asked = [&](const ChatRequest&) {
    // Closing takes the book lock: the request holds none.
    ASSERT_TRUE(app.call("main", "close_book").ok);
  };
  EXPECT_EQ(run_structure_phase(*ctx, work), (StructureCounts{}));
  EXPECT_TRUE(ctx->cancel.raised());
  EXPECT_FALSE(ctx->error);
  EXPECT_EQ(provider->requests().size(), 1u);
  EXPECT_TRUE(jobs().empty());  // the spent tokens have no book to go to
}

}  // namespace
}  // namespace quillstead::ai::run::structure_phase_test
