// The due-date and dormancy commands on the whole application and a real book.
#include <gtest/gtest.h>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/due_book.h"

namespace quillstead::commands {
namespace {

using json::Json;

// Answered for a place or count out of range, a chapter or clue of another draft, and a batch that
// is empty, too long or names a clue twice. The next text stands for an expected date that no
// longer matches, the third for a clue that is unknown or merged into another.
constexpr const char* kInvalidOrder = "章节顺序已经变了，请重试";
constexpr const char* kDueChanged = "伏笔的预计回收章已变化，请重新查看";
constexpr const char* kClueChanged = "伏笔已变化，请重新查看";

// Keeps the keys in the order chapterId, ordinal, source, against which the batch test compares
// the dumped answer.
Json due(Json chapter, Json ordinal, Json source) {
  return {{"chapterId", chapter}, {"ordinal", ordinal}, {"source", source}};
}
// All three null is how a clue without a due date is answered and stored.
const Json kNone = due(nullptr, nullptr, nullptr);

// Chapters 101…110 of the novel (all live), two episodes 201, 202 of a
// screenplay draft; clue 1 heads a group with member 4, clue 2 stands alone,
// clue 3 sits in the screenplay draft.
class DueCommands : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    // The base creates the book that side() then writes to, so it has to run first.
    BookCommandsTest::SetUp();
    side(testing::kDueBook);
  }
  // Every clue row, due columns and mute flag included.
  // Refused with `text`, or with the shell's argument text where `text` is
  // empty, and the clue rows still `rows`.
  void expect_refused(const testing::Answer& a, const std::string& text, const std::string& rows,
                      const char* name) {
    EXPECT_FALSE(a.ok) << name;
    if (text.empty()) {
      EXPECT_NE(a.value.get<std::string>().find("foreshadow_"), std::string::npos)
          << name << ": " << a.value.dump();
    } else {
      EXPECT_EQ(a.value, text) << name;
    }
    // Compares the rows after argument refusals as well, and catches a batch that wrote its first
    // edit before the second one failed.
    EXPECT_EQ(clue_rows(), rows) << name;
  }
  std::string clue_rows() {
    // A connection of its own reads what was committed to the file, apart from the application
    // that ran the command.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::string out;
    // quote() keeps a NULL apart from text: an undated, unmuted clue 2 reads 2 NULL NULL NULL 0,
    // while a source comes out as 'author' in its quotes.
    auto st = c->prepare(
        "SELECT id, quote(due_chapter_id), quote(due_ordinal), quote(due_source), dormant_muted "
        "FROM foreshadow_registry_clues ORDER BY id");
    EXPECT_TRUE(st);
    while (st->step().value_or(false))
      for (int i = 0; i < 5; ++i) out += st->text(i) + (i == 4 ? "\n" : " ");
    return out;
  }
  Json stored(std::int64_t clue) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    auto st = c->prepare(
        "SELECT due_chapter_id, due_ordinal, due_source FROM foreshadow_registry_clues WHERE "
        "id=?1");
    EXPECT_TRUE(st);
    st->bind(1, clue);
    // The clue has to exist; a query without a row would give no columns to read.
    EXPECT_TRUE(st->step().value_or(false));
    // Only column 2, the source, is text; the other two are integers. NULL is tested first so that
    // it becomes a JSON null and not 0 or an empty string.
    auto col = [&](int i) -> Json {
      if (st->is_null(i)) return nullptr;
      return i == 2 ? Json(st->text(i)) : Json(st->int64(i));
    };
    return due(col(0), col(1), col(2));
  }
  testing::Answer set(std::int64_t clue, Json value) {
    return call("foreshadow_due_set", {{"clueId", clue}, {"due", value}});
  }
  testing::Answer batch(Json edits) { return call("foreshadow_due_batch", {{"edits", edits}}); }
};

TEST_F(DueCommands, SetAnswersThePreviousDateWhichUndoesIt) {
  // Ordinal 3 lies within the ten chapters and is stored as the third one, 103, with the ordinal
  // left null. The answer is the date before the edit, here none.
  auto first = set(2, {{"ordinal", 3}, {"source", "weave"}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value, kNone);
  EXPECT_EQ(stored(2), due(103, nullptr, "weave"));

  // 12 is past the last chapter, so there is no id to store and the number itself stays. Without a
  // source in the request, author is filled in, which also replaces the earlier weave.
  auto second = set(2, {{"ordinal", 12}});
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value, due(103, nullptr, "weave"));
  EXPECT_EQ(stored(2), due(nullptr, 12, "author"));

  // Leaves due_source as the last set wrote it, so the clear below answers author along with
  // chapter 107.
  side("UPDATE foreshadow_registry_clues SET due_chapter_id=107, due_ordinal=NULL WHERE id=2");
  auto cleared = set(2, nullptr);
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.value, due(107, nullptr, "author"));
  EXPECT_EQ(stored(2), kNone);
  // The previous date goes back in as it was answered. It names both keys, but the ordinal is
  // null, so it does not count as giving a chapter and a number at once.
  auto undone = set(2, cleared.value);
  ASSERT_TRUE(undone.ok);
  EXPECT_EQ(stored(2), due(107, nullptr, "author"));
  // A missing `due` clears as null does.
  ASSERT_TRUE(call("foreshadow_due_set", {{"clueId", 2}}).ok);
  EXPECT_EQ(stored(2), kNone);
}

TEST_F(DueCommands, RefusalsWriteNothing) {
  // Clue 2 starts with a date, so that a clear that slipped through would show in the rows; the
  // shift cases also count from it.
  side("UPDATE foreshadow_registry_clues SET due_chapter_id=104, due_source='weave' WHERE id=2");
  const std::string rows = clue_rows();
  struct Case {
    const char* name;
    std::string cmd;
    Json args;
    std::string text;  // empty: the shell's argument error, which names the command
    std::int64_t draft = 1;
  };
  // The largest place is 99999: clue 2 stands at chapter 104, the fourth, so a shift by 99996
  // gives 100000 and is refused like the ordinal 100000. The count 18446744073709551615 is 2 to
  // the 64th minus 1, which reads as an unsigned number but fits no signed one, while -1 already
  // fails as an argument. Clue 1 has no date and the request no chapterId, so its shift has
  // nothing to count from. The source plan is stopped by the table's CHECK, whose text reaches the
  // caller.
  const Case cases[] = {
      {"chapter and number",
       "foreshadow_due_set",
       {{"clueId", 2}, {"due", {{"chapterId", 105}, {"ordinal", 3}}}},
       kInvalidOrder},
      {"number 0", "foreshadow_due_set", {{"clueId", 2}, {"due", {{"ordinal", 0}}}}, kInvalidOrder},
      {"number 100000",
       "foreshadow_due_set",
       {{"clueId", 2}, {"due", {{"ordinal", 100000}}}},
       kInvalidOrder},
      {"chapter of another draft",
       "foreshadow_due_set",
       {{"clueId", 2}, {"due", {{"chapterId", 201}}}},
       kInvalidOrder},
      {"a merged member",
       "foreshadow_due_set",
       {{"clueId", 4}, {"due", {{"ordinal", 3}}}},
       kClueChanged},
      {"a source of no kind",
       "foreshadow_due_set",
       {{"clueId", 2}, {"due", {{"ordinal", 3}, {"source", "plan"}}}},
       "读写书籍文件时出错：CHECK constraint failed: due_source IN ('author','weave')"},
      {"negative number", "foreshadow_due_set", {{"clueId", 2}, {"due", {{"ordinal", -1}}}}, ""},
      {"shift without a base",
       "foreshadow_due_shift",
       {{"clueId", 1}, {"chapters", 1}},
       kInvalidOrder},
      {"shift past the signed range",
       "foreshadow_due_shift",
       {{"clueId", 2}, {"chapters", 18446744073709551615ULL}},
       kInvalidOrder},
      {"shift past the planned limit",
       "foreshadow_due_shift",
       {{"clueId", 2}, {"chapters", 99996}},
       kInvalidOrder},
      {"shift by a negative count", "foreshadow_due_shift", {{"clueId", 2}, {"chapters", -1}}, ""},
      {"mute of an unknown clue",
       "foreshadow_dormant_mute",
       {{"clueId", 99}, {"muted", true}},
       kClueChanged},
      {"mute without the flag", "foreshadow_dormant_mute", {{"clueId", 2}}, ""},
      {"another draft",
       "foreshadow_due_set",
       {{"clueId", 2}, {"due", nullptr}},
       "当前打开的作品或稿件已经切换，这次操作已取消",
       2},
  };
  // One snapshot serves all the cases, so the book must be unchanged after each of them for the
  // next to mean anything.
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args, c.draft);
    expect_refused(a, c.text, rows, c.name);
  }
}

TEST_F(DueCommands, ShiftPostponesFromTheDueOrTheGivenChapter) {
  // 108 is the eighth chapter; three later is 11, past the ten, so the number is stored. The shift
  // also turns the source from weave to author.
  side("UPDATE foreshadow_registry_clues SET due_chapter_id=108, due_source='weave' WHERE id=2");
  auto later = call("foreshadow_due_shift", {{"clueId", 2}, {"chapters", 3}});
  ASSERT_TRUE(later.ok) << later.value.dump();
  EXPECT_EQ(later.value, due(108, nullptr, "weave"));
  EXPECT_EQ(stored(2), due(nullptr, 11, "author"));

  // Without a due date the count starts at the chapter the author is in.
  auto from = call("foreshadow_due_shift", {{"clueId", 1}, {"chapters", 1}, {"chapterId", 103}});
  ASSERT_TRUE(from.ok) << from.value.dump();
  EXPECT_EQ(from.value, kNone);
  // 103 is the third chapter, one later is the fourth, 104, which exists and is therefore stored
  // by id.
  EXPECT_EQ(stored(1), due(104, nullptr, "author"));

  // By nothing: the place is written again, a number within the chapters as that chapter.
  side("UPDATE foreshadow_registry_clues SET due_chapter_id=NULL, due_ordinal=6 WHERE id=1");
  ASSERT_TRUE(call("foreshadow_due_shift", {{"clueId", 1}, {"chapters", 0}}).ok);
  // Ordinal 6 came back as chapter 106, though the count was 0.
  EXPECT_EQ(stored(1), due(106, nullptr, "author"));
}

TEST_F(DueCommands, BatchAppliesEveryEditAndIsUndoneByRestores) {
  // Sets no source, so it stays NULL. The expected date below has to say so too, since the source
  // is compared as well.
  side("UPDATE foreshadow_registry_clues SET due_chapter_id=105 WHERE id=2");
  // An empty expected object reads as all null and matches the undated clue 1. The shift takes
  // clue 2 from the fifth chapter by -20, which would be -15 and is held at the first, 101. Unlike
  // foreshadow_due_shift, a batch accepts a negative count.
  auto done = batch(Json::array({{{"clueId", 1},
                                  {"expected", Json::object()},
                                  {"action", {{"kind", "set"}, {"due", {{"ordinal", 2}}}}}},
                                 {{"clueId", 2},
                                  {"expected", due(105, nullptr, nullptr)},
                                  {"action", {{"kind", "shift"}, {"chapters", -20}}}}}));
  ASSERT_TRUE(done.ok) << done.value.dump();
  const Json changes =
      Json::array({{{"clueId", 1}, {"before", kNone}, {"after", due(102, nullptr, "author")}},
                   {{"clueId", 2},
                    {"before", due(105, nullptr, nullptr)},
                    {"after", due(101, nullptr, "author")}}});
  EXPECT_EQ(done.value, changes);
  EXPECT_EQ(done.value.dump(), changes.dump());  // keys in declared order

  // Built from the answer alone: each after becomes the expected date, so a clue edited in between
  // would refuse the undo, and each before becomes the date to restore.
  Json undo = Json::array();
  for (const auto& c : done.value)
    undo.push_back({{"clueId", c["clueId"]},
                    {"expected", c["after"]},
                    {"action", {{"kind", "restore"}, {"due", c["before"]}}}});
  auto undone = batch(undo);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(stored(1), kNone);
  EXPECT_EQ(stored(2), due(105, nullptr, nullptr));  // the NULL source comes back as it was

  // An undo whose chapter has left the reading order since still puts it back.
  side("UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=107");
  // The restore writes the columns as given. The source is left out here and is stored as NULL,
  // where a set would have filled in author.
  auto restored =
      batch(Json::array({{{"clueId", 2},
                          {"expected", due(105, nullptr, nullptr)},
                          {"action", {{"kind", "restore"}, {"due", {{"chapterId", 107}}}}}}}));
  ASSERT_TRUE(restored.ok) << restored.value.dump();
  EXPECT_EQ(stored(2), due(107, nullptr, nullptr));
}

TEST_F(DueCommands, ABatchStandsOrFallsWhole) {
  // Gives clue 2 a date, which makes the expected kNone stale, and one that the restore cases can
  // name correctly so that they get past that comparison.
  side("UPDATE foreshadow_registry_clues SET due_ordinal=20, due_source='author' WHERE id=2");
  const std::string rows = clue_rows();
  // A set to the fourth chapter. It is valid for clue 1 with kNone, and several cases put it first
  // so that a good edit precedes the bad one.
  auto set_one = [](std::int64_t clue, Json expected) {
    return Json{{"clueId", clue},
                {"expected", expected},
                {"action", {{"kind", "set"}, {"due", {{"ordinal", 4}}}}}};
  };
  Json many = Json::array();
  for (int i = 0; i < 101; ++i) many.push_back(set_one(1, kNone));
  struct Case {
    const char* name;
    Json edits;
    std::string text;
  };
  // The first edit of a pair must not survive the failure of the second. The clearest case is the
  // source x, which only the table's CHECK refuses. The clue named twice also expects a date, 103,
  // that fits neither the stored one nor the 104 of the first edit, yet the answer is
  // kInvalidOrder and not kDueChanged, so the repetition is what counts. An empty text marks the
  // edits that cannot be read as arguments.
  const Case cases[] = {
      {"a stale second edit", Json::array({set_one(1, kNone), set_one(2, kNone)}), kDueChanged},
      {"the same clue twice",
       Json::array({set_one(1, kNone), set_one(1, due(103, nullptr, "author"))}), kInvalidOrder},
      {"a clue of another draft", Json::array({set_one(1, kNone), set_one(3, kNone)}),
       kInvalidOrder},
      {"a merged member", Json::array({set_one(1, kNone), set_one(4, kNone)}), kClueChanged},
      {"no edits", Json::array(), kInvalidOrder},
      {"101 edits", many, kInvalidOrder},
      {"a restore of another draft's chapter",
       Json::array({set_one(1, kNone),
                    {{"clueId", 2},
                     {"expected", due(nullptr, 20, "author")},
                     {"action", {{"kind", "restore"}, {"due", {{"chapterId", 201}}}}}}}),
       kInvalidOrder},
      {"a restore past the table's rules",
       Json::array(
           {set_one(1, kNone),
            {{"clueId", 2},
             {"expected", due(nullptr, 20, "author")},
             {"action", {{"kind", "restore"}, {"due", {{"ordinal", 5}, {"source", "x"}}}}}}}),
       "读写书籍文件时出错：CHECK constraint failed: due_source IN ('author','weave')"},
      {"an unknown action",
       Json::array({{{"clueId", 1}, {"expected", kNone}, {"action", {{"kind", "drop"}}}}}), ""},
      {"an edit without its expected date",
       Json::array({{{"clueId", 1}, {"action", {{"kind", "shift"}, {"chapters", 1}}}}}), ""},
  };
  for (const auto& c : cases) {
    auto a = batch(c.edits);
    expect_refused(a, c.text, rows, c.name);
  }
}

TEST_F(DueCommands, MuteAnswersThePreviousFlag) {
  // Both passes send muted true; want is the flag before the call, so the second one also shows
  // that muting twice is no error.
  for (bool want : {false, true}) {
    auto a = call("foreshadow_dormant_mute", {{"clueId", 2}, {"muted", true}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, want);
  }
  auto back = call("foreshadow_dormant_mute", {{"clueId", 2}, {"muted", false}});
  EXPECT_EQ(back.value, true);
  // The trailing 0 is the cleared flag, and the three NULLs show that muting did not touch the due
  // date.
  EXPECT_NE(clue_rows().find("2 NULL NULL NULL 0"), std::string::npos) << clue_rows();
}

// Every window hears "foreshadow-changed" after a committed registry edit, so
// that a page open on the registry elsewhere reads it again; a read or a
// refusal tells nothing.
TEST_F(DueCommands, ACommittedEditIsToldToEveryWindowAndAReadOrARefusalIsNot) {
  // Has to come before the first edit, as the notices counted below are those for this listener.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "foreshadow-changed"}}).ok);
  auto heard = [&] {
    std::vector<std::string> out;
    // Other events are passed over. The list grows over the whole test, so later checks count the
    // earlier notices too.
    for (const auto& e : app.events())
      if (e.event == "foreshadow-changed") out.push_back(e.label + " " + e.payload.dump());
    return out;
  };
  // The path goes through a JSON dump so that backslashes or quotes in it are escaped as they are
  // in the payload.
  const std::string told = "main {\"bookPath\":" + nlohmann::json(book.string()).dump() + "}";
  ASSERT_TRUE(set(2, {{"ordinal", 3}}).ok);
  ASSERT_EQ(heard(), std::vector<std::string>{told});

  ASSERT_TRUE(call("foreshadow_registry").ok);
  EXPECT_FALSE(set(99, {{"ordinal", 3}}).ok);
  EXPECT_FALSE(call("foreshadow_dormant_mute", {{"clueId", 99}, {"muted", true}}).ok);
  // Still the one notice of the first edit: the read and the two refusals for the unknown clue 99
  // added none.
  EXPECT_EQ(heard().size(), 1u);

  ASSERT_TRUE(call("foreshadow_dormant_mute", {{"clueId", 2}, {"muted", true}}).ok);
  EXPECT_EQ(heard(), (std::vector<std::string>{told, told}));
}

}  // namespace
}  // namespace quillstead::commands
