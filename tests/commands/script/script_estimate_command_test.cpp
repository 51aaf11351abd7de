/*
 * Runs the script_estimate command on an open book and pins the cost it quotes for turning a
 * novel's chapters into a screenplay, along with how long the ticket it issues stays good. The
 * fixture fills three chapters with known character counts, makes a screenplay draft current and
 * replaces the steady clock with one the tests move by hand. Each quote goes through the command
 * itself, while redeemable() prepares the same conversion again from the book on disk and looks
 * the ticket up as a later step would. Tickets and the closing flag live in the open book's slot,
 * so tests that reach past the command take its mutex first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/script/conversion_tickets.h"
#include "commands/script/script_estimate.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "work/connection.h"

namespace quillstead::commands {
namespace script_estimate_command_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// 9000 visible characters in 90 paragraphs of 100.
std::string nine_thousand() {
  std::string text;
  for (int i = 0; i < 90; ++i) {
    // The break goes between paragraphs, not after the last: 90 × 100 characters plus 89 line
    // breaks. The estimates expect 9000, so neither the breaks nor the three UTF-8 bytes of each
    // character may enter the count.
    if (i) text += "\n";
    for (int j = 0; j < 100; ++j) text += "字";
  }
  return text;
}

// The novel's three chapters and a screenplay draft made current.
class ScriptEstimateCommand : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    const auto start = std::chrono::steady_clock::now();
    // The source reads `moved` through `this` at every call, so the clock stands still until a
    // test assigns `moved`. That lets a test land exactly on a ticket's last valid second without
    // waiting.
    state().steady_clock.source = [start, this] { return start + moved; };
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}).ok);
    // This runs while draft 1 holds just its first chapter; after the inserts below it would give
    // 9000 characters to all three. The text has no quote mark, so it can be spliced into the SQL
    // as it is.
    side("UPDATE chapters SET content = '" + nine_thousand() +
         "', word_count = 9000 WHERE draft_id = 1");
    // INSERT ... SELECT adds one row for each row it reads. The second chapter can select by draft
    // because one chapter is there; by the third there are two, so it selects by title to avoid
    // adding itself twice. Each new text counts 3 characters, giving 9000 + 3 + 3 = 9006 up to the
    // third.
    side(
        "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
        "SELECT volume_id, '第二章', 2, '二章。', 3, 1 FROM chapters WHERE draft_id = 1;"
        "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
        "SELECT volume_id, '第三章', 3, '三章。', 3, 1 FROM chapters WHERE title = '第一章'");
    first = chapter_id("第一章");
    third = chapter_id("第三章");
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    auto current = call("draft_set_current", {{"draftId", draft}});
    ASSERT_TRUE(current.ok) << current.value.dump();
  }

  session::AppState& state() { return app.shell().state<session::AppState>(); }
  std::int64_t chapter_id(const std::string& title) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE title = ?1", title);
    // A failed query and a missing title both come back as 0.
    return id && *id ? **id : 0;
  }
  void prefer(const std::string& provider) {
    const auto prefs = app.shell().folders().config / "prefs.json";
    std::filesystem::create_directories(prefs.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next estimate can read the new provider. The whole file is replaced, not merged.
    std::ofstream(prefs) << json{{"aiProvider", provider}}.dump();
  }
  // The defaults are the case priced in full by the first test; the others change one choice at a
  // time, so a different result can be put down to that choice.
  json input(std::int64_t through, const std::string& grouping = "story",
             const std::string& fidelity = "balanced", bool review = false) {
    return {{"draftId", draft},  {"throughChapterId", through}, {"grouping", grouping},
            {"syncLore", false}, {"fidelity", fidelity},        {"reviewOutline", review}};
  }
  testing::Answer estimate(const json& in, bool preview = false) {
    // The last argument is the draft the calling page believes is current. A mismatch is refused,
    // which one of the refusal cases provokes by passing 1 instead.
    return call("script_estimate",
                {{"target", {{"kind", "conversion"}, {"input", in}}}, {"previewOnly", preview}},
                draft);
  }
  json figures(std::uint64_t ticket, const char* provider, std::uint64_t characters,
               std::uint64_t requests, std::uint64_t min, std::uint64_t max) {
    return {{"ticket", ticket},     {"provider", provider}, {"characters", characters},
            {"requests", requests}, {"minFen", min},        {"maxFen", max}};
  }
  // Whether the ticket matches the book as it is now, as a redeemer asks.
  bool redeemable(std::uint64_t ticket, const json& in, ai::llm::Service provider) {
    auto target = screenplay::read_target({{"kind", "conversion"}, {"input", in}});
    EXPECT_TRUE(target);
    // Held until the function returns, because the connection and the ticket store are both used
    // by reference out of the slot.
    std::lock_guard lock(state().book_slot.mutex);
    auto& open = *state().book_slot.value;
    auto novel = work::open_work_readonly(open.path);
    EXPECT_TRUE(novel);
    // Preparing afresh, rather than keeping the result from the estimate, is what lets an edit
    // made in between show up as a mismatch.
    auto prepared = prepare_conversion(open.conn, *novel, draft, *target);
    if (!prepared) return false;
    return find_estimate_ticket(conversion_tickets(open), ticket, *target, draft, *prepared,
                                provider, state().steady_clock.now())
        .has_value();
  }

  std::chrono::steady_clock::duration moved{};
  std::int64_t first = 0, third = 0, draft = 0;
};

TEST_F(ScriptEstimateCommand, PricesTheWorkedExampleAndIssuesTicketsOneByOne) {
  auto preview = estimate(input(first), true);
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  // One planning request plus 9000 / 4500 = 2 writing requests makes 3. Ticket 0 marks a preview,
  // since issued ids start at 1.
  EXPECT_EQ(preview.value, figures(0, "DeepSeek", 9000, 3, 5, 18));
  // The preview took no id.
  EXPECT_EQ(estimate(input(first)).value, figures(1, "DeepSeek", 9000, 3, 5, 18));
  // Asking again for the same input issues a new id instead of handing back the earlier ticket.
  EXPECT_EQ(estimate(input(first)).value, figures(2, "DeepSeek", 9000, 3, 5, 18));
  prefer("openai");
  EXPECT_EQ(estimate(input(first), true).value, figures(0, "OpenAI", 9000, 3, 17, 62));
  EXPECT_EQ(estimate(input(first)).value, figures(3, "OpenAI", 9000, 3, 17, 62));
}

TEST_F(ScriptEstimateCommand, CountsByGroupingFidelityAndReview) {
  // 9000 + 3 + 3 visible characters over three chapters.
  const struct {
    std::string grouping, fidelity;
    bool review;
    std::uint64_t planning, writing;
  } cases[] = {
      {"story", "balanced", false, 1, 3},  // 9006 / 4500, rounded up
      {"story", "cinematic", false, 1, 1},     {"story", "faithful", false, 1, 4},
      {"perChapter", "balanced", false, 1, 3}, {"merge", "balanced", false, 1, 1},
      {"story", "balanced", true, 1, 0},
  };
  // With outline review on, only the planning request is counted, yet the characters stay at 9006
  // because the whole range is still read.
  for (const auto& c : cases) {
    auto a = estimate(input(third, c.grouping, c.fidelity, c.review), true);
    ASSERT_TRUE(a.ok) << a.value.dump();
    // The bounds come from cost_bounds itself, so this loop checks which request counts reach it;
    // the fen amounts are pinned as literals in the test above.
    const auto want =
        cost_bounds(c.planning, c.writing, 9006, ai::llm::prices_of(ai::llm::Service::DeepSeek));
    EXPECT_EQ(a.value["requests"], want.requests) << c.grouping << c.fidelity;
    EXPECT_EQ(a.value["characters"], 9006) << c.grouping << c.fidelity;
    EXPECT_EQ(a.value["minFen"], want.min_fen) << c.grouping << c.fidelity;
    EXPECT_EQ(a.value["maxFen"], want.max_fen) << c.grouping << c.fidelity;
  }
}

TEST_F(ScriptEstimateCommand, ARefusedEstimateIssuesNothing) {
  const auto before = bytes();
  const struct {
    const char* what;
    testing::Answer answer;
    std::string text;
  } cases[] = {
      {"an end chapter not to convert", estimate(input(424242)),
       "转换范围已变化，请重新选择结束章并预估"},
      {"another draft's page",
       call("script_estimate", {{"target", {{"kind", "conversion"}, {"input", input(first)}}}}, 1),
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  // The commands already ran, in order, while the array was being built; the loop only inspects
  // their answers.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.answer.ok) << c.what;
    EXPECT_EQ(c.answer.value, c.text) << c.what;
  }
  // An input with a key of its own and a mistyped flag are the shell's
  // argument errors.
  auto extra = input(first);
  extra["colour"] = "red";
  auto odd = estimate(extra);
  EXPECT_FALSE(odd.ok);
  EXPECT_NE(odd.value.get<std::string>().find("target"), std::string::npos) << odd.value;
  auto flag =
      call("script_estimate",
           {{"target", {{"kind", "conversion"}, {"input", input(first)}}}, {"previewOnly", "yes"}},
           draft);
  EXPECT_FALSE(flag.ok);
  EXPECT_TRUE(bytes() == before);
  // None of them advanced the counter.
  EXPECT_EQ(estimate(input(first)).value["ticket"], 1);
}

TEST_F(ScriptEstimateCommand, ATicketMatchesOnlyTheWorkItPriced) {
  const auto in = input(first);
  const auto ticket = estimate(in).value["ticket"].get<std::uint64_t>();
  using ai::llm::Service;
  // The untouched case comes first, so each refusal after it can be laid to the one thing that
  // changed: id, provider, grouping, age or text.
  EXPECT_TRUE(redeemable(ticket, in, Service::DeepSeek));
  EXPECT_FALSE(redeemable(ticket + 1, in, Service::DeepSeek));
  EXPECT_FALSE(redeemable(ticket, in, Service::OpenAi));
  EXPECT_FALSE(redeemable(ticket, input(first, "merge"), Service::DeepSeek));
  moved = 899s;
  EXPECT_TRUE(redeemable(ticket, in, Service::DeepSeek));
  // The limit is exclusive: a ticket 899 seconds old still matches, one of exactly 900 does not.
  moved = 900s;
  EXPECT_FALSE(redeemable(ticket, in, Service::DeepSeek));
  // Winding the clock back takes age out of the question before the chapter is edited.
  moved = 0s;
  side("UPDATE chapters SET content = content || '。' WHERE title = '第一章'");
  EXPECT_FALSE(redeemable(ticket, in, Service::DeepSeek));
}

TEST_F(ScriptEstimateCommand, ARunningConversionOrAClosedBookRefuses) {
  {
    // The inner scope releases the mutex before the command is called. The flag is cleared the
    // same way afterwards, so that the closed-book answer below owes nothing to it.
    std::lock_guard lock(state().book_slot.mutex);
    state().book_slot.value->script_closing = true;
  }
  EXPECT_EQ(estimate(input(first)).value, "当前打开的作品或稿件已经切换，这次操作已取消");
  {
    std::lock_guard lock(state().book_slot.mutex);
    state().book_slot.value->script_closing = false;
  }
  ASSERT_TRUE(call("close_book").ok);
  EXPECT_EQ(estimate(input(first)).value, "还没有打开任何书");
}

}  // namespace
}  // namespace script_estimate_command_test
}  // namespace quillstead::commands
