// The novel's tellings laid over a screenplay's weave, and the novel chapters
// that tell each of its events, on a real screenplay book file.
#include "weave/script_story.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"
#include "weave_docs.h"

namespace quillstead::weave {
namespace {

using docs_testing::event;
using docs_testing::kDay;
using docs_testing::scene;

// SetUp finds the screenplay draft and its first volume and adds three episodes. episodes then
// holds the ids in reading order: index 0 is the episode the book came with, 1 to 3 are the new
// ones, and each test gives them the sources it needs.
class ScriptStory : public quillstead::testing::FixtureBook {
 protected:
  ScriptStory() : FixtureBook("剧.dirad", "剧", true) {}
  std::int64_t draft = 0;
  std::vector<std::int64_t> episodes;
  void SetUp() override {
    draft = **db::query_value<std::int64_t>(conn, "SELECT id FROM drafts WHERE kind='script'");
    auto volume = **db::query_value<std::int64_t>(
        conn, "SELECT id FROM volumes WHERE draft_id=?1 ORDER BY sort,id LIMIT 1", draft);
    // Sort values from 100 put the new episodes behind the existing one. They share one title, so
    // tests tell them apart by id alone.
    for (int i = 0; i < 3; ++i)
      quillstead::testing::exec_ok(
          conn, "INSERT INTO chapters (volume_id, draft_id, title, sort) VALUES (" +
                    std::to_string(volume) + "," + std::to_string(draft) + ",'集'," +
                    std::to_string(100 + i) + ")");
    auto ids = db::query_all(
        conn, "SELECT id FROM live_chapters WHERE draft_id=?1 ORDER BY sort,id",
        [](const db::Statement& r) { return r.get<std::int64_t>(0); }, draft);
    ASSERT_TRUE(ids);
    episodes = *ids;
  }
  // The novel: line n1, event N with scene NS, one part "np" telling NS in
  // chapters 11 and 12, and event M told in chapter 17.
  NovelWeaveContext novel() {
    NovelWeaveContext c;
    // Ids are not chapter numbers. There is no 16, so chapter 17 is the seventh, and the numbers
    // shown to readers come from the place in this list.
    c.chapter_ids = {10, 11, 12, 13, 14, 15, 17};
    c.document.tracks = {{"n1", "小说线", 0, false}};
    c.document.facts = {event("N", "n1", kDay + 60, kDay + 600),
                        scene("NS", "N", "n1", kDay + 60, kDay + 120), event("M", "n1", 0, kDay)};
    Part p;
    p.id = "np";
    p.title = "小说上篇";
    p.occurrences = {{"t-ns", "NS", std::nullopt, 0, 1, "要点", {}},
                     {"t-m", "M", std::nullopt, 0, 1, "", {}}};
    c.document.parts = {p};
    // Keyed by chapter id; each pair is the part's index and the telling's index in it. {0, 0} is
    // the telling of NS and {0, 1} that of M.
    c.tellings = {{11, {{0, 0}}}, {12, {{0, 0}}}, {17, {{0, 1}}}};
    return c;
  }
  // Both texts go into the SQL as they are, so a caller passes a quoted literal such as '[11]' or
  // a bare NULL. OR REPLACE lets a test set an episode's sources again.
  void source(std::size_t episode, const std::string& json, const std::string& single = "NULL") {
    quillstead::testing::exec_ok(
        conn,
        "INSERT OR REPLACE INTO script_sources (chapter_id, source_draft_id, source_chapter_id, "
        "source_chapters_json) VALUES (" +
            std::to_string(episodes[episode]) + ",1," + single + "," + json + ")");
  }
};

TEST_F(ScriptStory, SourcesAreReadFromTheArrayElseTheSingleChapter) {
  source(0, "'[12, 7]'");
  source(1, "'[12'", "5");
  source(2, "NULL");
  auto s = load_script_sources(conn, draft);
  ASSERT_TRUE(s);
  // The order of the array is kept, not sorted. For episodes[1] the array is broken JSON, so the
  // single chapter 5 answers. An episode with neither still has an entry, an empty one, or at()
  // would throw.
  EXPECT_EQ(s->at(episodes[0]), (std::vector<std::int64_t>{12, 7}));
  EXPECT_EQ(s->at(episodes[1]), (std::vector<std::int64_t>{5}));
  EXPECT_TRUE(s->at(episodes[2]).empty());
}

TEST_F(ScriptStory, ConsecutiveEpisodesOfOneTellingGiveOnePartAndOneWidenedTelling) {
  // episodes[0] is the screenplay's own first episode, without sources.
  source(1, "'[11]'");
  source(2, "'[11, 12]'");
  source(3, "'[12]'");
  Document empty;
  empty.tracks = {{"own", "本剧线", 0, false}};
  auto p = project_script_onto_weave(novel(), conn, draft, empty);
  ASSERT_TRUE(p) << p.error().debug();
  ASSERT_EQ(p->document.parts.size(), 1u);
  const auto& part = p->document.parts[0];
  EXPECT_EQ(part.id, "dirad-part-np");
  // The part counts all four episodes of the screenplay, although the first tells nothing from the
  // novel.
  EXPECT_EQ(part.chapters, 4u);
  ASSERT_EQ(part.occurrences.size(), 1u);
  // Episodes 1, 2 and 3 draw on chapters 11, 11 with 12, and 12, which all carry the same telling
  // t-ns. The unbroken run becomes one telling from 1 with a span of 3, and its id is built from
  // the run's first episode.
  EXPECT_EQ(part.occurrences[0].id, "dirad-telling-" + std::to_string(episodes[1]) + "-t-ns");
  EXPECT_EQ(part.occurrences[0].from, 1u);
  EXPECT_EQ(part.occurrences[0].span, 3u);
  EXPECT_EQ(part.occurrences[0].note, "要点");
  EXPECT_EQ(p->projected_ids, (std::set<std::string>{"NS"}));
  // The scene brought its event first, and the novel's line.
  ASSERT_EQ(p->document.facts.size(), 2u);
  EXPECT_EQ(p->document.facts[0].id, "N");
  EXPECT_EQ(p->document.facts[1].id, "NS");
  EXPECT_EQ(p->document.tracks.back().id, "n1");
  // N runs from 1500 to 2040 and NS lies inside it; widened to whole days that is 1440 to 2880.
  EXPECT_EQ(p->document.axis_range, (AxisRange{kDay, 2 * kDay}));
  EXPECT_TRUE(empty.parts.empty());  // the given document is untouched

  // Once removed by the author, the scene is never projected again.
  quillstead::testing::exec_ok(conn, "INSERT INTO meta VALUES('script_telling_removed:NS','1')");
  auto again = project_script_onto_weave(novel(), conn, draft, empty);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->projected_ids.empty());
}

TEST_F(ScriptStory, SourceRangesSpanTheTellingChapters) {
  NovelWeaveContext c = novel();
  // Chapter 15 is sixth in the list and 17 seventh, so M reads 6–7. Chapter 10 is first and joins
  // 11 and 12, so NS reads 1–3.
  c.tellings[15] = {{0, 1}};
  c.tellings[10] = {{0, 0}};
  std::vector<Fact> facts = {event("M", "n1", 0, kDay), scene("NS", "N", "n1", 0, 0),
                             event("X", "n1", 0, kDay)};
  auto v = script_story_view(c, conn, facts);
  ASSERT_TRUE(v);
  // X has no telling in the novel and so gets no entry at all, rather than an empty text.
  EXPECT_EQ(*v, (std::map<std::string, std::string>{{"M", "小说第 6\u20137 章"},
                                                    {"NS", "小说第 1\u20133 章"}}));
  quillstead::testing::exec_ok(conn, "INSERT INTO meta VALUES('script_telling_removed:M','1')");
  v = script_story_view(c, conn, facts);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::map<std::string, std::string>{{"NS", "小说第 1\u20133 章"}}));
  EXPECT_TRUE(script_story_view(c, conn, {})->empty());
}

TEST_F(ScriptStory, TheCheckedProjectionIsRefusedInEpisodeWords) {
  source(1, "'[11]'");
  Document own;
  own.tracks = {{"own", "本剧线", 0, false}};
  auto checked = check_weave_for_script(novel(), conn, draft, own);
  ASSERT_TRUE(checked) << checked.error().debug();
  EXPECT_EQ(checked->projected_ids, (std::set<std::string>{"NS"}));
  EXPECT_EQ(checked->document.parts.size(), 1u);

  // A telling past its part's planned count: the save's own message, by
  // episodes.
  Part p;
  p.id = "mine";
  p.title = "本剧";
  p.chapters = 1;
  own.facts = {event("X", "own", 0, kDay)};
  own.parts = {p};
  // From 0 with a span of 2 this ends at 2, but the part plans one episode.
  own.parts[0].occurrences = {{"x", "X", std::nullopt, 0, 2, "", {}}};
  checked = check_weave_for_script(novel(), conn, draft, own);
  ASSERT_FALSE(checked);
  // The rule's own text speaks of 章数; for a screenplay it comes out as 集数.
  EXPECT_EQ(checked.error().text(), "故事脉络中的讲述超出了预计集数。");
}

}  // namespace
}  // namespace quillstead::weave
