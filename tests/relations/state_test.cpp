/*
 * Checks what the relation state contains as of a reading position: which notes, links, plans and
 * evidence are read, and which chapter is taken when no cutoff is given. The fixture and the local
 * books write chapters in different scan states, then insert rows directly with SQL, so that each
 * source has a known date or none. Results are flattened to short strings, which lets one
 * comparison cover content and order together. The last test compares the state built from the
 * full chapter list with the one built from the light list.
 */
#include "relations/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "reading_order/reading_order.h"
#include "relations/relation_book.h"
#include "relations/state_json.h"

namespace quillstead::relations {
namespace {

using testing::exec_ok;
using testing::RelationBook;

// Gives name|label|fact ordinal|plan ordinal|affinity, with "-" for a missing value. "|to" is
// added when the entry names a second person.
std::string undated_line(const UndatedRelation& u) {
  const auto num = [](std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "-"; };
  return u.from.name + "|" + u.label + "|" + num(u.fact_ordinal) + "|" + num(u.plan_ordinal) + "|" +
         (u.affinity ? std::string(affinity_word(*u.affinity)) : "-") + (u.to ? "|to" : "");
}

std::vector<std::string> undated_lines(const RelationState& s) {
  std::vector<std::string> out;
  for (const auto& u : s.undated) out.push_back(undated_line(u));
  return out;
}

// Chapters 1–3 scanned on their text, 4 changed since its scan, 5 never
// scanned; a card note, an undated card link, a planned turn and a setting
// plan, so that each position shows which of them it reads.
class RelationStatePositions : public ::testing::Test {
 protected:
  RelationBook book;
  std::int64_t lin = 0, su = 0;
  void SetUp() override {
    lin = book.person("林远");
    su = book.person("苏晚");
    for (std::size_t i = 0; i < 4; ++i) book.write(i, "第" + std::to_string(i + 1) + "章的正文。");
    // Writes chapter 4 a second time without a scan, so its stamp still belongs to the old text
    // and it counts as stale, not pending.
    book.write(3, "第四章改过了。", false);
    book.write(4, "第五章还没扫描。", false);
    exec_ok(book.conn, "INSERT INTO entity_fields(entity_id, key, value, sort) VALUES (" +
                           std::to_string(lin) + ", '关系', '与苏晚是旧识', 0)");
    exec_ok(book.conn,
            "INSERT INTO entity_links(entity_id, field, target_id, label, sort) VALUES (" +
                std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '旧友', 0)");
    // Ordinal 9 lies beyond the five chapters, so this turn is still ahead at each position.
    exec_ok(book.conn,
            "INSERT INTO relation_plans(actors, target_ordinal, label, draft_id) VALUES ('[" +
                testing::person_ref("林远", lin) + "," + testing::person_ref("苏晚", su) +
                "]', 9, '决裂', 1)");
    // An undated keyframe with a person who has no card yet.
    exec_ok(book.conn, "INSERT INTO relation_edits(actors, label) VALUES ('[" +
                           testing::person_ref("苏晚", su) + ",{\"name\":\"老周\"}]', '邻居')");
    exec_ok(book.conn,
            "INSERT INTO setting_plans(draft_id, entity_id, key, value, action, ordinal) VALUES "
            "(1, " +
                std::to_string(su) + ", '关系', '将与林远决裂', 'set', 4)");
  }
};

TEST_F(RelationStatePositions, CutoffDecidesWhatIsRead) {
  const auto& ch = book.chapters;
  struct Case {
    const char* name;
    std::optional<std::int64_t> cutoff;
    bool whole_book;
    std::int64_t expect_cutoff;
    bool latest_sources;  // card notes, undated links, planned pairs
  };
  // Card notes, undated links and planned pairs are read when the cutoff equals the default
  // position. That is chapter 3, the last ready one, or chapter 5 for the whole book. So chapter 5
  // reads them with whole_book set, while the same cutoff without it lies past the default and
  // does not.
  const Case cases[] = {
      {"last ready chapter", std::nullopt, false, ch[2], true},
      {"whole book", std::nullopt, true, ch[4], true},
      {"explicit, before the default", ch[1], false, ch[1], false},
      {"explicit, at the default", ch[4], true, ch[4], true},
      {"explicit, after the default", ch[4], false, ch[4], false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = book.must_state(c.cutoff, c.whole_book);
    EXPECT_EQ(s.cutoff_chapter_id, c.expect_cutoff);
    // These describe the whole list, whatever the cutoff.
    EXPECT_EQ(s.latest_chapter_id, ch[2]);
    EXPECT_EQ(s.last_written_ordinal, 5);
    EXPECT_FALSE(s.aligned_count);
    std::vector<std::string> expect_undated;
    if (c.latest_sources) expect_undated.push_back("林远|与苏晚是旧识|-|-|-");
    expect_undated.push_back("苏晚|将与林远决裂|-|4|-");
    EXPECT_EQ(undated_lines(s), expect_undated);
    EXPECT_EQ(s.planned_pairs.size(), c.latest_sources ? 1u : 0u);
    // The undated keyframe at every position, the undated link only at the
    // latest.
    std::vector<std::string> keyframes;
    for (const auto& pair : s.pairs)
      for (const auto& k : pair.author_edits)
        keyframes.push_back(pair.pair.a.name + "|" + pair.pair.b.name + "|" + k.label);
    // The edit was stored with 苏晚 first, but the pair reads 老周 first: a pair has its own order of
    // names, whatever the order in the row.
    std::vector<std::string> expect_keyframes{"老周|苏晚|邻居"};
    if (c.latest_sources) expect_keyframes.push_back("林远|苏晚|旧友");
    EXPECT_EQ(keyframes, expect_keyframes);
    // The keyframe brings 老周 and 苏晚 at each position; 林远 joins them when the latest sources are
    // read.
    EXPECT_EQ(s.people.size(), c.latest_sources ? 3u : 2u);
    ASSERT_EQ(s.chapters.size(), 5u);
    std::string statuses;
    for (const auto& r : s.chapters)
      statuses += std::string(chapter_status_word(r.status)) + std::to_string(r.ordinal) + " ";
    EXPECT_EQ(statuses, "ready1 ready2 ready3 stale4 pending5 ");
  }
}

TEST_F(RelationStatePositions, NoDraftReadsNoPlansOfAnyKind) {
  // The last argument is the draft. Without one, the planned turn and the setting plan both
  // vanish, but the card note stays.
  const auto s = book.must_state(std::nullopt, true, std::nullopt);
  EXPECT_EQ(undated_lines(s), std::vector<std::string>{"林远|与苏晚是旧识|-|-|-"});
  EXPECT_TRUE(s.planned_pairs.empty());
}

TEST_F(RelationStatePositions, UnknownCutoffIsChapterNotFound) {
  auto s = book.state(999999);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind(), AppError::Kind::ChapterNotFound);
  // An empty list must not turn an unknown id into an empty state, even with whole_book set.
  auto empty = relation_state_as_of(book.conn, {}, 999999, true, 1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), AppError::Kind::ChapterNotFound);
}

TEST_F(RelationStatePositions, EmptyListStillReadsWhatHoldsFromTheStart) {
  // With no chapters, the cutoff and the default position are both absent. That still counts as
  // the latest position, so the card note, the undated link and the planned pair are read.
  auto s = relation_state_as_of(book.conn, {}, std::nullopt, false, 1);
  ASSERT_TRUE(s.has_value()) << s.error().debug();
  EXPECT_FALSE(s->cutoff_chapter_id);
  EXPECT_FALSE(s->latest_chapter_id);
  EXPECT_FALSE(s->last_written_ordinal);
  EXPECT_TRUE(s->chapters.empty());
  EXPECT_TRUE(s->pending.empty());
  // The setting plan has an ordinal of its own; the note and link are undated.
  EXPECT_EQ(undated_lines(*s),
            (std::vector<std::string>{"林远|与苏晚是旧识|-|-|-", "苏晚|将与林远决裂|-|4|-"}));
  EXPECT_EQ(s->pairs.size(), 2u);
  EXPECT_EQ(s->planned_pairs.size(), 1u);
}

TEST(RelationStateUndated, NotesAndPlansAsOfTheCutoff) {
  RelationBook book;
  const auto lin = book.person("林远");
  const auto gone = book.person("旧人");
  // Chapters 1–4 scanned, 5 written since: the default position is chapter 4.
  for (std::size_t i = 0; i < 5; ++i) book.write(i, "正文" + std::to_string(i), i < 4);
  exec_ok(book.conn,
          "UPDATE entities SET deleted_at = '2026-01-01' WHERE id = " + std::to_string(gone));
  exec_ok(book.conn, "INSERT INTO entities(id, type, name) VALUES (900, 'place', '山门')");
  const auto& ch = book.chapters;
  const auto field = [&](std::int64_t id, std::int64_t entity, const char* key, const char* value,
                         std::optional<std::int64_t> from, bool moved = false) {
    // ?1 fills both id and sort, so notes come back in the order of their ids. moved becomes 0 or
    // 1 for the column.
    auto r = db::execute(book.conn,
                         "INSERT INTO entity_fields(id, entity_id, key, value, sort, from_chapter, "
                         "moved_unimplemented) VALUES (?1, ?2, ?3, ?4, ?1, ?5, ?6)",
                         id, entity, std::string_view(key), std::string_view(value), from,
                         std::int64_t{moved});
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  };
  // Notes 1 to 3 can appear: both keys count as relations, and the spaces around 宿敌 are kept. The
  // rest are dropped, each for one reason: 4 is blank, 5 was moved, 6 belongs to a deleted person
  // and 7 to a place.
  field(1, lin, "关系", " 宿敌 ", std::nullopt);
  field(2, lin, "角色关系", "师徒", ch[1]);
  field(3, lin, "关系", "第五章的事", ch[4]);
  field(4, lin, "关系", "   ", std::nullopt);
  field(5, lin, "关系", "挪走了", std::nullopt, true);
  field(6, gone, "关系", "已删", std::nullopt);
  field(7, 900, "关系", "地点", std::nullopt);
  // Gives note 1 its affinity. It is read together with a draft, so the case without one shows "-"
  // in its place.
  exec_ok(book.conn, "INSERT INTO relation_note_affinities VALUES (1, 1, 'hostile')");
  // A deleted chapter is not in the list, so it gives its plan no place.
  auto extra = chapters::insert_chapter(book.conn, 1, std::nullopt);
  ASSERT_TRUE(extra.has_value());
  exec_ok(book.conn,
          "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = " + std::to_string(extra->id));
  const auto plan = [&](const char* key, const char* value, std::optional<std::int64_t> chapter,
                        std::optional<std::int64_t> ordinal, const char* affinity = nullptr) {
    auto r = db::execute(book.conn,
                         "INSERT INTO setting_plans(draft_id, entity_id, key, value, action, "
                         "chapter_id, ordinal, relation_affinity) VALUES (1, ?1, ?2, ?3, 'set', "
                         "?4, ?5, ?6)",
                         lin, std::string_view(key), std::string_view(value), chapter, ordinal,
                         affinity ? std::optional<std::string>(affinity) : std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  };
  // 第五章起 has no ordinal and takes 5 from the chapter it points at; 远期 brings its own 70. 无处 points
  // at the deleted chapter and is left out, as is the plan under 性格, which is not a relation key.
  plan("关系", "第五章起", ch[4], std::nullopt);
  plan("关系", "远期", std::nullopt, 70, "close");
  plan("关系", "无处", extra->id, std::nullopt);
  plan("性格", "不是关系", std::nullopt, 2);

  // Expected in each case that has a draft, whatever the cutoff: a plan speaks of what is to come,
  // so lying after the position does not exclude it.
  const std::vector<std::string> plans{"林远|第五章起|-|5|-", "林远|远期|-|70|close"};
  const auto with = [](std::vector<std::string> notes, const std::vector<std::string>& more) {
    notes.insert(notes.end(), more.begin(), more.end());
    return notes;
  };
  struct Case {
    const char* name;
    std::optional<std::int64_t> cutoff;
    bool whole_book;
    std::optional<std::int64_t> draft;
    std::vector<std::string> undated;
  };
  const Case cases[] = {
      {"default: a note dated after the cutoff is left out, a plan is not", std::nullopt, false, 1,
       with({"林远| 宿敌 |-|-|hostile", "林远|师徒|2|-|-"}, plans)},
      {"whole book", std::nullopt, true, 1,
       with({"林远| 宿敌 |-|-|hostile", "林远|师徒|2|-|-", "林远|第五章的事|5|-|-"}, plans)},
      {"no draft: no note affinity, no plan",
       std::nullopt,
       false,
       std::nullopt,
       {"林远| 宿敌 |-|-|-", "林远|师徒|2|-|-"}},
      {"before the default position: plans only", ch[2], false, 1, plans},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(undated_lines(book.must_state(c.cutoff, c.whole_book, c.draft)), c.undated);
  }
}

// What the state says of its evidence, pairs and chapters, as text.
std::string state_text(const RelationState& s) {
  json::TextWriter w;
  w.begin_array();
  for (const auto& p : s.pending) write_pending_evidence(w, p);
  for (const auto& pair : s.pairs)
    for (const auto& c : pair.changes) write_pair_change(w, c);
  w.end_array();
  // The chapter flags are added after the JSON. ":text" matters most here, as a light list must
  // still report that a chapter has content when its text was not loaded.
  std::string out(std::move(w).finish().text());
  for (const auto& c : s.chapters)
    out += "|" + std::to_string(c.id) + ":" + std::to_string(c.ordinal) + ":" + c.title + ":" +
           std::string(chapter_status_word(c.status)) + (c.has_content ? ":text" : "") +
           (c.context_update ? ":context" : "") + (c.ignored ? ":ignored" : "");
  return out;
}

// The light list leaves the text of unscanned chapters out; evidence that
// stands in one, or rests on one, still reads it, so both lists give the
// same state.
TEST(RelationStateLightList, EvidenceInUnscannedChaptersReadsTheirText) {
  RelationBook book;
  const auto lin = book.person("林远");
  const auto su = book.person("苏晚");
  // Chapters 1 and 3 are scanned, 2 has text but no scan, 4 holds just spaces, and 5 is left as
  // the book made it.
  book.write(0, "林远对苏晚冷笑。", true);
  book.write(1, "次日林远在城门口拦住苏晚。", false);
  book.write(2, "林远与苏晚不再说话。", true);
  book.write(3, "   ", false);
  const auto plain = [&](std::string_view label, const std::string& members = "") {
    return testing::payload_json(testing::change_json(testing::person_ref("林远", lin),
                                                      testing::person_ref("苏晚", su), label),
                                 ",\"overview\":\"state\"" + members);
  };
  // One finding stands in a scanned chapter, one in the unscanned chapter 2, and one stands in
  // chapter 3 but rests on chapter 2 through its id and hash. The last two need a text the light
  // list lacks.
  book.evidence(0, "林远对苏晚冷笑", plain("敌视"));
  book.evidence(1, "林远在城门口拦住苏晚", plain("拦路"));
  book.evidence(
      2, "林远与苏晚不再说话",
      plain("疏远", ",\"previous_evidence\":{\"chapter_id\":" + std::to_string(book.chapters[1]) +
                        ",\"source_hash\":\"" + book.hash_of(1) + "\"}"));
  auto order = chapters::read_draft_order(book.conn, 1);
  ASSERT_TRUE(order.has_value());
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    auto full = book.state(book.chapters[cut], false);
    // Loaded again in each round, because the list is moved into relation_state_as_of below.
    // Stamped asks for the text of scanned chapters.
    auto light_list = load_scan_chapters(book.conn, 1, *order, ScanText::Stamped);
    ASSERT_TRUE(full.has_value() && light_list.has_value());
    auto light =
        relation_state_as_of(book.conn, std::move(*light_list), book.chapters[cut], false, 1);
    ASSERT_TRUE(light.has_value()) << light.error().debug();
    EXPECT_EQ(state_text(*light), state_text(*full)) << cut;
    // Keeps the comparison from passing on two states that are both empty.
    EXPECT_FALSE(full->pairs.empty()) << cut;
  }
}

}  // namespace
}  // namespace quillstead::relations
