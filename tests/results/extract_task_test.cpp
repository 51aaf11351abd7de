// The chapter extraction task on a real book with a scripted model.
#include "results/extract_task.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "changes_book.h"
#include "llm/scripted_provider.h"

namespace quillstead::ai::results {
namespace {

// Runs whole extraction batches against a real book and a scripted model, from taking a request
// slot to the outcome. A task takes a permit, opens the book to prepare the context, opens it
// again to check that the chapters are still those the run read, and then asks the model. The
// tests change something between these steps (a chapter, the cancel flag, the open book, the
// slots) and check who is told and whether a call was made. Other tests look at the context JSON
// alone, or at the permit queue without any book.
constexpr std::string_view kOneItem = R"({"items":[{"name":"林照雪","type":"person"}]})";

class ExtractTask : public ChangesBook {
 protected:
  RequestSlots slots;
  runtime::CancelFlag cancel;
  testing::ScriptedProvider provider;
  // What the run read, by chapter id. A chapter whose row no longer agrees with its entry is
  // stale.
  ExpectedChapters expected;
  mentions::MentionMatcher matcher;
  std::vector<lore::CustomEntityType> categories;
  bool book_open = true;
  int book_visits = 0;
  // Runs at the given visit of the book, before the work (an author's edit).
  std::function<void(int)> on_visit;
  // Tasks on several threads share one connection and the visit counter, so book visits must take
  // turns.
  std::mutex book_mutex;

  // A chapter as the run read it.
  void analysed_chapter(std::int64_t id, const std::string& text) {
    // Row and expectation get the same text. A later call of chapter() alone changes the row and
    // leaves the expectation behind, which is how the tests make a chapter stale.
    chapter(id, text);
    expected[id] = ChapterRead{std::make_shared<const std::string>(text), 0};
  }
  // The label built from the id ends up in the chapter header of the prompt, so tests can search a
  // request for 第2章.
  static ExtractPiece piece(std::int64_t chapter_id, std::string text,
                            std::vector<std::string> context = {}) {
    return ExtractPiece{"第" + std::to_string(chapter_id) + "章", std::move(text),
                        std::move(context), chapter_id, 0};
  }
  // Takes a snapshot of the cards. Call it after inserting them; a card deleted later is still
  // found by the matcher.
  void build_matcher() {
    auto entities = mentions::load_mention_entities(conn);
    ASSERT_TRUE(entities);
    matcher = mentions::build_mention_matcher(*entities);
  }
  ExtractShared shared() {
    WithOpenBook with_book = [this](const BookWork& work) -> std::expected<void, AppError> {
      std::lock_guard lock(book_mutex);
      ++book_visits;
      // Runs with the mutex held, so the hook must use conn directly: going through with_book
      // again would lock the same mutex twice. It also runs before the open check.
      if (on_visit) on_visit(book_visits);
      if (!book_open) return std::unexpected(AppError::no_book_open());
      return work(conn);
    };
    return ExtractShared{slots,   cancel,    std::move(with_book), provider, expected,
                         matcher, categories};
  }
  // Prepares the context without a slot or a model call, for tests that look at the context alone.
  BatchContext context_of(std::vector<ExtractPiece>& batch) {
    StaleChapters stale;
    auto got = prepare_batch_context(conn, batch, expected, stale, matcher, categories);
    EXPECT_TRUE(got) << (got ? "" : got.error().debug());
    return got ? *got : BatchContext{};
  }
};

TEST_F(ExtractTask, SendsThePiecesAndReturnsTheItems) {
  analysed_chapter(1, "林照雪来了。");
  analysed_chapter(2, "她又走了。");
  build_matcher();
  provider.queue_text(std::string(kOneItem), false, {1, 2, 3});
  auto got = run_extract_batch({piece(1, "林照雪来了。"), piece(2, "她又走了。")}, shared());
  // Three endings must be told apart: an error, no outcome at all, and an outcome, which may
  // itself carry a model failure.
  ASSERT_TRUE(got && *got);
  const BatchOutcome& outcome = **got;
  EXPECT_FALSE(outcome.failure);
  ASSERT_EQ(outcome.items.size(), 1u);
  EXPECT_EQ(outcome.items[0].name, "林照雪");
  EXPECT_EQ(outcome.pieces.size(), 2u);
  EXPECT_TRUE(outcome.stale_chapters.empty());
  EXPECT_EQ(outcome.usage, (llm::TokenUsage{1, 2, 3}));
  ASSERT_EQ(provider.requests().size(), 1u);
  const std::string sent = "### 章节：第1章\n林照雪来了。\n\n### 章节：第2章\n她又走了。\n\n";
  EXPECT_TRUE(provider.requests()[0].user.ends_with(sent)) << provider.requests()[0].user;
  EXPECT_EQ(slots.available(), kRequestSlots);  // the permit went back
}

TEST_F(ExtractTask, ABatchWhoseChaptersAllChangedMakesNoCall) {
  analysed_chapter(1, "林照雪来了。");
  analysed_chapter(2, "她又走了。");
  // Rewrites the row while expected keeps the old text; the next line deletes the other chapter.
  chapter(1, "全新的一章。");
  run("UPDATE chapters SET deleted_at = 'x' WHERE id = 2");
  provider.queue_text(std::string(kOneItem));
  auto got = run_extract_batch({piece(1, "林照雪来了。"), piece(2, "她又走了。")}, shared());
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE((*got)->failure);
  EXPECT_TRUE((*got)->items.empty());
  EXPECT_TRUE((*got)->pieces.empty());
  // A rewritten chapter and a deleted one are both listed with 2.
  EXPECT_EQ((*got)->stale_chapters, (StaleChapters{{1, 2}, {2, 2}}));
  EXPECT_EQ(provider.calls.load(), 0);
}

TEST_F(ExtractTask, AChapterChangedBeforeTheCallIsDroppedAndTheRestAskedAgain) {
  analysed_chapter(1, "林照雪来了。");
  analysed_chapter(2, "她又走了。");
  // Visit 1 prepares; visit 2 is the check before the call, just after the
  // author changed chapter 2.
  on_visit = [this](int visit) {
    if (visit == 2) chapter(2, "她留下了。");
  };
  provider.queue_text(std::string(kOneItem));
  auto got = run_extract_batch({piece(1, "林照雪来了。"), piece(2, "她又走了。")}, shared());
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->stale_chapters, (StaleChapters{{2, 2}}));
  ASSERT_EQ((*got)->pieces.size(), 1u);
  EXPECT_EQ((*got)->pieces[0].chapter_id, 1);
  // The remaining piece goes out in a single request without chapter 2, so the dropped chapter
  // never reaches the model.
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(provider.requests()[0].user.find("第2章"), std::string::npos);
  EXPECT_EQ((*got)->items.size(), 1u);
}

TEST_F(ExtractTask, StoppingErrorsCancelTheRunAndQueuedBatchesEndWithoutOutcome) {
  struct Case {
    llm::LlmError error;
    bool stops;
  };
  // The first four errors raise the cancel flag. A server or network error fails its own batch and
  // lets the run go on.
  const Case cases[] = {
      {llm::LlmError::no_balance(), true}, {llm::LlmError::bad_key(), true},
      {llm::LlmError::region(), true},     {llm::LlmError::rejected("x"), true},
      {llm::LlmError::server(503), false}, {llm::LlmError::network("断了"), false}};
  analysed_chapter(1, "林照雪来了。");
  for (const Case& c : cases) {
    // A flag still raised from the previous case would end this batch before it asked the model.
    cancel = runtime::CancelFlag{};
    provider.queue_failure(c.error);
    auto got = run_extract_batch({piece(1, "林照雪来了。")}, shared());
    ASSERT_TRUE(got && *got) << c.error.diagnostic();
    EXPECT_EQ((*got)->failure, c.error);
    EXPECT_EQ(cancel.raised(), c.stops) << c.error.diagnostic();
  }
  // After NoBalance the next queued batch ends without an outcome, no call.
  cancel = runtime::CancelFlag{};
  provider.queue_failure(llm::LlmError::no_balance());
  ASSERT_TRUE(run_extract_batch({piece(1, "林照雪来了。")}, shared()));
  const int calls = provider.calls.load();
  auto next = run_extract_batch({piece(1, "林照雪来了。")}, shared());
  ASSERT_TRUE(next);
  // No outcome, as opposed to the batch before it, whose failure is kept inside an outcome.
  EXPECT_FALSE(*next);
  EXPECT_EQ(provider.calls.load(), calls);
}

TEST_F(ExtractTask, NoOpenBookEndsTheTaskWithItsError) {
  analysed_chapter(1, "林照雪来了。");
  book_open = false;
  auto got = run_extract_batch({piece(1, "林照雪来了。")}, shared());
  // A closed book ends the task with an error of its own, unlike a model failure, which is part of
  // the outcome.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "还没有打开任何书");
  EXPECT_EQ(provider.calls.load(), 0);
}

TEST_F(ExtractTask, ContextCardsFieldsAndNearbyNames) {
  analysed_chapter(1, "第一章。");
  const std::int64_t lin = card("person", "林照雪");
  run("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + std::to_string(lin) + ", ?1)",
      "小雪");
  run("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + std::to_string(lin) +
          ", '外貌', ?1, 1)",
      std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多出来的字"));
  run("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + std::to_string(lin) +
          ", '爱好', ?1, 2)",
      std::string(" \u3000"));
  run("INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) VALUES (" +
          std::to_string(lin) + ", '身份', ?1, 3, 1)",
      std::string("剑客"));
  const std::int64_t shen = card("person", "沈孤鸿");
  card("place", "青云宗");
  build_matcher();

  std::vector<ExtractPiece> batch{
      piece(1, "她拔出了剑。", {"沈孤鸿看着林照雪。"}),  // two cards: no nearby name
      piece(1, "又是一剑。", {"", "青云宗，青云宗。"}),  // the first naming line decides
      piece(1, "小雪笑了。", {"沈孤鸿来了。"}),
  };
  const BatchContext context = context_of(batch);
  // Cards named in the pieces come first, here 林照雪 through her alias 小雪, then the nearby ones in
  // piece order. The long value stops after 30 characters, the blank one is left out, and a field
  // with a starting chapter says so in brackets.
  EXPECT_EQ(
      context.context_json,
      R"({"items":[{"aliases":["小雪"],"fields":["外貌=一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",)"
      R"("身份=剑客（第1章起）"],"name":"林照雪","type":"person"},)"
      R"({"aliases":[],"fields":[],"name":"青云宗","type":"place"},)"
      R"({"aliases":[],"fields":[],"name":"沈孤鸿","type":"person"}],)"
      R"("nearby":[{"name":"青云宗","piece":2},{"name":"沈孤鸿","piece":3}]})");
  // One entry for each piece, counted from 0, while the JSON counts pieces from 1: index 1 here is
  // piece 2 there.
  EXPECT_EQ(context.nearby_names,
            (std::vector<std::optional<std::string>>{std::nullopt, "青云宗", "沈孤鸿"}));
  // Aliases are keys as well, with the type of their card.
  EXPECT_EQ(context.known_names.at("小雪"), "person");
  EXPECT_EQ(context.known_names.at("青云宗"), "place");
  (void)shen;
}

TEST_F(ExtractTask, AtMostFortyCardsMentionedFirstThenNearby) {
  analysed_chapter(1, "第一章。");
  std::string text;
  for (int i = 41; i >= 1; --i) {
    // Adding 100 gives each name three digits, so no name is the beginning of another and each
    // mention is plain.
    const std::string name = "人物" + std::to_string(100 + i);
    card("person", name);
    text += name + "。";
  }
  card("place", "青云宗");
  build_matcher();
  std::vector<ExtractPiece> batch{piece(1, text, {"青云宗。"})};
  const BatchContext context = context_of(batch);
  const auto object = nlohmann::json::parse(context.context_json);
  ASSERT_EQ(object["items"].size(), kContextCardLimit);
  EXPECT_EQ(object["items"][0]["name"], "人物141");  // text order, not id order
  // The text runs from 141 down to 101. Forty cards reach 102, so 人物101 is already cut off before
  // the nearby card is considered.
  EXPECT_EQ(object["items"][39]["name"], "人物102");
  // The nearby card comes after forty mentioned ones and is left out.
  EXPECT_EQ(context.nearby_names, (std::vector<std::optional<std::string>>{std::nullopt}));

  std::vector<ExtractPiece> few{piece(1, "人物101来了。", {"青云宗。"})};
  const auto small = nlohmann::json::parse(context_of(few).context_json);
  // With room left, the nearby card follows the mentioned one.
  ASSERT_EQ(small["items"].size(), 2u);
  EXPECT_EQ(small["items"][1]["name"], "青云宗");
}

TEST_F(ExtractTask, CardsOfDeletedCategoriesStayOut) {
  analysed_chapter(1, "第一章。");
  run("INSERT INTO custom_entity_types (sort, id, label) VALUES (1, 'custom:境界', '境界')");
  card("custom:境界", "金丹期");
  card("custom:功法", "太虚剑诀");
  card("item", "青锋剑");
  build_matcher();
  // 功法 is not among the categories, so its card stays out although the matcher finds its name in
  // the text.
  categories = {{"custom:境界", "境界"}};
  std::vector<ExtractPiece> batch{piece(1, "金丹期的他用太虚剑诀挥动青锋剑。")};
  const auto object = nlohmann::json::parse(context_of(batch).context_json);
  ASSERT_EQ(object["items"].size(), 2u);
  EXPECT_EQ(object["items"][0]["name"], "金丹期");
  EXPECT_EQ(object["items"][1]["name"], "青锋剑");
}

TEST_F(ExtractTask, ClosedSlotsEndTheTaskWithoutOutcome) {
  analysed_chapter(1, "林照雪来了。");
  slots.close();
  auto got = run_extract_batch({piece(1, "林照雪来了。")}, shared());
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  // The slot is asked for before the book is opened, so closed slots leave the book untouched.
  EXPECT_EQ(book_visits, 0);
  EXPECT_EQ(provider.calls.load(), 0);
}

TEST_F(ExtractTask, ACancelBeforeTheCallEndsWithoutItemsOrCall) {
  analysed_chapter(1, "林照雪来了。");
  on_visit = [this](int visit) {
    if (visit == 1) cancel.raise();  // the author stops the run while the batch prepares
  };
  provider.queue_text(std::string(kOneItem));
  auto got = run_extract_batch({piece(1, "林照雪来了。")}, shared());
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE((*got)->failure);
  EXPECT_TRUE((*got)->items.empty());
  // The batch was already under way, so it ends with an outcome that keeps its piece, has no items
  // and names no failure.
  EXPECT_EQ((*got)->pieces.size(), 1u);
  EXPECT_EQ(provider.calls.load(), 0);
}

TEST_F(ExtractTask, ACardDeletedSinceTheMatcherWasBuiltIsSkipped) {
  analysed_chapter(1, "第一章。");
  const std::int64_t gone = card("person", "林照雪");
  card("person", "沈孤鸿");
  build_matcher();
  run("UPDATE entities SET deleted_at = 'x' WHERE id = " + std::to_string(gone));
  std::vector<ExtractPiece> batch{piece(1, "林照雪与沈孤鸿。", {"林照雪。"})};
  const BatchContext context = context_of(batch);
  EXPECT_EQ(
      context.context_json,
      R"({"items":[{"aliases":[],"fields":[],"name":"沈孤鸿","type":"person"}],"nearby":[]})");
  // The stale match is dropped on both paths: as a mentioned card and as a nearby name.
  EXPECT_EQ(context.nearby_names, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_FALSE(context.known_names.contains("林照雪"));
}

TEST_F(ExtractTask, AtMostThreeBatchesAskAtOnce) {
  analysed_chapter(1, "林照雪来了。");
  // A standing reply instead of a queued one, since seven calls will be answered in an unknown
  // order.
  provider.text = std::string(kOneItem);
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  provider.on_call = [&] {
    const int now = ++active;
    int seen = most.load();
    // A failed exchange loads the current maximum into seen, so the loop ends once this thread has
    // stored its count or another has stored one at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holds the call open long enough for others to overlap; otherwise too many calls at once
    // could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --active;
  };
  const ExtractShared common = shared();
  std::atomic<int> outcomes{0};
  std::vector<std::thread> tasks;
  for (int i = 0; i < 7; ++i)
    tasks.emplace_back([&] {
      auto got = run_extract_batch({piece(1, "林照雪来了。")}, common);
      if (got && *got && (*got)->items.size() == 1) ++outcomes;
    });
  for (auto& t : tasks) t.join();
  EXPECT_EQ(outcomes.load(), 7);
  // An upper bound, not equality: how many calls really overlap depends on the scheduler.
  EXPECT_LE(most.load(), static_cast<int>(kRequestSlots));
  EXPECT_EQ(provider.calls.load(), 7);
}

TEST(ItemsResultJson, ListsTheItemsWithSortedKeys) {
  EXPECT_EQ(items_result_json({}), R"({"items":[]})");
  lore::Found found;
  found.name = "林照雪";
  found.kind = "person";
  found.aliases = {"小雪"};
  found.brief = "剑客";
  // The kind is written under the key "type", and the empty links, fields and parent do not
  // appear.
  EXPECT_EQ(items_result_json(std::vector<lore::Found>{found}),
            R"({"items":[{"aliases":["小雪"],"brief":"剑客","name":"林照雪","type":"person"}]})");
}

TEST(RequestSlots, HandsOutPermitsInArrivalOrderAndClosing) {
  RequestSlots slots(1);
  auto first = slots.acquire();
  ASSERT_TRUE(first);
  EXPECT_EQ(slots.available(), 0u);
  std::vector<int> order;
  std::mutex order_mutex;
  std::vector<std::thread> waiters;
  std::atomic<bool> done{false};
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it while the thread runs.
    waiters.emplace_back([&, i] {
      auto permit = slots.acquire();
      {
        std::lock_guard lock(order_mutex);
        // Records the waiter's number when it got the permit and -1 when it was turned away.
        order.push_back(permit ? i : -1);
      }
      while (!done.load()) std::this_thread::yield();  // keep the permit
    });
    // One at a time, so the arrival order is known.
    while (slots.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  first.reset();  // the oldest waiter gets it; the other waits for the close
  // Waits until the first waiter has recorded its permit. Closing earlier could turn both away.
  while (true) {
    std::lock_guard lock(order_mutex);
    if (!order.empty()) break;
  }
  slots.close();
  while (true) {
    std::lock_guard lock(order_mutex);
    if (order.size() == 2) break;
  }
  // Set only after both entries are in. If the first waiter gave its permit back sooner, the
  // second could receive it instead of being turned away by the close. It must come before the
  // joins, as the waiters spin until then.
  done = true;
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, -1}));
  // The permit is back by now, yet a closed queue hands out nothing.
  EXPECT_FALSE(slots.acquire());
}

}  // namespace
}  // namespace quillstead::ai::results
