// The AI results from end to end through the whole application on a real
// book file, with a scripted model: chapters are extracted and committed on
// the open book, the candidates and detected changes are listed, a decision
// is confirmed into the cards and the confirmation is taken back.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "llm/scripted_provider.h"
#include "mentions/mentions.h"
#include "results/extract_commits.h"
#include "results/extract_task.h"
#include "results/locate_items.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;

class AiResultsFlow : public testing::BookCommandsTest {
 protected:
  // The book's cards, every column of every row.
  std::vector<std::string> cards() {
    return testing::dump_tables(
        book, {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_aliases ORDER BY 1, 2",
               "SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
               "SELECT * FROM relation_edits ORDER BY id"});
  }
  std::vector<std::string> rows(std::string_view sql) { return testing::rows_of(book, sql); }

  // Work on the application's own open book, under its open-book lock.
  std::expected<void, AppError> on_open_book(const ai::results::BookWork& work) {
    auto& slot = app.shell().state<session::AppState>().book_slot;
    std::lock_guard lock(slot.mutex);
    if (!slot.value) return std::unexpected(AppError::no_book_open());
    return work(slot.value->conn);
  }
};

TEST_F(AiResultsFlow, ExtractListConfirmAndUndo) {
  const auto lin = create("person", "林墨");
  const std::map<std::int64_t, std::string> texts = {
      {70, "林墨今年十七岁，住在青石镇。\n苏晚是他的师妹。"},
      {80, "又过一年，林墨十八岁了。\n苏晚也来了。"}};
  for (const auto& [id, text] : texts)
    side("INSERT INTO chapters (id, title, sort, content) VALUES (" + std::to_string(id) + ", '第" +
         std::to_string(id) + "章', " + std::to_string(id) + ", '" + text + "')");

  // One batch per chapter, each answered by the scripted model.
  testing::ScriptedProvider provider;
  provider.queue_text(R"({"items":[{"name":"林墨","type":"person","fields":{"年龄":"十七岁"}},)"
                      R"({"name":"苏晚","type":"person","brief":"林墨的师妹"}]})");
  provider.queue_text(R"({"items":[{"name":"林墨","type":"person","fields":{"年龄":"十八岁"}}]})");

  ai::results::RequestSlots slots;
  runtime::CancelFlag cancel;
  ai::results::ExpectedChapters expected;
  for (const auto& [id, text] : texts)
    expected[id] = ai::results::ChapterRead{std::make_shared<const std::string>(text), 0};
  mentions::MentionMatcher matcher;
  ASSERT_TRUE(on_open_book([&](db::Connection& conn) -> std::expected<void, AppError> {
    auto entities = mentions::load_mention_entities(conn);
    if (!entities) return std::unexpected(std::move(entities.error()));
    matcher = mentions::build_mention_matcher(*entities);
    return {};
  }));
  const ai::results::ExtractShared shared{
      slots,    cancel,   [this](const ai::results::BookWork& w) { return on_open_book(w); },
      provider, expected, matcher,
      {}};

  // Each chapter's result is committed as the extraction phase commits it:
  // in a write transaction of its own on the open book, which marks the
  // detected changes stale for the next reader.
  ai::results::RunContext run([this](const ai::results::BookWork& w) { return on_open_book(w); },
                              cancel);
  std::unordered_map<std::int64_t, bool> pending;
  for (const auto& [id, text] : texts) pending[id] = false;
  for (const auto& [id, text] : texts) {
    auto outcome = ai::results::run_extract_batch(
        {ai::results::ExtractPiece{"第" + std::to_string(id) + "章", text, {}, id, 0}}, shared);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "cancelled" : outcome.error().debug());
    ASSERT_FALSE((*outcome)->failure);
    auto located = ai::results::locate_extracted_items(
        {(*outcome)->items, (*outcome)->pieces, (*outcome)->context.nearby_names, false, pending});
    ai::results::ChapterResult result;
    result.chapter = ai::results::make_analysed_chapter(id, text, std::nullopt);
    result.items = std::move(located.sources);
    result.observations = std::move(located.observations);
    auto code = ai::results::commit_chapter_observations(run, result);
    ASSERT_TRUE(code) << code.error().debug();
    EXPECT_EQ(*code, 0);
  }
  ASSERT_EQ(provider.requests().size(), 2u);

  // The candidates, by the cards they are of, and the change of 林墨's age.
  EXPECT_EQ(rows("SELECT name, type, status FROM ai_candidates ORDER BY name"),
            (std::vector<std::string>{"林墨|person|pending", "苏晚|person|pending"}));
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  const Json& change = listed.value[0];
  EXPECT_EQ(change["entityId"], lin);
  EXPECT_EQ(change["field"], "年龄");
  EXPECT_EQ(change["old"], "十七岁");
  EXPECT_EQ(change["new"], "十八岁");
  EXPECT_EQ(change["chapterId"], 80);

  // Accept 苏晚 as a new card and the age change; nothing else.
  const auto su = std::stoll(rows("SELECT id FROM ai_candidates WHERE name = '苏晚'").at(0));
  const auto before = cards();
  auto confirmed = call(
      "ai_confirm",
      {{"input",
        {{"accept",
          {{{"candidateId", su}, {"type", "person"}, {"name", "苏晚"}, {"notes", "林墨的师妹"}}}},
         {"acceptChanges", {change["id"]}}}}});
  ASSERT_TRUE(confirmed.ok) << confirmed.value.dump();
  EXPECT_EQ(confirmed.value["created"], 1);
  EXPECT_EQ(confirmed.value["updated"], 1);
  EXPECT_EQ(confirmed.value["changes"], 1);
  EXPECT_EQ(rows("SELECT name, source, notes FROM entities ORDER BY id"),
            (std::vector<std::string>{"林墨|manual|", "苏晚|ai|林墨的师妹"}));
  EXPECT_EQ(rows("SELECT key, value, from_chapter FROM entity_fields WHERE entity_id = " +
                 std::to_string(lin) + " ORDER BY id")
                .back(),
            "年龄|十八岁|80");
  EXPECT_EQ(call("ai_changes").value, Json::array());

  auto undone = call("ai_undo_confirm", {{"undo", confirmed.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_TRUE(undone.value.is_null());
  EXPECT_EQ(cards(), before);
  EXPECT_EQ(rows("SELECT name, status FROM ai_candidates ORDER BY name"),
            (std::vector<std::string>{"林墨|pending", "苏晚|pending"}));
  auto again = call("ai_changes");
  ASSERT_TRUE(again.ok) << again.value.dump();
  ASSERT_EQ(again.value.size(), 1u);
  EXPECT_EQ(again.value[0]["id"], change["id"]);
}

}  // namespace
}  // namespace quillstead::commands
