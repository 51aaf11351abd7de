// The candidate store on a real book file: items folded into candidates,
// rejected names, absorption in whole-book runs, author categories, the
// sourcing of older candidates and the rebuild after lost passages.
#include "results/candidate_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "changes_book.h"
#include "lore/entity_schema.h"

namespace quillstead::ai::results {
namespace {

using lore::Found;

class CandidateStore : public ChangesBook {
 protected:
  void SetUp() override { lore::install_field_catalogue(); }
  void TearDown() override { lore::set_field_catalogue({}); }

  // Chapter `id` analysed on `text`, its baseline row written.
  void baseline(std::int64_t id, const std::string& text) {
    chapter(id, text);
    // The qualified text:: finds the namespace even though the parameter has the same name,
    // because a name before :: is looked up only among namespaces and types.
    run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" +
            std::to_string(id) + ", '" + text::text_fingerprint(text) + "', ?1)",
        text);
  }
  // Dereferences the writer's result unchecked, so it is meant for items that can be written, that
  // is, valid UTF-8.
  std::string payload(const Found& f) { return *lore::write_candidate_payload(f); }
  // Without a chapter_id the row gets a NULL chapter. The payload is bound as ?1, so quotes inside
  // its JSON need no escaping.
  void source(std::int64_t candidate, std::optional<std::int64_t> chapter_id, std::int64_t start,
              std::int64_t end, const std::string& payload_text) {
    run("INSERT INTO ai_candidate_sources (candidate_id, chapter_id, source_start, source_end, "
        "payload) VALUES (" +
            std::to_string(candidate) + ", " +
            (chapter_id ? std::to_string(*chapter_id) : std::string("NULL")) + ", " +
            std::to_string(start) + ", " + std::to_string(end) + ", ?1)",
        payload_text);
  }
  // Same shape as the first source row the store itself writes for a new candidate: no chapter,
  // span 0 to 0, empty payload.
  void placeholder(std::int64_t candidate) { source(candidate, std::nullopt, 0, 0, ""); }
  void save(const AnalysedChapter& c, const std::vector<SourceItem>& items) {
    // A failed ASSERT in a helper returns from the helper only; the test that called save()
    // carries on with its own checks.
    auto r = save_extracted_candidates(conn, c, items);
    ASSERT_TRUE(r) << r.error().debug();
  }
  static SourceItem item(Found f, std::int64_t start, std::int64_t end, std::int64_t ch = 1) {
    return {std::move(f), ch, start, end};
  }
  std::string candidates() {
    return rows(
        "SELECT id, type, name, aliases, brief, status, fields, links, parent_name FROM "
        "ai_candidates ORDER BY id");
  }
  // Shows the payload only as 1 for empty or 0 for filled, which tells a placeholder from a row
  // that still carries content. A NULL chapter is printed as "-".
  std::string sources() {
    return rows(
        "SELECT id, candidate_id, IFNULL(chapter_id, '-'), source_start, source_end, "
        "payload = '' FROM ai_candidate_sources ORDER BY id");
  }
};

// Old and new text are equal, so no passage moves or is lost and a test sees only what its items
// and flags do.
AnalysedChapter same_text(std::int64_t id, const std::string& text, bool chosen = false) {
  auto c = make_analysed_chapter(id, text, text);
  c.chosen_chapters_only = chosen;
  return c;
}

TEST_F(CandidateStore, NewItemsMakeCandidatesWithPlaceholderAndSources) {
  baseline(1, "林墨是青云门弟子。");
  save(same_text(1, "林墨是青云门弟子。"),
       {item({.name = "林墨", .kind = "person", .fields = {{"身份", "弟子"}, {"未知项", "x"}}}, 0,
             6),
        item({.name = "林墨", .kind = "place"}, 0, 6),
        item({.name = "青云门",
              .kind = "faction",
              .links = {{"首领", "林墨", "门主"}, {"不是关联", "林墨", ""}}},
             9, 18)});
  // Two items of one name and different kinds end in one person candidate;
  // fields and links outside the type's catalogue are not taken.
  EXPECT_EQ(candidates(),
            "1|person|林墨|[]||pending|[[\"身份\",\"弟子\"]]|[]|;"
            "2|faction|青云门|[]||pending|[]|[[\"首领\",\"林墨\",\"门主\"]]|");
  // Candidate 1 has one placeholder and two passages, one for each item folded into it, even
  // though both cover bytes 0 to 6. 青云门 starts at byte 9, after three characters.
  EXPECT_EQ(sources(), "1|1|-|0|0|1;2|1|1|0|6|0;3|1|1|0|6|0;4|2|-|0|0|1;5|2|1|9|18|0");
}

TEST_F(CandidateStore, RejectedNamesDropEveryItemOfThatName) {
  baseline(1, "正文。");
  const auto rejected = candidate("person", "赵六", "rejected");
  run("UPDATE ai_candidates SET aliases = '[\"小六\",\"七爷\"]' WHERE id = " +
      std::to_string(rejected));
  const auto pending = candidate("person", "钱七");
  placeholder(pending);
  // Rejection outranks a pending match: 钱七 fits candidate 2 by name, but its alias 七爷 belongs to
  // the rejected candidate, so the item is dropped and candidate 2 gains neither alias nor
  // passage. Only 孙八 is stored.
  save(same_text(1, "正文。"),
       {
           item({.name = "小六", .kind = "person"}, 0, 3),  // matches the rejected one
           item({.name = "小六", .kind = "place"}, 0, 3),   // would not, same name
           item({.name = "钱七", .kind = "person", .aliases = {"七爷"}}, 0, 3),  // both
           item({.name = "孙八", .kind = "person"}, 0, 3),
       });
  EXPECT_EQ(candidates(),
            "1|person|赵六|[\"小六\",\"七爷\"]||rejected|[]|[]|;2|person|钱七|[]||pending|[]|[]|;"
            "3|person|孙八|[]||pending|[]|[]|");
  EXPECT_EQ(sources(), "1|2|-|0|0|1;2|3|-|0|0|1;3|3|1|0|3|0");
}

TEST_F(CandidateStore, WholeBookRunAbsorbsLaterMatchesChosenRunLeavesThem) {
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "chosen chapters" : "whole book");
    // The source rows have to go along with the candidates and chapters deleted here: the second
    // round expects no row left from the first.
    run("DELETE FROM ai_candidates");
    run("DELETE FROM ai_chapters");
    baseline(1, "林墨到了。\n小墨笑了。");
    run("INSERT INTO ai_candidates (id, type, name, aliases, brief) VALUES (3, 'person', '林墨', "
        "'[]', ''), (7, 'person', '小墨', '[\"墨哥\"]', '少年')");
    placeholder(3);
    placeholder(7);
    source(7, 1, 16, 31, payload({.name = "小墨", .kind = "person", .aliases = {"墨哥"}}));
    // The item names candidate 3 and its alias names candidate 7. A whole-book run therefore
    // merges 7 into 3, with its alias and brief; a chosen run only adds the alias to 3 and leaves
    // 7 standing.
    save(same_text(1, "林墨到了。\n小墨笑了。", chosen),
         {item({.name = "林墨", .kind = "person", .aliases = {"小墨"}}, 0, 15)});
    if (!chosen) {
      EXPECT_EQ(candidates(), "3|person|林墨|[\"小墨\",\"墨哥\"]|少年|pending|[]|[]|");
      // The absorbed passage keeps its row and changes owner, so in id order byte 16 comes before
      // the new passage at 0. The placeholder of 7 is dropped, as 3 already has one.
      EXPECT_EQ(rows("SELECT candidate_id, IFNULL(chapter_id, '-'), source_start FROM "
                     "ai_candidate_sources ORDER BY id"),
                "3|-|0;3|1|16;3|1|0");
    } else {
      EXPECT_EQ(candidates(),
                "3|person|林墨|[\"小墨\"]||pending|[]|[]|;"
                "7|person|小墨|[\"墨哥\"]|少年|pending|[]|[]|");
      EXPECT_EQ(rows("SELECT candidate_id, IFNULL(chapter_id, '-'), source_start FROM "
                     "ai_candidate_sources ORDER BY id"),
                "3|-|0;7|-|0;7|1|16;3|1|0");
    }
  }
}

TEST_F(CandidateStore, AuthorCategoryItemTurnsABuiltInCandidate) {
  baseline(1, "青云剑出鞘。");
  // Starts as a faction with a field, a link and a parent of its own, to show that none of them
  // survives the change of type; the brief and parent expected below are the item's.
  run("INSERT INTO ai_candidates (id, type, name, fields, links, parent_name) VALUES (4, "
      "'faction', '青云剑', '[[\"宗旨\",\"守山\"]]', '[[\"首领\",\"林墨\",\"\"]]', '青云门')");
  placeholder(4);
  save(
      same_text(1, "青云剑出鞘。"),
      {item({.name = "青云剑", .kind = "custom:法宝", .brief = "一把剑", .parent = "林墨"}, 0, 9)});
  // The parent comes back from the item: the category is the item's own kind.
  EXPECT_EQ(candidates(), "4|custom:法宝|青云剑|[]|一把剑|pending|[]|[]|林墨");
}

TEST_F(CandidateStore, OlderCandidateNamedInAnEditedLineIsSourced) {
  struct Case {
    const char* what;
    std::string previous;
    std::string now;
    bool chosen;
    std::string sources;  // of candidate 9
    std::string fields;
    bool orphaned;
  };
  // Candidate 9 starts without any source row. In the expected sources, "-|1" is a bare
  // placeholder and "-|0" a row without chapter that keeps a payload. That payload is why the
  // chosen run retains the field and the candidate is not orphaned. When lines are only inserted,
  // its line is untouched and no row is written at all.
  const std::vector<Case> cases = {
      // Located in the old line, lost with it: only the placeholder stays.
      {"whole book, edited line", "孤影出现。\n", "黑影出现。\n", false, "-|1", "[]", true},
      {"chosen chapters, edited line", "孤影出现。\n", "黑影出现。\n", true, "-|0",
       "[[\"身份\",\"刺客\"]]", false},
      {"lines only inserted", "孤影出现。", "孤影出现。\n新的一行。", false, "",
       "[[\"身份\",\"刺客\"]]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM ai_candidates");
    run("DELETE FROM ai_chapters");
    baseline(1, c.previous);
    run("INSERT INTO ai_candidates (id, type, name, fields) VALUES (9, 'person', '孤影', "
        "'[[\"身份\",\"刺客\"]]')");
    // The new text comes first and the previous one second; the previous one must equal the
    // baseline stored above. No items are passed, so every effect comes from the change of text.
    auto chapter_record = make_analysed_chapter(1, c.now, c.previous);
    chapter_record.chosen_chapters_only = c.chosen;
    save(chapter_record, {});
    EXPECT_EQ(rows("SELECT IFNULL(chapter_id, '-'), payload = '' FROM ai_candidate_sources WHERE "
                   "candidate_id = 9 ORDER BY id"),
              c.sources);
    EXPECT_EQ(text("SELECT fields FROM ai_candidates WHERE id = 9"), c.fields);
    // The orphan query is wrapped as a subselect and must return exactly candidate 9, or no row at
    // all.
    EXPECT_EQ(
        rows(std::string("SELECT * FROM (") + std::string(lore::kOrphanedCandidatesSql) + ")"),
        c.orphaned ? "9" : "");
  }
}

TEST_F(CandidateStore, LostPassagesRebuildTheCandidate) {
  const std::string before = "苏晚是弟子。\n苏晚十六岁。";
  baseline(1, before);
  run("INSERT INTO ai_candidates (id, type, name, fields, same_group) VALUES (4, 'person', '苏晚', "
      "'[[\"身份\",\"弟子\"],[\"年龄\",\"十六\"]]', 5)");
  placeholder(4);
  source(4, 1, 0, 18, payload({.name = "苏晚", .kind = "person", .fields = {{"身份", "弟子"}}}));
  source(4, 1, 19, 37, payload({.name = "苏晚", .kind = "person", .fields = {{"年龄", "十六"}}}));
  // A line inserted in front and the second line rewritten.
  save(make_analysed_chapter(1, "序。\n苏晚是弟子。\n她长大了。", before), {});
  // "序。" and its line break take 7 bytes, so the span 0 to 18 becomes 7 to 25. Row 3 pointed into
  // the rewritten line and is removed.
  EXPECT_EQ(rows("SELECT id, source_start, source_end FROM ai_candidate_sources WHERE chapter_id "
                 "= 1"),
            "2|7|25");
  // The fields are rebuilt from the payload that is left, which knows only 身份, so 年龄 disappears.
  // The rebuild also clears same_group, 5 before.
  EXPECT_EQ(rows("SELECT fields, IFNULL(same_group, '-') FROM ai_candidates"),
            "[[\"身份\",\"弟子\"]]|-");
}

TEST_F(CandidateStore, ReplacedObservationsEmptyTheCandidateUntilANewItemNamesIt) {
  baseline(1, "苏晚是弟子。");
  run("INSERT INTO ai_candidates (id, type, name, aliases, fields) VALUES (4, 'person', '苏晚', "
      "'[\"晚儿\"]', '[[\"身份\",\"弟子\"]]')");
  placeholder(4);
  source(
      4, 1, 0, 18,
      payload(
          {.name = "苏晚", .kind = "person", .aliases = {"晚儿"}, .fields = {{"身份", "弟子"}}}));
  auto again = same_text(1, "苏晚是弟子。");
  // With this flag the chapter's earlier passages are discarded even though its text is unchanged.
  // The alias and field came only from that passage, so the first save leaves just type and name.
  again.replace_observations = true;
  save(again, {});
  EXPECT_EQ(candidates(), "4|person|苏晚|[]||pending|[]|[]|");
  save(again, {item({.name = "苏晚", .kind = "person", .fields = {{"性格", "倔强"}}}, 0, 6)});
  EXPECT_EQ(candidates(), "4|person|苏晚|[]||pending|[[\"性格\",\"倔强\"]]|[]|");
  // Row 2 is not the old passage, which ended at 18: it is the new item's, ending at 6, under the
  // freed id.
  EXPECT_EQ(sources(), "1|4|-|0|0|1;2|4|1|0|6|0");
}

TEST_F(CandidateStore, AbsorptionChainsEndInTheFirstSurvivor) {
  baseline(1, "甲乙丙。");
  run("INSERT INTO ai_candidates (id, type, name, brief) VALUES (3, 'person', '甲', ''), (5, "
      "'person', '乙', ''), (7, 'person', '丙', '丙的来历')");
  for (const std::int64_t id : {3, 5, 7}) placeholder(id);
  // Gives candidate 7 a located passage whose start, 6, can be followed through both merges in the
  // rows expected below.
  source(7, 1, 6, 9, payload({.name = "丙", .kind = "person"}));
  // 7 goes into 5, then 5 into 3: everything ends at 3.
  save(same_text(1, "甲乙丙。"), {item({.name = "乙", .kind = "person", .aliases = {"丙"}}, 0, 3),
                                  item({.name = "甲", .kind = "person", .aliases = {"乙"}}, 3, 6)});
  // Item order builds the chain: the first item joins 丙 to 乙, the second joins 乙 to 甲. The brief
  // of 7 must pass through 5 to reach 3, and the aliases line up as 乙, then 丙.
  EXPECT_EQ(candidates(), "3|person|甲|[\"乙\",\"丙\"]|丙的来历|pending|[]|[]|");
  EXPECT_EQ(rows("SELECT candidate_id, IFNULL(chapter_id, '-'), source_start FROM "
                 "ai_candidate_sources ORDER BY id"),
            "3|-|0;3|1|6;3|1|0;3|1|3");
}

TEST_F(CandidateStore, WholeBookRunReplacesKeptPayloadsByLocatedPassages) {
  baseline(1, "正文。");
  baseline(2, "林墨拔剑。");
  run("INSERT INTO ai_candidates (id, type, name) VALUES (4, 'person', '林墨')");
  // A row without chapter that still carries a payload, the state a chosen run leaves behind. The
  // whole-book run finds the name in the baseline of chapter 2, takes the passage 0 to 15 there
  // and empties this payload.
  source(4, std::nullopt, 0, 0, payload({.name = "林墨", .kind = "person"}));
  save(same_text(1, "正文。"), {item({.name = "林墨", .kind = "person"}, 0, 3)});
  // The kept payload gives way to the passage of chapter 2 and the item.
  EXPECT_EQ(sources(), "1|4|-|0|0|1;2|4|2|0|15|0;3|4|1|0|3|0");
}

TEST_F(CandidateStore, UnwritablePayloadFailsAndTheRollbackKeepsTheStore) {
  baseline(1, "正文。");
  const auto before = candidates() + "#" + sources();
  {
    // Nothing commits tx, so leaving the inner block rolls it back. The comparison after the block
    // needs that, because the candidate row was already inserted when the payload failed.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    // Not UTF-8: the payload writer refuses it after the candidate row went in.
    auto r = save_extracted_candidates(
        conn, same_text(1, "正文。"),
        std::vector<SourceItem>{item({.name = "林墨", .kind = "person", .brief = "\xff"}, 0, 3)});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("读写候选设定出处时出错：")) << r.error().text();
  }
  EXPECT_EQ(candidates() + "#" + sources(), before);
}

TEST(CandidateMatch, NamesAndAliases) {
  struct Case {
    lore::Candidate candidate;
    Found found;
    bool matches;
  };
  // An equal name matches whatever the kinds, but a match through an alias, in either direction or
  // between two aliases, needs the same type. Aliases are compared exactly: "墨 " with its trailing
  // space does not match "墨".
  const std::vector<Case> cases = {
      {{.type = "person", .name = "林墨"}, {.name = "林墨", .kind = "place"}, true},
      {{.type = "person", .name = "林墨"},
       {.name = "小墨", .kind = "person", .aliases = {"林墨"}},
       true},
      {{.type = "place", .name = "林墨"},
       {.name = "小墨", .kind = "person", .aliases = {"林墨"}},
       false},
      {{.type = "person", .name = "甲", .aliases = {"小墨"}},
       {.name = "小墨", .kind = "person"},
       true},
      {{.type = "person", .name = "甲", .aliases = {"墨"}},
       {.name = "乙", .kind = "person", .aliases = {"墨"}},
       true},
      {{.type = "person", .name = "甲", .aliases = {"墨"}},
       {.name = "乙", .kind = "person", .aliases = {"墨 "}},
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(candidate_matches_found(cases[i].candidate, cases[i].found), cases[i].matches) << i;
}

}  // namespace
}  // namespace quillstead::ai::results
