// Whole organise runs through the application as the page drives them: a
// permit from a key check, `ai_start` through the command table, every phase
// real against a real book, and the run's end awaited through `ai_status`.
// The model is an in-process service that answers each request by its kind,
// or the fake model server on 127.0.0.1 where the HTTP road matters (a reply
// held back, a service that refuses).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai/llm/permits.h"
#include "ai/llm/providers.h"
#include "ai/run/arcs_phase.h"
#include "ai/run/check_phase.h"
#include "ai/run/registry.h"
#include "servers/fake_model_server.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai::run {
namespace {

using llm::ChatAnswer;
using llm::ChatRequest;
using llm::LlmError;
using llm::LlmResult;
using nlohmann::json;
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
    {"山门",
     R"({"name":"林默","type":"person","brief":"外门弟子","fields":{"身份":"外门弟子"}},)"
     R"({"name":"青石镇","type":"place","brief":"山下小镇"})"},
    {"夜行",
     R"({"name":"苏晚","type":"person","brief":"镇口等人的姑娘"},)"
     R"({"name":"青石镇","type":"place","brief":"山下小镇"})"},
    {"出城",
     R"({"name":"林默","type":"person","brief":"内门弟子","fields":{"身份":"内门弟子"}},)"
     R"({"name":"苏晚","type":"person","brief":"同行的姑娘"})"},
};

// A reply as a careful model would give it to each kind of request.
std::string good_reply(Kind kind, const ChatRequest& r) {
  switch (kind) {
    case Kind::Impact: {
      // Every part of every group judged unchanged.
      json groups = json::array();
      for (const auto& g : json::parse(r.user).at("groups"))
        groups.push_back({{"id", g.at("id")}, {"certainUnchanged", g.at("parts")}});
      return json{{"groups", groups}}.dump();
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
      return R"({"stages":[{"title":"起","startParagraph":0},{"title":"转","startParagraph":1}]})";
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
                 (R"({"id":)" + id + R"(,"verdict":"changed","reason":"升了内门"})");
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
  std::function<std::optional<LlmResult<ChatAnswer>>(Kind, const ChatRequest&)> on_request;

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
      if (auto instead = on_request(kind, r)) return std::move(*instead);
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
    "(1, '山门', 1, '林默走进青石镇的山门。\n林默是外门弟子。'),"
    "(2, '夜行', 2, '林默夜里离开青石镇。\n苏晚在镇口等他。'),"
    "(3, '出城', 3, '林默成了内门弟子。\n苏晚和林默一起出城。');";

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
  testing::Answer start(std::uint64_t id, json extra = json::object()) {
    json args = {{"mode", "new"}, {"permit", id}};
    args.update(extra);
    return call("ai_start", args);
  }
  json status() {
    auto a = call("ai_status");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The last summary once the book's run is over, through the status the
  // page polls; null when it does not end in time.
  json ended(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto s = status();
      if (s.value("running", json()).is_null() && !s.value("last", json()).is_null())
        return s.at("last");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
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
    model->on_request = [this](Kind, const ChatRequest&) -> std::optional<LlmResult<ChatAnswer>> {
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
  const json last = ended();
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

  EXPECT_EQ(phases, (std::vector<std::string>{"extract", "structure", "check", "summary", "arcs"}));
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
            (Rows{"身份|外门弟子|内门弟子|changed"}));
  EXPECT_EQ(number("SELECT count(DISTINCT chapter_id) FROM ai_chapter_structures"), 3);
  EXPECT_EQ(rows("SELECT a.title || '|' || count(*) FROM chapters c JOIN arcs a ON a.id = c.arc_id "
                 "GROUP BY a.id"),
            (Rows{"出山|3"}));
  EXPECT_EQ(number("SELECT count(*) FROM ai_jobs WHERE status = 'done'"),
            number("SELECT count(*) FROM ai_jobs"));
  const std::int64_t spent = number("SELECT sum(cost_fen) FROM ai_jobs");
  EXPECT_EQ(spent, number("SELECT count(*) FROM ai_jobs"));
  const json after = status();
  EXPECT_EQ(after.at("spentFen"), spent);
  EXPECT_EQ(after.at("changes"), 1);
  EXPECT_EQ(after.at("last"), last);

  // The next start builds on what this run stored: nothing is due, so no
  // run starts and the model is not asked again.
  const Rows stored = results();
  const std::size_t asked = model->kinds().size();
  auto again = start(permit(model));
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(model->kinds().size(), asked);
  EXPECT_EQ(results(), stored);
}

}  // namespace
}  // namespace quillstead::ai::run
