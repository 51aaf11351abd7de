// The frame-note commands on the whole application, with a real book file.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "db/sqlite.h"
#include "frame_notes/frame_notes.h"
#include "json/parse.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands::frame_note_commands_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// The line break is the fourth unit, so offset 4, where the two stages of SetUp meet, is the start
// of the second line.
constexpr const char* kText = "甲乙丙\n丁戊己";  // 7 units
// Answers a blank frame id and values out of range. The texts are compared whole, so a refusal for
// another reason does not pass for this one.
constexpr const char* kInvalid = "框架或目标总长无效，请重新打开这一章。";
// No row for this frame in the chapter; it is also what a second remove or move of the same note
// gets.
constexpr const char* kGone = "这张便签已经移动或删除。";
// Told for an attached note, whose stage exists, and for a planned one, which has a position.
// Neither may be removed or moved; only a detached note may.
constexpr const char* kFramed = "这张便签已有框架，请重新打开便签列表。";
// Covers a move onto the note itself and a move onto a frame that is neither a stage nor given a
// position.
constexpr const char* kTarget = "目标框架已变化，请重新选择。";
constexpr const char* kNoChapter = "找不到这一章，它可能已被删除";
// Stands between two joined notes, the target's text before it and the moved text after it.
constexpr const char* kRule = "\n\n────────\n\n";

// Chapter 41 with its two stages is the ground for nearly every test; 42 and 43 are there to be
// refused.
class FrameNoteCommands : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path book = app.root() / "长夜.dirad";

  // The three chapters differ in one point each: 41 is live in draft 1, 42 is deleted, and 43
  // belongs to the screenplay. They are inserted directly, so that their ids are known.
  void SetUp() override {
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    auto conn = open();
    ASSERT_TRUE(
        conn.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)"));
    auto st = conn.prepare(
        "INSERT INTO chapters (id, title, sort, content, draft_id, deleted_at) VALUES "
        "(41, '一', 10, ?1, 1, NULL), (42, '删', 11, ?1, 1, '2026-01-01'), "
        "(43, '集', 0, ?1, 2, NULL)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, kText).run());
    // Two current stages carry the frames f-a and f-b.
    Json stages = Json::parse(
        R"([{"frameId":"f-a","title":"起","startOffset":0,"endOffset":4},)"
        R"({"frameId":"f-b","slotKey":"[\"t1\",\"s1\"]","title":"承","startOffset":4,"endOffset":7}])");
    // Saved through the command and not by SQL, so the stages are stored as the application itself
    // stores them. Together they cover the text, 0 to 4 and 4 to 7, and only f-b has a slot key.
    auto saved =
        call("save_chapter_stages", with(base(), {{"content", kText}, {"stages", stages}}));
    ASSERT_TRUE(saved.ok) << saved.value.dump();
  }
  // A new connection for each use, held by the caller and closed with it. Failures are reported
  // with EXPECT, as a function that returns a value cannot use ASSERT.
  db::Connection open() {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn);
    conn->set_busy_timeout(5000);
    return std::move(*conn);
  }
  Json base(std::int64_t chapter = 41) {
    return {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", chapter}};
  }
  // Works on a copy of args, and a key in more replaces one of the same name. Tests use this to
  // swap the book path or the draft in base().
  static Json with(Json args, const Json& more) {
    for (auto it = more.begin(); it != more.end(); ++it) args[it.key()] = *it;
    return args;
  }
  // Fills the five fields used by every note. Position, slot key, target length and reserved rows
  // stay absent unless more names them, and more may also override the defaults, such as the
  // title.
  static Json note(const std::string& frame, const std::string& text, Json more = Json::object()) {
    Json n = {{"frameId", frame},
              {"title", "题" + frame},
              {"noteText", text},
              {"noteScope", "full"},
              {"noteOpen", false}};
    return with(std::move(n), more);
  }
  testing::Answer call(const std::string& cmd, Json args) {
    return app.call("main", cmd, std::move(args));
  }
  // The answer's text as the page receives it, members in their order.
  std::string raw(const std::string& cmd, const Json& args) {
    // Goes past app.call() to the handler in the command table, because the order of members can
    // only be compared in the text as it was written.
    lib::CommandContext ctx{app.shell(), cmd, "main", args};
    auto answer = app::command_table().find(cmd)(ctx);
    if (!answer) return "failed: " + answer.error().dump();
    return answer->is_text() ? std::string(answer->text().text()) : answer->value().dump();
  }
  testing::Answer save(Json n, std::int64_t chapter = 41) {
    return call("chapter_frame_note_save", with(base(chapter), {{"note", std::move(n)}}));
  }
  // Notes come back parsed, for comparisons where the order of members does not matter.
  Json read(std::int64_t chapter = 41) {
    auto r = call("chapter_frame_notes_read", base(chapter));
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  // Every stored row, for "nothing written" checks.
  std::string rows() {
    // quote() turns NULL into the word NULL. Without it one empty column would make the whole
    // joined row NULL, and group_concat would leave that row out. The update time is included too,
    // so a row written again with equal fields shows when its time has moved.
    auto conn = open();
    auto st = conn.prepare(
        "SELECT group_concat(chapter_id||'|'||frame_id||'|'||quote(slot_key)||'|'||title||'|'||"
        "quote(position)||'|'||note_text||'|'||note_scope||'|'||quote(target_chars)||'|'||"
        "note_open||'|'||quote(reserve_rows)||'|'||updated_at, ';') FROM "
        "(SELECT * FROM chapter_frame_notes ORDER BY chapter_id, frame_id)");
    EXPECT_TRUE(st);
    auto r = st->step();
    // With no rows at all group_concat gives NULL, which is read as an empty string.
    return r && *r && !st->is_null(0) ? st->text(0) : "";
  }
  void sql(const std::string& text) {
    auto conn = open();
    auto r = conn.exec(text);
    ASSERT_TRUE(r) << text;
  }
};

TEST_F(FrameNoteCommands, ReadListsNotesInPositionOrderWithEveryKey) {
  // Saved in an order that differs from the expected one, so a list in order of insertion would
  // fail.
  ASSERT_TRUE(save(note("p2", "二", {{"position", 2}})).ok);
  ASSERT_TRUE(save(note("f-a", "附")).ok);
  ASSERT_TRUE(save(note("z1", "", {{"position", 1}})).ok);
  ASSERT_TRUE(save(note("y1", "", {{"position", 1}})).ok);
  // Carries the largest accepted target length, 20000, and the smallest number of reserved rows,
  // 0; the refusal test goes one step past each. The 0 must also come back as 0 and not as null.
  ASSERT_TRUE(save(note("p0", "零",
                        {{"position", 0},
                         {"targetChars", 20000},
                         {"reserveRows", 0},
                         {"slotKey", "k"},
                         {"noteOpen", true}}))
                  .ok);
  // Equal positions: the older write first, then by frame id.
  sql("UPDATE chapter_frame_notes SET updated_at = 100 WHERE frame_id IN ('z1','y1')");
  Json notes = read();
  std::vector<std::string> order;
  for (const auto& n : notes) order.push_back(n["frameId"]);
  // f-a has no position and comes before position 0.
  EXPECT_EQ(order, (std::vector<std::string>{"f-a", "p0", "y1", "z1", "p2"}));
  // Index 1 is p0 in both readings, so the parsed answer and the raw text agree on the same note.
  EXPECT_EQ(Json::parse(raw("chapter_frame_notes_read", base()))[1].dump(), notes[1].dump());
  const std::string text = raw("chapter_frame_notes_read", base());
  EXPECT_NE(
      text.find(R"({"frameId":"p0","slotKey":"k","title":"题p0","position":0,"noteText":"零",)"
                R"("noteScope":"full","targetChars":20000,"reserveRows":0,"noteOpen":true})"),
      std::string::npos)
      << text;
  EXPECT_EQ(notes[0]["position"], nullptr);
  // A chapter without notes, or no chapter at all, reads empty.
  EXPECT_EQ(read(42), Json::array());
  EXPECT_EQ(read(9999), Json::array());
}

TEST_F(FrameNoteCommands, NoteArgumentReadsArrayFormAndScopeObject) {
  // The nine values stand in the order in which the text below lists the members, from the frame
  // id to the open flag. The scope as an object with a null value means the same as the plain word
  // "full".
  Json as_array = Json::parse(R"(["arr", null, "题", 3, "文", {"full": null}, null, 5, true])");
  ASSERT_TRUE(save(as_array).ok);
  const std::string text = raw("chapter_frame_notes_read", base());
  EXPECT_EQ(text, R"([{"frameId":"arr","slotKey":null,"title":"题","position":3,"noteText":"文",)"
                  R"("noteScope":"full","targetChars":null,"reserveRows":5,"noteOpen":true}])");
  // Shapes the reader refuses never reach the book.
  const std::string before = rows();
  // In turn: eight values instead of nine, a scope that does not exist, a position that is not
  // whole, and an object without its frame id.
  for (const Json& bad :
       {Json::parse(R"(["a", null, "题", 3, "文", "full", null, 5])"),
        note("a", "x", {{"noteScope", "most"}}), note("a", "x", {{"position", 1.5}}),
        Json::parse(R"({"title":"t","noteText":"","noteScope":"full","noteOpen":false})")}) {
    auto r = save(bad);
    EXPECT_FALSE(r.ok) << bad.dump();
    // The arguments are refused while being read, with a message unlike the fixed texts the
    // command gives for well-formed notes it will not take.
    EXPECT_NE(r.value.get<std::string>().find("invalid args"), std::string::npos) << r.value;
  }
  EXPECT_EQ(rows(), before);
}

// A key given twice inside the page's arguments never reaches the note reader
// as a value: the message reader leaves a refusal in its place.
TEST(FrameNoteRecord, ARepeatedKeyIsRefused) {
  // parse_message() itself does not report the repeated key; the refusal only comes out when the
  // note is read from the parsed value.
  const auto message = json::parse_message(
      R"({"args":{"note":{"frameId":"a","frameId":"b","title":"","noteText":"",)"
      R"("noteScope":"full","noteOpen":false}}})",
      64);
  auto note = frame_notes::deserialize_frame_note(message["args"]["note"]);
  ASSERT_FALSE(note);
  EXPECT_NE(note.error().find("duplicate"), std::string::npos) << note.error();
  const auto once = json::parse_message(
      R"({"args":{"note":{"frameId":"a","title":"","noteText":"","noteScope":"full",)"
      R"("noteOpen":false,"later":1}}})",
      64);
  EXPECT_TRUE(frame_notes::deserialize_frame_note(once["args"]["note"]));  // unknown keys are left
}

// The three notes stand for the three ways a position is treated: one with a slot key, one with a
// position but no key, and one with no position.
TEST_F(FrameNoteCommands, SaveTakesANewPositionOnlyWithinOneSlot) {
  ASSERT_TRUE(save(note("slot", "", {{"position", 1}, {"slotKey", "k"}})).ok);
  ASSERT_TRUE(save(note("bare", "", {{"position", 1}})).ok);
  ASSERT_TRUE(save(note("f-a", "")).ok);
  // The cases run in order on the same rows. The first moves "slot" from 1 to 4, and the two after
  // it must still find 4, so reordering them would change what is expected.
  struct Case {
    const char* frame;
    Json more;
    Json position;
  } cases[] = {
      {"slot", {{"position", 4}, {"slotKey", "k"}}, 4},
      {"slot", {{"position", 6}, {"slotKey", "other"}}, 4},  // another slot: kept
      {"slot", {{"slotKey", "other"}}, 4},                   // a save never clears it
      {"bare", {{"position", 5}}, 1},                        // no slot key: first position stays
      {"f-a", {{"position", 2}}, nullptr},                   // a framed note stays framed
  };
  for (const auto& c : cases) {
    // The save succeeds even where the new position is not taken; the rest of the note is written
    // all the same, which the text 改 shows.
    ASSERT_TRUE(save(note(c.frame, "改", c.more)).ok) << c.frame;
    for (const auto& n : read())
      if (n["frameId"] == c.frame) {
        EXPECT_EQ(n["position"], c.position) << c.frame << " " << c.more.dump();
        EXPECT_EQ(n["noteText"], "改");
      }
  }
}

TEST_F(FrameNoteCommands, RefusalsLeaveEveryRowAsItWas) {
  // Three notes in the three states: f-a has a stage, "plan" has a position, and "gone" has
  // neither. The move and remove cases below rely on each of them.
  ASSERT_TRUE(save(note("f-a", "附")).ok);                      // attached
  ASSERT_TRUE(save(note("plan", "计", {{"position", 0}})).ok);  // planned
  ASSERT_TRUE(save(note("gone", "离")).ok);                     // detached: no stage carries it
  // Written directly because the save command refuses a deleted chapter, yet the cases need a note
  // there: otherwise a missing row could explain the refusal as well.
  sql("INSERT INTO chapter_frame_notes (chapter_id, frame_id, updated_at) VALUES (42, 'old', 1)");
  const Json move = with(base(), {{"frameId", "gone"}});
  // The values lie one step outside the limits: 0 and 20001 for the target length, -1 and 2001 for
  // the reserved rows. An id of one ideographic space counts as blank. On chapter 43 of the other
  // draft a save finds no chapter, whereas the move finds no note named "old" and says so.
  struct Case {
    const char* name;
    std::string command;
    Json args;
    std::string text;
  } cases[] = {
      {"blank id", "chapter_frame_note_save", with(base(), {{"note", note("  ", "")}}), kInvalid},
      {"ideographic space id", "chapter_frame_note_save",
       with(base(), {{"note", note("\u3000", "")}}), kInvalid},
      {"target 0", "chapter_frame_note_save",
       with(base(), {{"note", note("n", "", {{"targetChars", 0}})}}), kInvalid},
      {"target 20001", "chapter_frame_note_save",
       with(base(), {{"note", note("n", "", {{"targetChars", 20001}})}}), kInvalid},
      {"reserve -1", "chapter_frame_note_save",
       with(base(), {{"note", note("n", "", {{"reserveRows", -1}})}}), kInvalid},
      {"reserve 2001", "chapter_frame_note_save",
       with(base(), {{"note", note("n", "", {{"reserveRows", 2001}})}}), kInvalid},
      {"negative position", "chapter_frame_note_save",
       with(base(), {{"note", note("n", "", {{"position", -1}})}}), kInvalid},
      {"deleted chapter", "chapter_frame_note_save", with(base(42), {{"note", note("n", "")}}),
       kNoChapter},
      {"other draft's chapter", "chapter_frame_note_save",
       with(base(43), {{"note", note("n", "")}}), kNoChapter},
      {"remove missing", "chapter_frame_note_remove", with(base(), {{"frameId", "none"}}), kGone},
      {"remove attached", "chapter_frame_note_remove", with(base(), {{"frameId", "f-a"}}), kFramed},
      {"remove planned", "chapter_frame_note_remove", with(base(), {{"frameId", "plan"}}), kFramed},
      {"remove on deleted chapter", "chapter_frame_note_remove",
       with(base(42), {{"frameId", "old"}}), kNoChapter},
      {"move missing", "chapter_frame_note_move",
       with(base(), {{"frameId", "none"}, {"dest", note("f-b", "")}}), kGone},
      {"move attached", "chapter_frame_note_move",
       with(base(), {{"frameId", "f-a"}, {"dest", note("f-b", "")}}), kFramed},
      {"move onto itself", "chapter_frame_note_move", with(move, {{"dest", note("gone", "")}}),
       kTarget},
      {"move onto a frame with no stage", "chapter_frame_note_move",
       with(move, {{"dest", note("nowhere", "")}}), kTarget},
      {"move with a bad target", "chapter_frame_note_move",
       with(move, {{"dest", note("f-b", "", {{"targetChars", 0}})}}), kInvalid},
      {"move on deleted chapter", "chapter_frame_note_move",
       with(base(42), {{"frameId", "old"}, {"dest", note("f-b", "")}}), kNoChapter},
      {"move on other draft", "chapter_frame_note_move",
       with(base(43), {{"frameId", "old"}, {"dest", note("f-b", "")}}), kGone},
  };
  // Taken once before the loop and compared after each case, so a write shows up at the case that
  // made it.
  const std::string before = rows();
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.value, c.text) << c.name;
    EXPECT_EQ(rows(), before) << c.name;
  }
}

TEST_F(FrameNoteCommands, BookChecksComeFirst) {
  for (const char* cmd : {"chapter_frame_notes_read", "chapter_frame_note_remove"}) {
    // No note "x" exists, so a remove that looked for the note first would answer that it is gone.
    // Getting the book's message instead proves the order. The reading command is sent the frame
    // id too, which lets both share the arguments.
    auto other = call(cmd, with(base(), {{"frameId", "x"}, {"bookPath", "/elsewhere.dirad"}}));
    EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消") << cmd;
    // The right book with the wrong draft is refused with the same text as another book.
    auto draft = call(cmd, with(base(), {{"frameId", "x"}, {"activeDraftId", 2}}));
    EXPECT_EQ(draft.value, "当前打开的作品或稿件已经切换，这次操作已取消") << cmd;
  }
}

TEST_F(FrameNoteCommands, MoveFoldsTheDetachedNoteIntoItsTarget) {
  // Shows what the joined note takes from where. When both have text, the two are joined and the
  // scope becomes "partial" although both were "full". A target length of 50 is taken over because
  // the target has none, while its own 3 reserved rows stay.
  struct Case {
    const char* name;
    Json moved;          // the detached note "gone"
    // When there is one, its text and title win over what the page sends in dest.
    Json stored;         // the target's stored note, or null
    // With nothing stored, a stage supplies its own title and slot key, so the page's 旧题 is not
    // used. For a planned frame, which has no stage, dest supplies the position.
    Json dest;           // what the page sends as the target
    // With no stored target the moved note's scope is kept, "partial" over the page's "full" and
    // the reverse. An empty moved text adds no separator and leaves the scope as it was.
    Json answer_fields;  // what the answer must hold
  } cases[] = {
      {"onto a stored note with text",
       note("gone", "A", {{"targetChars", 50}, {"noteOpen", true}}),
       note("f-b", "B", {{"reserveRows", 3}}),
       note("f-b", "page text is not used"),
       {{"noteText", std::string("B") + kRule + "A"},
        {"noteScope", "partial"},
        {"targetChars", 50},
        {"reserveRows", 3},
        {"noteOpen", true},
        {"title", "题f-b"}}},
      {"onto a stage without note",
       note("gone", "A", {{"noteScope", "partial"}}),
       nullptr,
       note("f-b", "", {{"noteScope", "full"}, {"title", "旧题"}}),
       {{"noteText", "A"},
        {"noteScope", "partial"},
        {"title", "承"},
        {"slotKey", "[\"t1\",\"s1\"]"},
        {"position", nullptr}}},
      {"an empty moved text",
       note("gone", ""),
       note("f-b", "B"),
       note("f-b", ""),
       {{"noteText", "B"}, {"noteScope", "full"}}},
      {"onto a planned frame",
       note("gone", "A"),
       nullptr,
       note("later", "", {{"position", 2}, {"noteScope", "partial"}}),
       {{"noteText", "A"}, {"noteScope", "full"}, {"position", 2}, {"frameId", "later"}}},
  };
  for (const auto& c : cases) {
    // Every case starts with no notes but with the stages from SetUp, so the count of one below is
    // a count of this case's own rows.
    sql("DELETE FROM chapter_frame_notes");
    ASSERT_TRUE(save(c.moved).ok) << c.name;
    if (!c.stored.is_null()) {
      ASSERT_TRUE(save(c.stored).ok) << c.name;
    }
    auto r = call("chapter_frame_note_move", with(base(), {{"frameId", "gone"}, {"dest", c.dest}}));
    ASSERT_TRUE(r.ok) << c.name << ": " << r.value.dump();
    for (auto it = c.answer_fields.begin(); it != c.answer_fields.end(); ++it)
      EXPECT_EQ(r.value[it.key()], *it) << c.name << " " << it.key();
    Json notes = read();
    // Also holds where a target was stored before: two rows go in, and the target is updated
    // rather than added a second time.
    ASSERT_EQ(notes.size(), 1u) << c.name;   // the moved row is gone
    EXPECT_EQ(notes[0], r.value) << c.name;  // the answer is the stored note
    // A second window's move of the same note finds it gone.
    auto again =
        call("chapter_frame_note_move", with(base(), {{"frameId", "gone"}, {"dest", c.dest}}));
    EXPECT_EQ(again.value, kGone) << c.name;
  }
}

// The attached note is there to show that the remove touches just the frame it names.
TEST_F(FrameNoteCommands, RemoveDeletesADetachedNoteOnce) {
  ASSERT_TRUE(save(note("gone", "离")).ok);
  ASSERT_TRUE(save(note("f-a", "附")).ok);
  auto r = call("chapter_frame_note_remove", with(base(), {{"frameId", "gone"}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Success has no value to return; the page gets null.
  EXPECT_EQ(r.value, nullptr);
  Json notes = read();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["frameId"], "f-a");
  EXPECT_EQ(call("chapter_frame_note_remove", with(base(), {{"frameId", "gone"}})).value, kGone);
}

TEST_F(FrameNoteCommands, ANoteWhoseStageWentIsDetached) {
  ASSERT_TRUE(save(note("f-a", "附")).ok);
  // While the stage f-a exists its note cannot be removed. The same note is moved further down,
  // after the stage has gone.
  EXPECT_EQ(call("chapter_frame_note_remove", with(base(), {{"frameId", "f-a"}})).value, kFramed);
  // The author re-cuts the stages: f-a's stage is gone, its note stays.
  Json one = Json::parse(R"([{"frameId":"f-c","title":"合","startOffset":0,"endOffset":7}])");
  // Replaces both stages by one that covers the whole text under a new frame id, so neither f-a
  // nor f-b has a stage any more.
  auto recut = call("save_chapter_stages", with(base(), {{"content", kText}, {"stages", one}}));
  ASSERT_TRUE(recut.ok) << recut.value.dump();
  EXPECT_EQ(read().size(), 1u);
  // Nothing was written to the note itself in between. Whether it is detached follows from the
  // current stages at the time of the command, not from something stored with the note.
  auto moved = call("chapter_frame_note_move",
                    with(base(), {{"frameId", "f-a"}, {"dest", note("f-c", "")}}));
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(moved.value["frameId"], "f-c");
  EXPECT_EQ(moved.value["noteText"], "附");
}

}  // namespace
}  // namespace quillstead::commands::frame_note_commands_test
