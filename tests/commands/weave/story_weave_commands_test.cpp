// The story weave commands on the whole application with real book files:
// read, save and conflict, the tidied old layout and its one backup, anchors
// after a screenplay save, and one chapter's anchor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "weave/clock.h"
#include "weave/format.h"
#include "weave/messages.h"
#include "weave/weave_docs.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using weave::docs_testing::kDay;

// Goes through the weave's own text form, so the tests send a document in the layout that the
// program writes.
Json doc_json(const weave::Document& d) { return Json::parse(weave::weave_document_text(d)); }

// Every file or folder under `root` whose name holds `word`.
std::vector<fs::path> named(const fs::path& root, std::string_view word) {
  std::vector<fs::path> out;
  // With the error code, a root that does not exist gives an empty list instead of an exception.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().find(word) != std::string::npos) {
      out.push_back(it->path());
      // A folder that matches is listed once and not entered, so matching files inside it do not
      // add to the count.
      if (it->is_directory()) it.disable_recursion_pending();
    }
  return out;
}

class StoryWeaveCommands : public testing::BookCommandsTest {
 protected:
  std::string row(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    auto v = db::query_value<std::string>(*c, sql);
    EXPECT_TRUE(v);
    return v && *v ? **v : std::string("<none>");
  }
  // `extra` comes by value because the revision and the document are added to it; callers use it
  // for additional arguments such as `confirmMigration`.
  testing::Answer save(const Json& doc, std::int64_t rev, Json extra = Json::object(),
                       std::int64_t draft = 1) {
    extra["expectedRevision"] = rev;
    extra["document"] = doc;
    return call("story_weave_save", extra, draft);
  }
};

TEST_F(StoryWeaveCommands, NewBookReadsTheDefaultSavesAndConflicts) {
  // The clock is fixed so that nothing in this test depends on the day it runs.
  app.shell().state<session::AppState>().weave_clock =
      weave::fixed_clock(1767225600 /* 2026-01-01 UTC */, 8 * 3600);
  auto read = call("story_weave_read");
  ASSERT_TRUE(read.ok) << read.value.dump();
  // Revision 0 stands for a weave that was not saved yet, and the first save has to name it as the
  // revision it expects.
  EXPECT_EQ(read.value["revision"], 0);
  EXPECT_EQ(read.value["movedScenes"], 0);
  EXPECT_FALSE(read.value.contains("pinnedChapters"));
  EXPECT_FALSE(read.value.contains("script"));
  EXPECT_EQ(row("SELECT count(*) FROM story_weave"), "0");  // the read stores nothing

  const Json first = read.value["document"];
  auto saved = save(first, 0);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, Json::parse(R"({"status":"saved","revision":1})"));
  auto again = call("story_weave_read", {{"includeAnchors", true}, {"includeScript", true}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["revision"], 1);
  EXPECT_EQ(again.value["document"], first);
  // `pinnedChapters` appears when anchors are asked for, even as an empty list; the plain read
  // above leaves the key out.
  EXPECT_EQ(again.value["pinnedChapters"], Json::array());
  EXPECT_FALSE(again.value.contains("script"));  // a novel draft

  // A conflict is an answer with a status and the current revision, so the page can tell it from a
  // refusal. The stale document must not have touched the file.
  const std::string stored = bytes();
  EXPECT_EQ(save(doc_json(weave::docs_testing::small_weave()), 0).value,
            Json::parse(R"({"status":"conflict","revision":1})"));
  EXPECT_EQ(bytes(), stored);
}

TEST_F(StoryWeaveCommands, RefusalsWriteNothing) {
  Json good = doc_json(weave::docs_testing::small_weave());
  ASSERT_TRUE(save(good, 0).ok);
  const std::string stored = bytes();
  Json unknown = good;
  unknown["tracks"][0]["shade"] = 1;
  Json too_many = good;
  // One chapter past the bound of 17,543 that the message names.
  too_many["parts"][0]["chapters"] = 17544;
  Json telling_out = good;
  telling_out["parts"][0]["occurrences"][0]["span"] = 11;
  struct Case {
    const char* what;
    testing::Answer answer;
    std::string text;
  };
  // The saves run while this table is built, so all five are done before the loop looks at the
  // first answer. An empty `text` marks the case refused as `invalid args`, where a part of the
  // message is compared.
  const Case cases[] = {
      {"unknown key", save(unknown, 1), ""},
      {"other draft", save(good, 1, Json::object(), 2),
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"too many chapters", save(too_many, 1), "故事脉络的预计总章数最多为 17543 章。"},
      {"telling past the part", save(telling_out, 1), "故事脉络中的讲述超出了预计章数。"},
      {"negative revision", save(good, -1), "故事脉络的保存版本无效，请重新打开这本书。"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.answer.ok) << c.what;
    if (!c.text.empty())
      EXPECT_EQ(c.answer.value, c.text) << c.what;
    else
      EXPECT_NE(c.answer.value.get<std::string>().find("invalid args"), std::string::npos)
          << c.what << ": " << c.answer.value.dump();
  }
  EXPECT_EQ(bytes(), stored);
}

TEST_F(StoryWeaveCommands, OversizedDocumentsAreRefusedBeforeTheyAreRead) {
  Json good = doc_json(weave::docs_testing::small_weave());
  ASSERT_TRUE(save(good, 0).ok);
  const std::string stored = bytes();

  Json huge_title = good;
  huge_title["tracks"][0]["title"] = std::string(20'000'000, 'a');
  Json long_text = good;
  long_text["facts"][1]["beats"][0]["text"] = std::string(weave::kMaxWeaveTextBytes + 1, 'a');
  Json many_tracks = good;
  for (int i = 0; i < 200'000; ++i) {
    Json track = good["tracks"][1];
    // Each copy gets its own id, so the number of tracks is what is wrong with the document, not a
    // repeated id.
    track["id"] = "t-" + std::to_string(i);
    many_tracks["tracks"].push_back(std::move(track));
  }
  Json many_beats = good;
  for (std::size_t i = 0; i <= weave::kMaxWeaveItems; ++i)
    many_beats["facts"][1]["beats"].push_back({{"id", "b-" + std::to_string(i)}, {"text", ""}});
  // Each text within its bound, all of them together past the document's.
  Json many_bytes = good;
  // The division rounds down, so one title more is sure to pass the total. With bounds of 100 and
  // 30 bytes it would be 3 + 1 = 4 titles, 120 bytes.
  const std::size_t long_titles = weave::kMaxWeaveBytes / weave::kMaxWeaveTextBytes + 1;
  for (std::size_t i = 0; i < long_titles; ++i) {
    Json track = good["tracks"][1];
    track["id"] = "t-" + std::to_string(i);
    track["title"] = std::string(weave::kMaxWeaveTextBytes, 'a');
    many_bytes["tracks"].push_back(std::move(track));
  }
  const struct {
    const char* what;
    // A reference, because the documents are large and outlive the table; copying them would cost
    // time and memory for nothing.
    const Json& doc;
    bool confirm;
  } cases[] = {
      {"20 MB title", huge_title, false},     {"one text too long", long_text, false},
      {"200,000 tracks", many_tracks, false}, {"too many entries", many_beats, false},
      {"too many bytes", many_bytes, false},  {"confirmed save", huge_title, true},
  };
  for (const auto& c : cases) {
    // The last case confirms a migration as well, to show that the size bound holds on that path
    // too.
    auto answer = save(c.doc, 1, c.confirm ? Json{{"confirmMigration", true}} : Json::object());
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.value, weave::msg::kTooLarge) << c.what;
    EXPECT_EQ(bytes(), stored) << c.what;
  }

  // At the bounds a document saves.
  Json at_bounds = good;
  // Exactly the longest text, one byte less than the refused `long_text`.
  at_bounds["facts"][1]["beats"][0]["text"] = std::string(weave::kMaxWeaveTextBytes, 'a');
  // Two fewer than the bound because `small_weave` brings two tracks of its own. The size read
  // back at the end depends on this, so a track added to that helper must be counted here.
  for (int i = 0; i < static_cast<int>(weave::kMaxWeaveTracks) - 2; ++i) {
    Json track = good["tracks"][1];
    track["id"] = "t-" + std::to_string(i);
    at_bounds["tracks"].push_back(std::move(track));
  }
  auto saved = save(at_bounds, 1);
  // The message is cut to 200 characters, so a failure does not print the whole large document.
  ASSERT_TRUE(saved.ok) << saved.value.dump().substr(0, 200);
  EXPECT_EQ(saved.value, Json::parse(R"({"status":"saved","revision":2})"));
  auto read = call("story_weave_read");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.value["document"]["tracks"].size(), weave::kMaxWeaveTracks);
}

// Two colliding scenes of one event as an older version stored them.
weave::Document old_layout() {
  using namespace weave::docs_testing;
  weave::Document d;
  d.tracks = {{"t1", "主线", 0, false}};
  // Scene a runs from 480 to 600 and b from 540 to 660, so they overlap between 540 and 600.
  // Tidying moves b to 600, where a ends.
  d.facts = {event("e1", "t1", 0, kDay), scene("a", "e1", "t1", 480, 600),
             scene("b", "e1", "t1", 540, 660)};
  weave::Part p;
  p.id = "p1";
  p.title = "上篇";
  d.parts = {p};
  return d;
}

TEST_F(StoryWeaveCommands, OldLayoutIsTidiedOnReadAndSavedOnceConfirmedWithOneBackup) {
  // Midnight with no zone offset, which gives the 000000 in the name of the backup checked below.
  app.shell().state<session::AppState>().weave_clock = weave::fixed_clock(1767225600, 0);
  // Inserted directly at revision 4, so the row is in the old state without any save having worked
  // on it first.
  side("INSERT INTO story_weave(id,revision,document) VALUES(1,4,'" +
       weave::weave_document_text(old_layout()) + "')");
  auto read = call("story_weave_read");
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value["revision"], 4);
  EXPECT_EQ(read.value["movedScenes"], 1);
  const Json tidied = read.value["document"];
  EXPECT_EQ(tidied["facts"][2]["start"], 600);  // b moved after a

  // A plain save is refused even with the tidied document and the right revision: the old layout
  // may be replaced only by a confirmed save, which makes the backup first.
  EXPECT_EQ(save(tidied, 4).value, "请先打开故事脉络，备份并保存旧档整理结果后再重试。");
  Json off_by_a_beat = tidied;
  off_by_a_beat["facts"][1]["title"] = "改";
  struct Case {
    const char* what;
    Json doc;
    std::int64_t rev;
  };
  // A confirmation must match both the document that tidying gives and the stored revision. Each
  // case breaks one of the two and keeps the other right.
  for (const auto& c : {Case{"changed document", off_by_a_beat, 4}, Case{"stale", tidied, 3}}) {
    auto a = save(c.doc, c.rev, {{"confirmMigration", true}});
    EXPECT_EQ(a.value, "旧档内容已变化，请重新读取。") << c.what;
  }
  // The refused confirmations must not leave a copy behind, or the count of one below would not
  // show which save made it.
  EXPECT_TRUE(named(app.root(), "场景整理前").empty());

  auto confirmed = save(tidied, 4, {{"confirmMigration", true}});
  ASSERT_TRUE(confirmed.ok) << confirmed.value.dump();
  EXPECT_EQ(confirmed.value, Json::parse(R"({"status":"saved","revision":5})"));
  auto copies = named(app.root(), "场景整理前");
  ASSERT_EQ(copies.size(), 1u);
  const std::string name = copies[0].filename().string();
  EXPECT_TRUE(name.starts_with("长夜 场景整理前 2026-01-01 000000-")) << name;
  EXPECT_TRUE(name.ends_with(".dirad")) << name;
  {  // the copy holds the weave as it was before the save
    auto c = db::Connection::open(copies[0], db::Connection::Mode::ReadOnly);
    ASSERT_TRUE(c);
    EXPECT_EQ(db::query_value<std::int64_t>(*c, "SELECT revision FROM story_weave")->value_or(0),
              4);
  }
  auto after = call("story_weave_read");
  // Now that the tidied layout is stored, reading it again moves nothing.
  EXPECT_EQ(after.value["revision"], 5);
  EXPECT_EQ(after.value["movedScenes"], 0);
  EXPECT_EQ(after.value["document"], tidied);
  // The document and the revision are both right this time, but no old layout is left to confirm.
  EXPECT_EQ(save(tidied, 5, {{"confirmMigration", true}}).value, "旧档内容已变化，请重新读取。");
}

// The same commands on a screenplay of five episodes. Its `save` hides the one of the base class:
// it takes a document instead of JSON and sends this fixture's draft.
class ScriptWeave : public StoryWeaveCommands {
 protected:
  std::int64_t draft = 0;
  std::vector<std::int64_t> chapters;
  void SetUp() override {
    draft = make_script_book(5, chapters);
    ASSERT_NE(draft, 0);
    ASSERT_EQ(chapters.size(), 5u);
  }
  // Writes each anchor as the episode's number and the telling's id, so `3:x 4:x ` means that
  // episodes 3 and 4 are tied to x. The row ids are turned into places in `chapters`, counted from
  // 1.
  std::string anchors() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    std::string out;
    (void)db::for_each_row(*c,
                           "SELECT chapter_id,occurrence_id FROM chapter_weave_anchors ORDER BY 1",
                           [&](const db::Statement& r) {
                             for (std::size_t k = 0; k < chapters.size(); ++k)
                               if (chapters[k] == r.get<std::int64_t>(0))
                                 out += std::to_string(k + 1) + ":" + r.get<std::string>(1) + " ";
                           });
    return out;
  }
  std::string removed_keys() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    std::string out;
    (void)db::for_each_row(
        *c, "SELECT key FROM meta WHERE key GLOB 'script_telling_removed:*' ORDER BY 1",
        [&](const db::Statement& r) { out += r.get<std::string>(0) + " "; });
    return out;
  }
  // Adds a telling of e2 whose id carries the row id of the first episode. `from` counts from 0,
  // so 2 with a span of 1 is the third episode alone.
  weave::Document with_telling(std::uint32_t from, std::uint32_t span) {
    weave::Document d = weave::docs_testing::small_weave();
    d.parts[0].occurrences.push_back({"dirad-telling-" + std::to_string(chapters[0]) + "-n1",
                                      "e2",
                                      std::nullopt,
                                      from,
                                      span,
                                      "",
                                      {}});
    return d;
  }
  testing::Answer save(const weave::Document& d, std::int64_t rev) {
    return call("story_weave_save", {{"expectedRevision", rev}, {"document", doc_json(d)}}, draft);
  }
};

TEST_F(ScriptWeave, SaveLaysAnchorsOfChapterTellingsAndRecordsRemovedEvents) {
  const std::string id = "dirad-telling-" + std::to_string(chapters[0]) + "-n1";
  // From 2 with a span of 4 would reach a sixth episode; the book has five, so episodes 3, 4 and 5
  // get the anchor.
  ASSERT_TRUE(save(with_telling(2, 4), 0).ok);  // the span stops at the last episode
  EXPECT_EQ(anchors(), "3:" + id + " 4:" + id + " 5:" + id + " ");
  // Narrowed in place: from the first chapter it had.
  ASSERT_TRUE(save(with_telling(2, 1), 1).ok);
  EXPECT_EQ(anchors(), "3:" + id + " ");
  // Moved: from its new place. A new telling past the episodes starts at its
  // own chapter and skips the one another telling holds.
  weave::Document moved = with_telling(0, 2);
  const std::string imported = "episode-telling-" + std::to_string(chapters[1]) + "-e1";
  // Place 7 lies past the five episodes, so the telling starts at episode 2, whose id it carries.
  // Its span covers 2 and 3, but 2 belongs to the moved telling, which leaves 3.
  moved.parts[0].occurrences.push_back({imported, "e1", std::nullopt, 7, 2, "", {}});
  ASSERT_TRUE(save(moved, 2).ok);
  EXPECT_EQ(anchors(), "1:" + id + " 2:" + id + " 3:" + imported + " ");
  ASSERT_TRUE(save(moved, 3).ok);  // unchanged: the anchors stay
  EXPECT_EQ(anchors(), "1:" + id + " 2:" + id + " 3:" + imported + " ");
  // The default document the first save replaced left its own keys.
  const std::string before_keys = removed_keys();

  auto read = call("story_weave_read", {{"includeAnchors", true}, {"includeScript", true}}, draft);
  ASSERT_TRUE(read.ok) << read.value.dump();
  // One entry for each of the three anchors listed above.
  EXPECT_EQ(read.value["pinnedChapters"].size(), 3u);
  ASSERT_TRUE(read.value.contains("script"));

  // Dropping the telling and the event: anchors go, the event is recorded.
  weave::Document gone = weave::docs_testing::small_weave();
  // The last fact of `small_weave` is e2, the event that the recorded key below names.
  gone.facts.pop_back();
  ASSERT_TRUE(save(gone, 4).ok);
  EXPECT_EQ(anchors(), "");
  // Comparing the lengths shows that exactly one key was added and that the earlier ones stayed.
  EXPECT_EQ(removed_keys().size(),
            before_keys.size() + std::string("script_telling_removed:e2 ").size());
  EXPECT_NE(removed_keys().find("script_telling_removed:e2 "), std::string::npos);
  EXPECT_EQ(row("SELECT value FROM meta WHERE key='script_telling_removed:e2'"), "1");

  // A conflict and a refused save change neither.
  EXPECT_EQ(save(with_telling(0, 1), 1).value,
            Json::parse(R"({"status":"conflict","revision":5})"));
  weave::Document bad = gone;
  bad.parts[0].occurrences[0].span = 11;
  auto refused = save(bad, 5);
  EXPECT_EQ(refused.value, "故事脉络中的讲述超出了预计集数。");
  EXPECT_EQ(anchors(), "");
}

TEST_F(ScriptWeave, ChapterAnchorIsWrittenReadReplacedAndCleared) {
  const auto ch = chapters[1];
  ASSERT_TRUE(save(weave::docs_testing::small_weave(), 0).ok);
  // A discarded value stands for an argument that is not sent at all, while a null is sent as
  // null. Both clear the anchor, but they reach the command in different ways.
  auto write = [&](Json anchor, std::int64_t chapter) {
    Json extra = {{"chapterId", chapter}};
    if (!anchor.is_discarded()) extra["anchor"] = anchor;
    return call("chapter_weave_anchor_write", extra, draft);
  };
  auto read = [&](std::int64_t chapter) {
    return call("chapter_weave_anchor_read", {{"chapterId", chapter}}, draft);
  };
  EXPECT_EQ(read(ch).value, nullptr);
  // The unknown key `extra` is accepted and does not come back on reading, whereas an unknown key
  // in a weave document is refused.
  ASSERT_TRUE(write({{"occurrenceId", "o1"}, {"author", false}, {"extra", 1}}, ch).ok);
  EXPECT_EQ(
      read(ch).value,
      Json::parse(
          R"({"occurrenceId":"o1","slotId":null,"author":false,"doneSlots":[],"undoneSlots":[]})"));
  // A write replaces the whole anchor and is not merged into the old one. The slot list comes back
  // as it was sent, with its order and the repeated b.
  ASSERT_TRUE(write({{"occurrenceId", "o2"},
                     {"slotId", "ps1"},
                     {"author", true},
                     {"doneSlots", {"b", "a", "b"}}},
                    ch)
                  .ok);
  EXPECT_EQ(
      read(ch).value,
      Json::parse(
          R"({"occurrenceId":"o2","slotId":"ps1","author":true,"doneSlots":["b","a","b"],"undoneSlots":[]})"));

  const std::string stored = bytes();
  struct Case {
    const char* what;
    Json anchor;
    std::int64_t chapter;
    std::string text;
  };
  // The first case differs from an existing telling by a capital letter, so ids are compared
  // exactly. An empty `text` marks a malformed argument, whose message must name `anchor`.
  const Case cases[] = {
      {"gone telling", {{"occurrenceId", "O1"}, {"author", true}}, ch, "讲述对应已失效。"},
      {"no chapter",
       {{"occurrenceId", "o1"}, {"author", true}},
       999999,
       "找不到这一章，它可能已被删除"},
      {"no author", {{"occurrenceId", "o1"}}, ch, ""},
      {"slot of a wrong type", {{"occurrenceId", "o1"}, {"author", true}, {"slotId", 3}}, ch, ""},
  };
  for (const auto& c : cases) {
    auto a = write(c.anchor, c.chapter);
    EXPECT_FALSE(a.ok) << c.what;
    if (!c.text.empty())
      EXPECT_EQ(a.value, c.text) << c.what;
    else
      EXPECT_NE(a.value.get<std::string>().find("anchor"), std::string::npos) << a.value.dump();
  }
  // None of the refused writes may have touched the anchor stored before them.
  EXPECT_EQ(bytes(), stored);
  EXPECT_EQ(read(999999).value, "找不到这一章，它可能已被删除");
  // A chapter of the novel draft is no chapter of this draft.
  auto novel = call("create_chapter", Json::object(), draft);
  ASSERT_TRUE(novel.ok) << novel.value.dump();
  EXPECT_EQ(read(novel.value["id"].get<std::int64_t>()).value, "找不到这一章，它可能已被删除");

  ASSERT_TRUE(write(Json(nullptr), ch).ok);
  EXPECT_EQ(read(ch).value, nullptr);
  ASSERT_TRUE(
      write(Json(Json::value_t::discarded), ch).ok);  // absent: clearing again changes nothing
  EXPECT_EQ(read(ch).value, nullptr);
}

TEST_F(ScriptWeave, PreviewInABookWithoutANovelAnswersNull) {
  auto read = call("story_weave_read", Json::object(), draft);
  ASSERT_TRUE(read.ok) << read.value.dump();
  auto p = call("story_weave_dirad_preview", {{"document", read.value["document"]}}, draft);
  ASSERT_TRUE(p.ok) << p.value.dump();
  // Null is a successful answer here and says that there is no novel to take tellings from; a
  // draft of the wrong kind is an error instead.
  EXPECT_TRUE(p.value.is_null());
}

TEST_F(ScriptWeave, ScriptViewWithoutANovelListsOnlyTheEpisodes) {
  // The book's main draft is this screenplay: nothing comes from a novel.
  auto read = call("story_weave_read", {{"includeScript", true}}, draft);
  ASSERT_TRUE(read.ok) << read.value.dump();
  const auto& script = read.value["script"];
  EXPECT_FALSE(script.contains("sourceWarning"));
  // The supplement list and the source ranges are there even when empty, so a reader of the answer
  // need not check for the keys.
  EXPECT_EQ(script["supplementIds"], Json::array());
  EXPECT_EQ(script["sourceRanges"], Json::object());
  ASSERT_EQ(script["episodes"].size(), chapters.size());
  for (std::size_t k = 0; k < chapters.size(); ++k) {
    EXPECT_EQ(script["episodes"][k]["episodeId"], chapters[k]);
    // Ordinals count from 1, while the tellings' `from` counts from 0.
    EXPECT_EQ(script["episodes"][k]["ordinal"], k + 1);
  }
}

}  // namespace
}  // namespace quillstead::commands

namespace quillstead::commands {
namespace {

using json::Json;
using weave::docs_testing::kDay;

// A novel of three chapters whose weave tells N in chapters 1-2 and M in
// chapter 3, and a screenplay draft in its own file whose first episode was
// made from chapters 1 and 2, its second from chapter 3.
class NovelScreenplay : public testing::BookCommandsTest {
 protected:
  std::int64_t draft = 0;
  std::vector<std::int64_t> novel, episodes;
  // The screenplay's own file. The inherited `book` stays the novel's main file, so a check that
  // nothing was written has to compare both.
  fs::path companion;

  static std::vector<std::int64_t> ids(const fs::path& file, const std::string& sql) {
    auto c = db::Connection::open(file, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::vector<std::int64_t> out;
    (void)db::for_each_row(*c, sql, [&](const db::Statement& r) { out.push_back(r.int64(0)); });
    return out;
  }
  // The helper shares its name with the namespace. `weave::Document` still works inside it because
  // the lookup before `::` passes over functions.
  static Json weave(std::vector<weave::Fact> facts, weave::Part part) {
    weave::Document d;
    d.axis_range = weave::AxisRange{0, 2 * kDay};
    d.tracks = {{"t1", "主线", 0, false}};
    d.facts = std::move(facts);
    d.parts = {std::move(part)};
    return Json::parse(weave::weave_document_text(d));
  }
  void SetUp() override {
    testing::BookCommandsTest::SetUp();
    // Two chapters join the one the new book has. Their sort values 100 and 101 fix their order,
    // and the count below checks that three came out.
    side(
        "INSERT INTO chapters (volume_id, draft_id, title, sort) SELECT id, 1, '章', 100 FROM "
        "volumes WHERE draft_id=1 LIMIT 1;"
        "INSERT INTO chapters (volume_id, draft_id, title, sort) SELECT id, 1, '章', 101 FROM "
        "volumes WHERE draft_id=1 LIMIT 1;");
    novel = ids(book, "SELECT id FROM live_chapters WHERE draft_id=1 ORDER BY sort,id");
    ASSERT_EQ(novel.size(), 3u);
    weave::Part p;
    p.id = "np";
    p.title = "上篇";
    p.chapters = 3;
    // N starts at place 0 with a span of 2, so chapters 1 and 2 tell it; M starts at 2 with a span
    // of 1, which is chapter 3.
    p.occurrences = {{"tn", "N", std::nullopt, 0, 2, "要点", {}},
                     {"tm", "M", std::nullopt, 2, 1, "", {}}};
    auto saved = call("story_weave_save",
                      {{"expectedRevision", 0},
                       {"document", weave({weave::docs_testing::event("N", "t1", 0, kDay),
                                           weave::docs_testing::event("M", "t1", kDay, 2 * kDay)},
                                          p)}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();

    auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
    // The blank draft brings one episode of its own, so this call makes the second.
    ASSERT_TRUE(call("create_chapter", {{"draftId", draft}}, draft).ok);
    // The file's name is not known beforehand, so it is found by its extension in the drafts
    // folder beside the book.
    for (const auto& f : fs::directory_iterator(work_drafts_folder()))
      if (f.path().extension() == ".dirad") companion = f.path();
    ASSERT_FALSE(companion.empty());
    episodes =
        ids(companion, "SELECT id FROM live_chapters WHERE draft_id=" + std::to_string(draft) +
                           " ORDER BY sort,id");
    ASSERT_EQ(episodes.size(), 2u);
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    // The two rows cover both ways to store a source: episode 1 has a JSON list of chapters and no
    // single id, episode 2 a single id and no list. Episode 1 gets a scene heading, episode 2 one
    // line that is no heading.
    ASSERT_TRUE(c->exec(
        "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id, "
        "source_chapters_json) VALUES (" +
        std::to_string(episodes[0]) + ",1,NULL,'[" + std::to_string(novel[0]) + "," +
        std::to_string(novel[1]) + "]'),(" + std::to_string(episodes[1]) + ",1," +
        std::to_string(novel[2]) +
        ",NULL);"
        "UPDATE chapters SET content='客栈', "
        "script_lines='[{\"k\":\"h\",\"sid\":\"s1\",\"hf\":1,\"tm\":\"夜\",\"cs\":[\"王五\"]}]' "
        "WHERE id=" +
        std::to_string(episodes[0]) +
        ";UPDATE chapters SET content='', script_lines='[\"a\"]' WHERE id=" +
        std::to_string(episodes[1])));
  }
  fs::path work_drafts_folder() { return books / "长夜.稿件"; }
  testing::Answer read() { return call("story_weave_read", {{"includeScript", true}}, draft); }
};

TEST_F(NovelScreenplay, ReadShowsWhatTheNovelCouldAddAndWhereEachEventComesFrom) {
  // The stored heading has no `ie`, and its label is expected to read 内. Episode 2 has no heading,
  // so its scene list is empty, but the episode is still listed.
  const Json episodes_json = {
      {{"episodeId", episodes[0]},
       {"ordinal", 1},
       {"scenes",
        {{{"id", "s1"}, {"label", "1-1 夜/内 客栈"}, {"place", "客栈"}, {"people", {"王五"}}}}}},
      {{"episodeId", episodes[1]}, {"ordinal", 2}, {"scenes", Json::array()}}};
  auto a = read();
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Both events can be added, as the screenplay tells neither. They come in the order of their ids
  // and not in that of the novel, where N is told first.
  EXPECT_EQ(a.value["script"], (Json{{"supplementIds", {"M", "N"}},
                                     {"sourceRanges", Json::object()},
                                     {"episodes", episodes_json}}));
  // The read wrote nothing: the screenplay still has no weave row.
  EXPECT_EQ(a.value["revision"], 0);

  // Once the screenplay tells N itself, only M is left to add, and N shows
  // the novel chapters that tell it.
  weave::Part own;
  own.id = "sp";
  own.title = "第一集起";
  own.chapters = 2;
  own.occurrences = {{"own-n", "N", std::nullopt, 0, 1, "", {}}};
  auto saved = call("story_weave_save",
                    {{"expectedRevision", 0},
                     {"document", weave({weave::docs_testing::event("N", "t1", 0, kDay)}, own)}},
                    draft);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  a = read();
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["script"]["supplementIds"], Json({"M"}));
  EXPECT_EQ(a.value["script"]["sourceRanges"], (Json{{"N", "小说第 1\u20132 章"}}));
  EXPECT_FALSE(a.value["script"].contains("sourceWarning"));

  // A novel weave that no longer reads: a warning, nothing from the novel,
  // the episodes still listed.
  side("UPDATE story_weave SET document='{\"version\":1}' WHERE id=1");
  a = read();
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["script"],
            (Json{{"sourceWarning", "无法从小说补排。书中的故事脉络无法读取，现有记录已保留。"},
                  {"supplementIds", Json::array()},
                  {"sourceRanges", Json::object()},
                  {"episodes", episodes_json}}));
}

TEST_F(NovelScreenplay, PreviewCarriesTheNovelsTellingsIntoTheEpisodesAndWritesNothing) {
  auto r = read();
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The novel and the screenplay lie in separate files, so both are compared after the preview.
  const auto before = testing::file_bytes(companion);
  const auto main_before = bytes();
  const auto preview = [&](const Json& doc) {
    return call("story_weave_dirad_preview", {{"document", doc}}, draft);
  };
  auto p = preview(r.value["document"]);
  ASSERT_TRUE(p.ok) << p.value.dump();
  EXPECT_EQ(p.value["count"], 2);
  EXPECT_EQ(p.value["eventIds"], Json({"M", "N"}));
  // Episode 1 was made from chapters 1-2, which both tell N: one telling;
  // episode 2 tells M.
  std::vector<std::string> tellings;
  for (const auto& part : p.value["document"]["parts"])
    for (const auto& o : part["occurrences"])
      tellings.push_back(o["id"].get<std::string>() + "@" + std::to_string(o["from"].get<int>()) +
                         "+" + std::to_string(o["span"].get<int>()));
  EXPECT_EQ(tellings,
            (std::vector<std::string>{"dirad-telling-" + std::to_string(episodes[0]) + "-tn@0+1",
                                      "dirad-telling-" + std::to_string(episodes[1]) + "-tm@1+1"}));
  EXPECT_TRUE(testing::file_bytes(companion) == before);
  EXPECT_TRUE(bytes() == main_before);

  // Adopted and saved, there is nothing left to carry over.
  auto saved =
      call("story_weave_save", {{"expectedRevision", 0}, {"document", p.value["document"]}}, draft);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  auto again = preview(p.value["document"]);
  ASSERT_TRUE(again.ok) << again.value.dump();
  // The tellings adopted from the first preview count as present, so running it again on its own
  // result adds none a second time.
  EXPECT_EQ(again.value["count"], 0);
  EXPECT_EQ(again.value["eventIds"], Json::array());

  // Refusals: a document that does not read, another draft, a novel weave
  // that does not read.
  EXPECT_FALSE(preview(Json{{"version", 1}}).ok);
  // Sent without the screenplay's draft id, so it names draft 1, which is not the current one.
  EXPECT_EQ(call("story_weave_dirad_preview", {{"document", r.value["document"]}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  side("UPDATE story_weave SET document='{\"version\":1}' WHERE id=1");
  EXPECT_EQ(preview(r.value["document"]).value, "书中的故事脉络无法读取，现有记录已保留。");
}

// The novel is read through a second connection to the book file: when that
// cannot be opened, the preview says so instead of reading as "nothing to add".
TEST_F(NovelScreenplay, PreviewReportsABookFileThatCannotBeOpenedAgain) {
  auto r = read();
  ASSERT_TRUE(r.ok) << r.value.dump();
  const auto away = book.string() + ".away";
  fs::rename(book, away);
  auto p = call("story_weave_dirad_preview", {{"document", r.value["document"]}}, draft);
  // The file goes back before anything is checked, so a failed check cannot leave the book missing
  // for the rest of the test's clean-up.
  fs::rename(away, book);
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(p.value.is_string()) << p.value.dump();
}

TEST_F(NovelScreenplay, PreviewOnANovelDraftIsRefused) {
  // The request still carries the screenplay's id, as that is the active draft until it succeeds;
  // the calls after it use the default, draft 1.
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 1}}, draft).ok);
  auto r = call("story_weave_read");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(call("story_weave_dirad_preview", {{"document", r.value["document"]}}).value,
            "请选择一份剧本稿");
}

}  // namespace
}  // namespace quillstead::commands
