// Whole organise runs through the application as the page drives them: a
// permit from a key check, `ai_start` through the command table, every phase
// real against a real book, and the run's end awaited through `ai_status`.
// The model is an in-process service that answers each request by its kind,
// or the fake model server on 127.0.0.1 where the HTTP road matters (a reply
// held back, a service that refuses).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai_run/arcs_phase.h"
#include "ai_run/check_phase.h"
#include "ai_run/registry.h"
#include "json/value.h"
#include "llm/permits.h"
#include "llm/providers.h"
#include "materials/materials_db.h"
#include "servers/fake_model_server.h"
#include "servers/hostile_replies.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai::run::whole_run_test {
namespace {

using json::Json;
using llm::ChatAnswer;
using llm::ChatRequest;
using llm::LlmError;
using llm::LlmResult;
using Rows = std::vector<std::string>;

constexpr const char* kKeyTarget = "com.quillstead.desktop/DeepSeek";
constexpr llm::TokenUsage kUsage{0, 10, 5};  // 1 fen at the model's prices

enum class Kind { Impact, Extract, Summary, Primary, Mood, Check, Grouping, Arcs };

Kind kind_of(const ChatRequest& r) {
  auto has = [&](std::string_view marker) { return r.system.find(marker) != std::string::npos; };
  if (has("判断一处微小小说改稿")) return Kind::Impact;
  if (has("从给你的小说正文里找出专有名词")) return Kind::Extract;
  if (has("收到的是从一部小说里找到的设定")) return Kind::Grouping;
  if (r.system == kCheckPrompt) return Kind::Check;
  if (has("概括为按自然段号定位")) return Kind::Summary;
  if (has("只划分章内主结构")) return Kind::Primary;
  if (r.system == arc_placement_prompt() || r.system == arc_resort_prompt()) return Kind::Arcs;
  return Kind::Mood;
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out.push_back((*it)[1].str());
  return out;
}

// What the service knows of each chapter, by its title.
const std::map<std::string, std::string> kItems = {
    {"山门", R"({"name":"林默","type":"person","brief":"外门弟子","fields":{"年龄":"十七岁"}},)"
             R"({"name":"青石镇","type":"place","brief":"山下小镇"})"},
    {"夜行", R"({"name":"苏晚","type":"person","brief":"镇口等人的姑娘"},)"
             R"({"name":"青石镇","type":"place","brief":"山下小镇"})"},
    {"出城", R"({"name":"林默","type":"person","brief":"内门弟子","fields":{"年龄":"十八岁"}},)"
             R"({"name":"苏晚","type":"person","brief":"同行的姑娘"})"},
};

// A reply as a careful model would give it to each kind of request.
std::string good_reply(Kind kind, const ChatRequest& r) {
  switch (kind) {
    case Kind::Impact: {
      // Every part of every group judged unchanged.
      const Json asked = Json::parse(r.user);
      Json groups = Json::array();
      for (const auto& g : asked.at("groups")) {
        Json decision = Json::object();
        decision["id"] = g.at("id");
        decision["certainUnchanged"] = g.at("parts");
        groups.push_back(std::move(decision));
      }
      Json answer = Json::object();
      answer["groups"] = std::move(groups);
      return answer.dump();
    }
    case Kind::Extract: {
      std::string items;
      for (const auto& title : matches(r.user, std::regex("### 章节：(\\S+)"))) {
        const auto found = kItems.find(title);
        if (found == kItems.end()) continue;
        items += (items.empty() ? "" : ",") + found->second;
      }
      return R"({"items":[)" + items + "]}";
    }
    case Kind::Summary:
      return R"({"summary":"梗概"})";
    case Kind::Primary:
      return R"({"stages":[{"title":"起","startParagraph":0},{"title":"承","startParagraph":1},)"
             R"({"title":"合","startParagraph":2}]})";
    case Kind::Mood: {
      std::string out;
      for (const auto& piece : matches(r.user, std::regex("\\[片(\\d+)\\]")))
        out += (out.empty() ? "" : ",") + ("[" + piece + "," + piece + R"(,"tension",2])");
      return R"({"moods":[)" + out + "]}";
    }
    case Kind::Check: {
      std::string items;
      for (const auto& id : matches(r.user, std::regex("编号 (\\d+)｜")))
        items += (items.empty() ? "" : ",") +
                 (R"({"id":)" + id + R"(,"verdict":"changed","reason":"过了一年"})");
      return R"({"items":[)" + items + "]}";
    }
    case Kind::Grouping:
      return R"({"groups":[]})";
    case Kind::Arcs:
      return R"({"arcs":[{"title":"出山","from":1,"to":3}]})";
  }
  return "";
}

// The service behind the run's permit: answers every request by its kind,
// books the usage as a service reports it, and keeps what it was asked.
class RunModel final : public llm::LlmProvider {
 public:
  // Runs on the asking thread before the reply is made; may answer instead.
  std::function<std::optional<LlmResult<ChatAnswer>>(Kind, const ChatRequest&,
                                                     const llm::CallContext&)>
      on_request;

  std::vector<Kind> kinds() const {
    std::lock_guard lock(mutex_);
    return kinds_;
  }
  std::string_view name() const override { return "DeepSeek"; }
  llm::PriceTriple prices() const override { return {40, 2000, 8000}; }
  LlmResult<std::monostate> check_account(const llm::CallContext&) const override {
    return std::monostate{};
  }
  LlmResult<ChatAnswer> chat_stream(ChatRequest r, llm::DeltaCallback,
                                    const llm::CallContext& ctx) const override {
    return answer(std::move(r), ctx);
  }
  LlmResult<ChatAnswer> chat_with_retry(ChatRequest r, const llm::CallContext& ctx) const override {
    return answer(std::move(r), ctx);
  }
  LlmResult<llm::ToolRoundAnswer> tool_round(llm::ToolRound,
                                             const llm::CallContext&) const override {
    return std::unexpected(LlmError::refused());
  }
  LlmResult<ChatAnswer> chat(ChatRequest r, const llm::CallContext& ctx) const override {
    return answer(std::move(r), ctx);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Kind> kinds_;

  LlmResult<ChatAnswer> answer(ChatRequest r, const llm::CallContext& ctx) const {
    const Kind kind = kind_of(r);
    {
      std::lock_guard lock(mutex_);
      kinds_.push_back(kind);
    }
    if (on_request)
      if (auto instead = on_request(kind, r, ctx)) return std::move(*instead);
    ctx.report(kUsage);
    return ChatAnswer{good_reply(kind, r), kUsage, false};
  }
};

std::size_t count(const std::vector<Kind>& kinds, Kind kind) {
  return static_cast<std::size_t>(std::ranges::count(kinds, kind));
}

const std::string kChapters =
    "DELETE FROM chapters;"
    "INSERT INTO chapters (id, title, sort, content) VALUES "
    "(1, '山门', 1, '林默走进青石镇的山门。\n林默今年十七岁。\n山门很高。'),"
    "(2, '夜行', 2, '林默夜里离开青石镇。\n苏晚在镇口等他。\n夜风很冷。'),"
    "(3, '出城', 3, '林默今年十八岁。\n苏晚和林默一起出城。\n城外下着雨。');";

class WholeRun : public testing::BookCommandsTest {
 protected:
  std::shared_ptr<RunModel> model = std::make_shared<RunModel>();

  void SetUp() override {
    BookCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    side(kChapters);
    lin = create("person", "林默");
    ASSERT_TRUE(app.shell().credentials().write(kKeyTarget, "sk-stored"));
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", kProgressEvent}}).ok);
  }
  session::AppState& state() { return app.shell().state<session::AppState>(); }

  // The permit a passed key check leaves for `provider` and the open book.
  std::uint64_t permit(llm::SharedProvider provider) {
    auto access = session::read_ai_access_now(app.shell()).access;
    EXPECT_TRUE(access);
    if (!access) return 0;
    work::BookToken token;
    {
      std::lock_guard lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    llm::KeyCheck check{*access, std::move(provider), llm::kStatusValid};
    std::lock_guard lock(state().ai_permits.mutex);
    return llm::issue_permit(state().ai_permits.value, check, std::move(token),
                             std::chrono::steady_clock::now())
        .value_or(0);
  }
  testing::Answer start(std::uint64_t id, Json extra = Json::object()) {
    Json args = {{"mode", "new"}, {"permit", id}};
    args.update(extra);
    return call("ai_start", args);
  }
  Json status() {
    auto a = call("ai_status");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The last summary once the book's run is over, through the status the
  // page polls; null when it does not end in time.
  Json ended(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto s = status();
      if (s.value("running", Json()).is_null() && !s.value("last", Json()).is_null())
        return s.at("last");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  // The summary of the first run after `before` runs, once it has ended;
  // null when it does not end in time.
  Json ended_after(std::uint64_t before) {
    for (int tries = 0; tries < 30; ++tries) {
      Json last = ended(std::chrono::seconds(1));
      if (last.is_object() && last.at("runId") == before + 1) return last;
    }
    return nullptr;
  }
  // The chapters as they began, with nothing any run found or wrote.
  void forget_results() {
    side(kChapters +
         "DELETE FROM ai_jobs; DELETE FROM ai_candidate_sources;"
         "DELETE FROM ai_candidates; DELETE FROM ai_chapters;"
         "DELETE FROM ai_chapter_structures; DELETE FROM ai_changes;"
         "DELETE FROM ai_chapter_arcs; UPDATE chapters SET arc_id = NULL;"
         "DELETE FROM arcs;");
  }
  std::uint64_t runs() {
    std::lock_guard lock(state().running_job.mutex);
    return state().running_job.value.run_counter;
  }
  Rows rows(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    return c ? testing::rows_of(*c, sql) : Rows{};
  }
  std::int64_t number(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? -1 : std::stoll(r.front());
  }
  // Saves the chapter as the editor does, on the text stored now.
  void save_chapter(std::int64_t id, const std::string& content) {
    const auto old = rows("SELECT content FROM chapters WHERE id = " + std::to_string(id));
    ASSERT_EQ(old.size(), 1u);
    auto a = call("save_chapter", {{"chapterId", id},
                                   {"content", content},
                                   {"expectedHash", text::content_hash(old.front())}});
    ASSERT_TRUE(a.ok) << a.value.dump();
  }
  // What the whole book's results look like, to compare before and after.
  Rows results() {
    return rows(
        "SELECT 'cand', name, type, status FROM ai_candidates UNION ALL "
        "SELECT 'base', chapter_id, text_hash, '' FROM ai_chapters UNION ALL "
        "SELECT 'struct', chapter_id, '', '' FROM ai_chapter_structures UNION ALL "
        "SELECT 'arc', id, title, '' FROM arcs UNION ALL "
        "SELECT 'change', field, old_value || '>' || new_value, COALESCE(verdict, '-') "
        "FROM ai_changes ORDER BY 1, 2, 3");
  }
  // The phases the run was in when it asked the model, as the status showed
  // them, each once in order.
  void watch_phases() {
    model->on_request = [this](Kind, const ChatRequest&,
                               const llm::CallContext&) -> std::optional<LlmResult<ChatAnswer>> {
      auto s = call("ai_status");
      if (s.ok && s.value.at("running").is_object()) {
        const std::string phase = s.value.at("running").at("phase");
        std::lock_guard lock(phases_mutex);
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
      }
      return std::nullopt;
    };
  }

  std::int64_t lin = 0;
  std::mutex phases_mutex;
  std::vector<std::string> phases;
};

TEST_F(WholeRun, AFirstRunGoesThroughEveryPhaseAndTheNextFindsNothingToDo) {
  watch_phases();
  auto a = start(permit(model));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value.is_null());
  const Json last = ended();
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last.at("error"), nullptr);
  EXPECT_EQ(last.at("cancelled"), false);
  EXPECT_EQ(last.at("failed"), 0);
  EXPECT_EQ(last.at("runId"), 1);
  EXPECT_EQ(last.at("settingsChapters"), 3);
  EXPECT_EQ(last.at("settingsFailed"), 0);
  EXPECT_EQ(last.at("structures"), 3);
  EXPECT_EQ(last.at("primaryStructures"), 3);
  EXPECT_EQ(last.at("structuresFailed"), 0);
  EXPECT_EQ(last.at("moodsFailed"), 0);
  EXPECT_EQ(last.at("arcChapters"), 3);
  EXPECT_EQ(last.at("arcFailed"), 0);
  EXPECT_EQ(last.at("arcs"), 3);
  EXPECT_EQ(last.at("moods"), 3);
  EXPECT_EQ(last.at("arcProposals"), 0);

  EXPECT_EQ(phases, (std::vector<std::string>{"extract", "structure", "check", "summary", "arcs"}));
  // Every step was announced, each time with the book's path alone.
  std::size_t announced = 0;
  for (const auto& e : app.events()) {
    if (e.event != kProgressEvent) continue;
    ++announced;
    EXPECT_EQ(e.payload, Json({{"bookPath", book.string()}}));
  }
  EXPECT_GE(announced, model->kinds().size());
  const auto kinds = model->kinds();
  EXPECT_EQ(count(kinds, Kind::Impact), 0u);
  EXPECT_GE(count(kinds, Kind::Extract), 1u);
  EXPECT_EQ(count(kinds, Kind::Primary), 3u);
  EXPECT_EQ(count(kinds, Kind::Check), 1u);
  EXPECT_EQ(count(kinds, Kind::Grouping), 1u);
  EXPECT_EQ(count(kinds, Kind::Arcs), 1u);

  // What the run wrote: the new names as candidates, the changed identity
  // as a detected change with its verdict, a structure and an arc for every
  // chapter, and one job per answered request, each of 1 fen.
  EXPECT_EQ(rows("SELECT name || '|' || status FROM ai_candidates ORDER BY name"),
            (Rows{"林默|pending", "苏晚|pending", "青石镇|pending"}));
  EXPECT_EQ(rows("SELECT field || '|' || old_value || '|' || new_value || '|' || verdict "
                 "FROM ai_changes"),
            (Rows{"年龄|十七岁|十八岁|changed"}));
  EXPECT_EQ(number("SELECT count(DISTINCT chapter_id) FROM ai_chapter_structures"), 3);
  EXPECT_EQ(rows("SELECT a.title || '|' || count(*) FROM chapters c JOIN arcs a ON a.id = c.arc_id "
                 "GROUP BY a.id"),
            (Rows{"出山|3"}));
  EXPECT_EQ(number("SELECT count(*) FROM ai_jobs WHERE status = 'done'"),
            number("SELECT count(*) FROM ai_jobs"));
  const std::int64_t spent = number("SELECT sum(cost_fen) FROM ai_jobs");
  EXPECT_EQ(spent, number("SELECT count(*) FROM ai_jobs"));
  const Json after = status();
  EXPECT_EQ(after.at("spentFen"), spent);
  EXPECT_EQ(after.at("changes"), 1);
  EXPECT_EQ(after.at("last"), last);

  // The next start builds on what this run stored: nothing is due, so it
  // is refused before its permit is spent, no run starts and the model is
  // not asked again.
  const Rows stored = results();
  const std::size_t asked = model->kinds().size();
  auto again = start(permit(model));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "全书都整理过了。新增或修改正文后可以再次整理");
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(model->kinds().size(), asked);
  EXPECT_EQ(results(), stored);
}

// What a step's calls cost reaches the day's spend only once the step's job
// record is stored: at every answer a crash could come, and the spend it
// would leave must never hold a call whose step the book lost. Here the book
// is held as each answer comes back; what was booked by then must already
// be recorded.
TEST_F(WholeRun, NoCallIsBookedBeforeItsStepIsRecorded) {
  constexpr llm::TokenUsage kFenUsage{0, 1000, 1000};  // 1 fen at the model's prices
  constexpr std::int64_t kFen = 10'000'000;
  // Read from the spend store itself: a command could wait on the book held here.
  const auto spent = [&]() -> std::int64_t {
    auto& slot = state().ai_state.materials;
    std::lock_guard lock(slot.mutex);
    if (!slot.value) return 0;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    auto row =
        materials::ai_cost_on_day(slot.value->conn, materials::local_day_number(now.count()));
    return row ? *row : -1;
  };
  const std::int64_t before = spent();
  std::mutex seen_mutex;
  std::vector<std::thread> holders;
  std::set<Kind> held;
  std::vector<std::string> ahead;  // "kind: booked|recorded" where the spend ran ahead
  model->on_request = [&](Kind kind, const ChatRequest& r,
                          const llm::CallContext& ctx) -> std::optional<LlmResult<ChatAnswer>> {
    std::promise<void> locked;
    auto taken = locked.get_future();
    std::unique_lock seen(seen_mutex);
    holders.emplace_back([&, kind, locked = std::move(locked)]() mutable {
      std::lock_guard book_lock(state().book_slot.mutex);
      locked.set_value();
      // Time for the answer to come back and be booked, were it booked at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::int64_t booked = (spent() - before) / kFen;
      const std::int64_t recorded = number("SELECT COALESCE(sum(cost_fen), 0) FROM ai_jobs");
      std::lock_guard seen_after(seen_mutex);
      held.insert(kind);
      if (booked > recorded)
        ahead.push_back(std::to_string(static_cast<int>(kind)) + ": " + std::to_string(booked) +
                        "|" + std::to_string(recorded));
    });
    seen.unlock();
    taken.wait();
    ctx.report(kFenUsage);
    return ChatAnswer{good_reply(kind, r), kFenUsage, false};
  };
  ASSERT_TRUE(start(permit(model)).ok);
  const Json last = ended();
  std::vector<std::thread> started;
  {
    std::lock_guard seen(seen_mutex);
    started.swap(holders);
  }
  for (auto& holder : started) holder.join();
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last.at("error"), nullptr);
  EXPECT_EQ(last.at("failed"), 0);
  EXPECT_EQ(held, (std::set<Kind>{Kind::Extract, Kind::Primary, Kind::Mood, Kind::Check,
                                  Kind::Grouping, Kind::Arcs}));
  EXPECT_EQ(ahead, std::vector<std::string>{});
  // Once the run is over every call is booked, as its records show.
  const std::int64_t calls = static_cast<std::int64_t>(model->kinds().size());
  EXPECT_EQ(spent() - before, calls * kFen);
  EXPECT_EQ(number("SELECT sum(cost_fen) FROM ai_jobs"), calls);
  EXPECT_EQ(status().at("spentFen"), calls);
}

TEST_F(WholeRun, ASmallEditJudgedUnchangedEverywhereSendsNothingElse) {
  ASSERT_TRUE(start(permit(model)).ok);
  ASSERT_EQ(ended().value("error", Json("timed out")), nullptr);
  const Rows before = results();
  const std::size_t asked = model->kinds().size();
  const std::int64_t jobs = number("SELECT count(*) FROM ai_jobs");

  // A word changed in the one line that no stored result quotes.
  const std::string edited = "林默夜里离开青石镇。\n苏晚在镇口等他。\n夜风很凉。";
  save_chapter(2, edited);
  auto a = start(permit(model));
  ASSERT_TRUE(a.ok) << a.value.dump();
  const Json last = ended();
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last.at("error"), nullptr);
  EXPECT_EQ(last.at("cancelled"), false);
  EXPECT_EQ(last.at("failed"), 0);
  EXPECT_EQ(last.at("runId"), 2);

  // One impact check for the edited chapter, and not one request more.
  const auto kinds = model->kinds();
  EXPECT_EQ(std::vector<Kind>(kinds.begin() + static_cast<std::ptrdiff_t>(asked), kinds.end()),
            (std::vector<Kind>{Kind::Impact}));
  EXPECT_EQ(rows("SELECT chapter_from || '|' || chapter_to || '|' || status || '|' || "
                 "result_json FROM ai_jobs WHERE id > " +
                 std::to_string(jobs)),
            (Rows{"2|2|done|正文改动影响判断"}));
  // The earlier results now rest on the edited text: every part carried,
  // so the next start finds nothing to do.
  const Rows after = results();
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(rows("SELECT text_hash FROM ai_chapters WHERE chapter_id = 2"),
            (Rows{text::text_fingerprint(edited)}));
  auto again = start(permit(model));
  EXPECT_EQ(again.value, "全书都整理过了。新增或修改正文后可以再次整理");
  EXPECT_EQ(model->kinds().size(), asked + 1);
}

TEST_F(WholeRun, ClosingTheBookDuringARunEndsItCancelledAndKeepsWhatWasDone) {
  std::atomic<bool> closed{false};
  model->on_request = [&](Kind kind, const ChatRequest&,
                          const llm::CallContext&) -> std::optional<LlmResult<ChatAnswer>> {
    // The author closes the book while the first structure request is out.
    if (kind == Kind::Primary && !closed.exchange(true)) {
      EXPECT_TRUE(app.call("main", "close_book", Json::object()).ok);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(start(permit(model)).ok);
  std::optional<LastRunSummary> last;
  for (int tries = 0; tries < 3000 && !last; ++tries) {
    {
      std::lock_guard lock(state().running_job.mutex);
      if (!state().running_job.value.current) last = state().running_job.value.last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->cancelled);
  EXPECT_EQ(last->error, std::nullopt);
  EXPECT_EQ(last->structures, 0u);
  EXPECT_EQ(last->settings_chapters, 0u);  // the end counts cannot reach the book
  const auto kinds = model->kinds();
  EXPECT_EQ(count(kinds, Kind::Primary), 1u);
  EXPECT_EQ(count(kinds, Kind::Arcs), 0u);
  EXPECT_EQ(count(kinds, Kind::Grouping), 0u);

  // What the extraction stored before the close stays; the structure whose
  // reply came after it, and everything later, was never written.
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  EXPECT_EQ(number("SELECT count(*) FROM ai_chapters"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM ai_candidates"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM ai_chapter_structures"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM arcs"), 0);
  EXPECT_EQ(status().at("last").at("cancelled"), true);

  // A later run takes up what is left and completes.
  model->on_request = nullptr;
  ASSERT_TRUE(start(permit(model)).ok);
  const Json done = ended();
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done.at("runId"), 2);
  EXPECT_EQ(done.at("cancelled"), false);
  EXPECT_EQ(done.at("structures"), 3);
  EXPECT_EQ(done.at("arcChapters"), 3);
  EXPECT_EQ(number("SELECT count(DISTINCT chapter_id) FROM ai_chapter_structures"), 3);
  EXPECT_EQ(model->kinds().size() > kinds.size(), true);
}

TEST_F(WholeRun, TheStopButtonDropsTheRequestOfEveryPhaseAndCountsNoFailure) {
  struct Case {
    Kind kind;
    Rows jobs;  // what the dropped step books
  };
  const std::vector<Case> cases = {
      {Kind::Extract, {}},
      {Kind::Primary, {}},
      {Kind::Check, {"failed|资料核实结果已与当前正文核对|0"}},
      {Kind::Grouping, {}},
      {Kind::Arcs, {"failed|篇章结果已与当前正文核对|0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    forget_results();
    std::atomic<bool> held{false};
    model->on_request = [&](Kind kind, const ChatRequest&,
                            const llm::CallContext& ctx) -> std::optional<LlmResult<ChatAnswer>> {
      if (kind != c.kind || held.exchange(true)) return std::nullopt;
      // The author stops the run while this request is out; the service
      // never answers, and the client gives the call up once told to.
      EXPECT_TRUE(call("ai_cancel").ok);
      for (int tries = 0; tries < 500 && !ctx.abandoned(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(ctx.abandoned());
      return std::unexpected(LlmError::network("abandoned"));
    };
    const std::uint64_t before = runs();
    ASSERT_TRUE(start(permit(model)).ok);
    const Json last = ended_after(before);
    ASSERT_TRUE(last.is_object());
    EXPECT_TRUE(held.load());
    EXPECT_EQ(last.at("cancelled"), true);
    EXPECT_EQ(last.at("error"), nullptr);
    EXPECT_EQ(last.at("failed"), 0);
    const auto kinds = model->kinds();
    EXPECT_EQ(kinds.back(), c.kind);  // nothing was asked after it
    const auto jobs = rows(
        "SELECT status || '|' || result_json || '|' || cost_fen FROM ai_jobs "
        "WHERE id > (SELECT COALESCE(max(id), 0) FROM ai_jobs) - " +
        std::to_string(c.jobs.size()));
    if (c.jobs.empty())
      EXPECT_EQ(number("SELECT count(*) FROM ai_jobs WHERE status = 'failed'"), 0);
    else
      EXPECT_EQ(jobs, c.jobs);
  }
}

// A service that took a request and let the answer wait past the client's
// limits would keep every later request waiting as long: the run stops at
// the first such call, says that the service did not answer, and asks
// nothing more.
TEST_F(WholeRun, AnUnansweredCallStopsTheRunWithTheServicesText) {
  for (const Kind kind : {Kind::Extract, Kind::Primary, Kind::Check, Kind::Arcs}) {
    SCOPED_TRACE(static_cast<int>(kind));
    forget_results();
    model->on_request = [&](Kind asked, const ChatRequest&,
                            const llm::CallContext&) -> std::optional<LlmResult<ChatAnswer>> {
      if (asked != kind) return std::nullopt;
      return std::unexpected(LlmError::unanswered("no answer within 60000 ms"));
    };
    const std::size_t asked_before = model->kinds().size();
    const std::uint64_t before = runs();
    ASSERT_TRUE(start(permit(model)).ok);
    const Json last = ended_after(before);
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last.at("error"), "DeepSeek 没有回应，请稍后再试");
    EXPECT_EQ(last.at("cancelled"), false);
    const auto kinds = model->kinds();
    ASSERT_GT(kinds.size(), asked_before);
    EXPECT_EQ(kinds.back(), kind);  // nothing was asked after it
    EXPECT_EQ(count(std::vector<Kind>(kinds.begin() + static_cast<std::ptrdiff_t>(asked_before),
                                      kinds.end()),
                    kind),
              1u);
  }
}

TEST_F(WholeRun, ASpendThatCannotBeBookedStopsTheRunWithItsText) {
  // Where the day's spend goes is taken by a file: no paid call may start.
  { std::ofstream(app.shell().folders().config / "现实素材") << "x"; }
  ASSERT_TRUE(start(permit(model)).ok);
  const Json last = ended();
  ASSERT_TRUE(last.is_object());
  ASSERT_TRUE(last.at("error").is_string()) << last.dump();
  const std::string error = last.at("error");
  EXPECT_TRUE(error.starts_with("无法记录今天的 AI 费用：")) << error;
  EXPECT_TRUE(error.ends_with("，暂停付费调用")) << error;
  EXPECT_EQ(last.at("cancelled"), false);
  EXPECT_TRUE(model->kinds().empty());  // nothing reached the service
  EXPECT_EQ(number("SELECT count(*) FROM ai_jobs WHERE status = 'done'"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM ai_candidates"), 0);
}

// A book of varied chapters: long and short, plain and not (a character
// outside the three-byte range, "|", a tab), blank, one over the piece size,
// ASCII only, one placed by the author.
std::string varied_chapters() {
  const auto repeat = [](std::string_view line, int times, int per_line) {
    std::string out;
    for (int i = 0; i < times; ++i) {
      out += line;
      if ((i + 1) % per_line == 0 && i + 1 < times) out += '\n';
    }
    return out;
  };
  const std::string plain = repeat("林默在青石镇外走了很久，山风吹过树林。", 70, 5);
  const std::string mixed = repeat("苏晚看着月亮🌙|说了一句话。\t", 50, 4);
  const std::string road = repeat("长路漫漫，林默一步一步向北走去，雪落满了肩头。", 560, 6);
  const std::string ascii = repeat("Lin Mo walked to the gate | and waited. ", 16, 3);
  const std::string author = repeat("作者定下的篇章里，林默回到山门。", 32, 4);
  return "DELETE FROM chapters;"
         "INSERT INTO chapters (id, title, sort, content, arc_by_author) VALUES "
         "(1, '山门', 1, '" +
         plain +
         "', 0),"
         "(2, '夜行', 2, '" +
         mixed +
         "', 0),"
         "(3, '出城', 3, '林默今年十八岁。\n苏晚和林默一起出城。\n城外下着雨。', 0),"
         "(4, '空章', 4, '　\n  ', 0),"
         "(5, '长路', 5, '" +
         road +
         "', 0),"
         "(6, '英文', 6, '" +
         ascii +
         "', 0),"
         "(7, '作者', 7, '" +
         author + "', 1);";
}

std::string body_line(std::string_view text) {
  return std::to_string(text.size()) + ":" + text::hex16(text::fnv1a64(text));
}

TEST_F(WholeRun, WhatEveryRunSendsAndMarksStaysAsRecorded) {
  side(varied_chapters());
  std::vector<std::string> lines;
  std::mutex seen_mutex;
  std::vector<std::string> sent;
  std::set<Kind> marked;
  model->on_request = [&](Kind kind, const ChatRequest& r,
                          const llm::CallContext&) -> std::optional<LlmResult<ChatAnswer>> {
    // Held through the callback: no answer is stored while the marks are read.
    std::lock_guard seen(seen_mutex);
    const std::string k = std::to_string(static_cast<int>(kind));
    std::string line = "request " + k + "|" + std::to_string(r.max_tokens) + "|" +
                       body_line(r.system) + "|" + body_line(r.user);
    if (kind == Kind::Arcs) line += "|" + Json(r.user).dump();
    sent.push_back(std::move(line));
    if (marked.insert(kind).second)
      for (const auto& m : rows("SELECT chapter_id || '|' || part || '|' || ignore_generation "
                                "|| '|' || hex(source_text) FROM ai_chapter_part_retries "
                                "ORDER BY chapter_id, part"))
        sent.push_back("mark " + k + "|" + body_line(m));
    // Nothing carried: the edited chapters' excerpts are sent.
    if (kind == Kind::Impact) return ChatAnswer{R"({"groups":[]})", kUsage, false};
    return std::nullopt;
  };
  const auto run = [&](const std::string& name, Json args) {
    auto estimate = call("ai_estimate", args);
    ASSERT_TRUE(estimate.ok) << estimate.value.dump();
    lines.push_back(name + " estimate");
    for (const char* key : {"chapters", "chars", "chunks", "estimatedChars", "structures", "moods",
                            "arcChapters", "impactChecks", "checks"})
      lines.back() += std::string(" ") + key + "=" + estimate.value.at(key).dump();
    Json local = args;
    local["localOnly"] = true;
    lines.push_back(name + " local-only " + start(permit(model), local).value.dump());
    const std::uint64_t before = runs();
    auto a = start(permit(model), args);
    ASSERT_TRUE(a.ok) << a.value.dump();
    const Json last = ended_after(before);
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last.at("error"), nullptr);
    std::lock_guard seen(seen_mutex);
    // Requests of one phase may go out together: compared as a set.
    std::ranges::sort(sent);
    for (auto& line : sent) lines.push_back(name + " " + line);
    sent.clear();
    marked.clear();
  };
  run("chosen arcs", {{"mode", "arcs"}, {"chapterIds", {6, 2}}});
  run("first", {{"mode", "new"}});
  std::string first_text = rows("SELECT content FROM chapters WHERE id = 1").front();
  save_chapter(1, first_text + "\n苏晚走进山门，带来一封信。");
  std::string mixed = rows("SELECT content FROM chapters WHERE id = 2").front();
  save_chapter(2, mixed.replace(mixed.find("月亮"), 6, "星星"));
  save_chapter(3, "林默今年十八岁。\n苏晚和林默一起出城。\n城外下着小雨。");
  std::string road = rows("SELECT content FROM chapters WHERE id = 5").front();
  save_chapter(5, road.insert(road.find('\n', road.size() / 2) + 1, "一只狐狸跑过。\n"));
  run("edited", {{"mode", "new"}});
  save_chapter(6, "Lin Mo came back.");
  run("full", {{"mode", "full"}});

  const std::string path = std::string(QS_SOURCE_DIR) + "/tests/ai_run/run_requests_golden.txt";
  if (const char* out = std::getenv("QS_RUN_REQUESTS_GOLDEN_OUT")) {
    std::ofstream file(out, std::ios::binary);
    for (const auto& line : lines) file << line << '\n';
    GTEST_SKIP() << "recorded " << lines.size() << " lines in " << out;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  ASSERT_FALSE(expected.empty()) << path;
  EXPECT_EQ(lines, expected);
}

// The same runs with the real client against the fake model server.
class WholeRunOnServer : public WholeRun {
 protected:
  void SetUp() override {
    WholeRun::SetUp();
    if (HasFatalFailure()) return;
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    const auto ca = app.root() / "ca.pem";
    ASSERT_TRUE(server->save_ca(ca));
    llm::replace_service_addresses(llm::ServiceAddress{server->base_url(), ca.string()});
  }
  void TearDown() override { llm::replace_service_addresses(std::nullopt); }

  // A key saved and checked against the server, with the permit it earns.
  std::uint64_t checked_permit() {
    auto a = app.call("main", "ai_save_key",
                      {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok && a.value.at("permit").is_number() ? a.value.at("permit").get<std::uint64_t>() : 0;
  }
  std::size_t chats() {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == "/chat/completions";
    return n;
  }
  bool await_chats(std::size_t n) {
    for (int tries = 0; tries < 1000 && chats() < n; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return chats() >= n;
  }
  static Json chat(std::string content, int delay_ms = 0) {
    Json reply = {
        {"route", "chat"},
        {"chat",
         {{"content", std::move(content)}, {"usage", {{"hit", 0}, {"miss", 10}, {"output", 5}}}}}};
    if (delay_ms) reply["delayMs"] = delay_ms;
    return reply;
  }
  static std::string every_item() {
    return R"({"items":[)" + kItems.at("山门") + "," + kItems.at("夜行") + "," + kItems.at("出城") +
           "]}";
  }
  // What reached the day's spend, in billionths of a yuan.
  std::int64_t spend_today() {
    auto a = call("ai_spend_today");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : -1;
  }
  const Json settings_only = {{"modules", {"settings"}}};
  std::unique_ptr<testing::FakeModelServer> server;
};

TEST_F(WholeRunOnServer, ACancelDropsTheHeldRequestAndALaterRunCompletes) {
  ASSERT_TRUE(server->script(chat(every_item(), 20000)));
  ASSERT_TRUE(start(checked_permit(), settings_only).ok);
  ASSERT_TRUE(await_chats(1));
  const Rows before = results();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("ai_cancel").ok);
  const Json last = ended();
  // Ended within the request, not after the reply the server still holds.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last.at("cancelled"), true);
  EXPECT_EQ(last.at("error"), nullptr);
  EXPECT_EQ(results(), before);
  EXPECT_EQ(number("SELECT count(*) FROM ai_jobs"), 0);  // nothing came back to book
  EXPECT_EQ(chats(), 1u);

  server->reset();
  ASSERT_TRUE(server->script(Json::array(
      {chat(every_item()), chat(R"({"items":[{"id":1,"verdict":"changed","reason":"过了一年"}]})"),
       chat(R"({"groups":[]})")})));
  ASSERT_TRUE(start(checked_permit(), settings_only).ok);
  const Json done = ended();
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done.at("runId"), 2);
  EXPECT_EQ(done.at("cancelled"), false);
  EXPECT_EQ(done.at("error"), nullptr);
  EXPECT_EQ(done.at("settingsChapters"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM ai_candidates"), 3);
  EXPECT_EQ(server->pending(), 0u);
}

TEST_F(WholeRunOnServer, AnEmptyBalanceMidRunEndsItWithTheProvidersTextAndSendsNothingMore) {
  // The extraction is answered; the account runs dry at the first structure.
  ASSERT_TRUE(server->script(
      Json::array({chat(every_item()), {{"route", "chat"}, {"status", 402}, {"body", "{}"}}})));
  ASSERT_TRUE(start(checked_permit(), {{"modules", {"settings", "primary", "arcs"}}}).ok);
  const Json last = ended();
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last.at("error"), "DeepSeek 账户余额不足");
  EXPECT_EQ(last.at("cancelled"), false);
  EXPECT_EQ(last.at("settingsChapters"), 3);
  EXPECT_EQ(last.at("structures"), 0);
  EXPECT_EQ(last.at("structuresFailed"), 1);
  // No further structure, no check, no grouping and no arcs went out.
  EXPECT_EQ(chats(), 2u);
  // What was paid for is booked; the finished chapters' results are kept.
  const Rows jobs = rows("SELECT status || '|' || cost_fen FROM ai_jobs ORDER BY id");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], "done|1");
  EXPECT_EQ(rows("SELECT status || '|' || result_json || '|' || cost_fen FROM ai_jobs "
                 "ORDER BY id DESC LIMIT 1"),
            (Rows{"failed|NoBalance|0"}));
  EXPECT_EQ(status().at("spentFen"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM ai_candidates"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM ai_chapter_structures"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM arcs"), 0);
}

constexpr std::int64_t kBillionthsPerFen = 10'000'000;

TEST_F(WholeRunOnServer, RepliesOutsideTheProtocolEndTheRunAtOnceAndBookNoMoreThanTheEstimate) {
  const Json html = quillstead::testing::html_page_reply();
  const Json endless = quillstead::testing::endless_reply();
  const Json huge = quillstead::testing::huge_reply();
  // An answer whose usage no request could cost: refused, and an estimate
  // of at most what the request could cost is booked in its place.
  const Json absurd = {
      {"route", "chat"},
      {"chat", {{"content", every_item()}, {"usage", {{"miss", 500}, {"output", 4'000'000'000}}}}}};
  struct Case {
    const char* name;
    Json reply;
    bool books;  // what was booked is more than nothing
  };
  const std::vector<Case> cases = {{"an HTML page", html, false},
                                   {"an endless body", endless, false},
                                   {"64 MB", huge, false},
                                   {"a usage past what the request could cost", absurd, true}};
  for (const auto& [name, reply, books] : cases) {
    SCOPED_TRACE(name);
    server->reset();
    // As many as a run could ask for: one is all it may take.
    Json replies = Json::array();
    for (int i = 0; i < 16; ++i) replies.push_back(reply);
    ASSERT_TRUE(server->script(replies));
    auto estimate = call("ai_estimate", {{"mode", "new"}});
    ASSERT_TRUE(estimate.ok) << estimate.value.dump();
    const double max_fen = estimate.value.at("maxFen");
    const std::int64_t spent_before = spend_today();
    const std::int64_t shown_before = status().at("spentFen");

    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(start(checked_permit()).ok);
    const Json last = ended(std::chrono::seconds(60));
    ASSERT_TRUE(last.is_object());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    // The run says why it ended, and asked nothing after the first such reply.
    EXPECT_EQ(last.at("error"), "AI 的回答不完整，这部分没整理成功") << last.dump();
    EXPECT_EQ(last.at("cancelled"), false);
    EXPECT_EQ(chats(), 1u);
    // The step's record says what the service answered.
    EXPECT_EQ(rows("SELECT status || '|' || substr(result_json, 1, 9) FROM ai_jobs "
                   "ORDER BY id DESC LIMIT 1"),
              (Rows{"failed|BadReply("}));
    // The status shows what was booked, to the fen its records are kept in
    // (a step that cost anything at least 1).
    const std::int64_t booked = spend_today() - spent_before;
    const std::int64_t shown = status().at("spentFen").get<std::int64_t>() - shown_before;
    EXPECT_EQ(booked > 0, books) << booked;
    const std::int64_t in_fen = (booked + kBillionthsPerFen / 2) / kBillionthsPerFen;
    EXPECT_EQ(shown, booked > 0 ? std::max<std::int64_t>(in_fen, 1) : 0) << booked;
    // Within the estimate when nothing shows a charge; an answer with text
    // books the estimate of its own request, prompt included, which the
    // estimate of the run (its chapter text alone) does not count.
    if (!books) {
      EXPECT_LE(static_cast<double>(booked), max_fen * kBillionthsPerFen);
    }
  }
}

TEST_F(WholeRunOnServer, WhatEveryAttemptWasChargedIsWhatTheJobRecordsShow) {
  // A usage of exactly 1 fen at DeepSeek's prices: 500 × 2000 + 1125 × 8000.
  const Json fen = {{"hit", 0}, {"miss", 500}, {"output", 1125}};
  auto answer = [&](Json chat) {
    chat["usage"] = fen;
    return Json{{"route", "chat"}, {"chat", std::move(chat)}};
  };
  struct Case {
    const char* name;
    Json replies;
    std::string extraction_job;
  };
  const std::vector<Case> cases = {
      {"a refusal after its usage",
       Json::array({answer({{"content", nullptr}, {"finishReason", "content_filter"}})}),
       "failed|Refused|1"},
      {"a busy service, then an answer",
       Json::array({answer({{"finishReason", "insufficient_system_resource"}}),
                    answer({{"content", every_item()}}),
                    answer({{"content",
                             R"({"items":[{"id":1,"verdict":"changed","reason":"过了一年"}]})"}}),
                    answer({{"content", R"({"groups":[]})"}})}),
       "done|2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side(
        "DELETE FROM ai_jobs; DELETE FROM ai_candidate_sources; DELETE FROM ai_candidates;"
        "DELETE FROM ai_chapters; DELETE FROM ai_changes;");
    server->reset();
    ASSERT_TRUE(server->script(c.replies));
    const std::int64_t spent_before = spend_today();
    ASSERT_TRUE(start(checked_permit(), settings_only).ok);
    const Json last = ended(std::chrono::seconds(60));
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last.at("error"), nullptr);
    EXPECT_EQ(rows("SELECT status || '|' || CASE status WHEN 'done' THEN '' ELSE result_json || "
                   "'|' END || cost_fen FROM ai_jobs ORDER BY id LIMIT 1"),
              (Rows{c.extraction_job}));
    const std::int64_t booked = spend_today() - spent_before;
    EXPECT_GT(booked, 0);
    EXPECT_EQ(status().at("spentFen").get<std::int64_t>() * kBillionthsPerFen, booked);
    EXPECT_EQ(server->pending(), 0u);
  }
}

TEST_F(WholeRunOnServer, QuittingDuringARequestDoesNotWaitForTheReply) {
  ASSERT_TRUE(server->script(chat(every_item(), 20000)));
  ASSERT_TRUE(start(checked_permit(), settings_only).ok);
  ASSERT_TRUE(await_chats(1));
  const auto quit = std::chrono::steady_clock::now();
  app.shell().exit(0);
  ASSERT_TRUE(app.wait_exit());
  app.shell().stop();  // waits for every task that still holds the shell
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(5));
  std::lock_guard lock(state().running_job.mutex);
  EXPECT_FALSE(state().running_job.value.current);
  ASSERT_TRUE(state().running_job.value.last);
  EXPECT_TRUE(state().running_job.value.last->cancelled);
}

}  // namespace
}  // namespace quillstead::ai::run::whole_run_test
