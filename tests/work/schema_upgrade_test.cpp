// What the scripts do to the rows of older books: each fixture is a file of
// its era, built with the scripts up to that version, filled with rows of
// that era and then upgraded.
#include <gtest/gtest.h>

#include <string>

#include "support/rows.h"
#include "work/migrate.h"
#include "work/schema_fixture.h"

namespace quillstead::work::schema_testing {
namespace {

// Builds a work file at an old schema version, fills it with rows of that version and upgrades it
// through the same connection. `era` opens and fills the file, `upgrade` moves it on, and `rows`
// turns a query into one string to compare. A test often stops at a middle version, either to see
// what one step did or to insert rows that need the schema of that moment. Such rows must go in
// before the step under test, because a migration converts what it finds when it runs.
class SchemaUpgradeTest : public SchemaTest {
 protected:
  // A file at `version` with `rows` inserted, opened for the checks.
  db::Connection era(int version, std::string_view rows) {
    // The counter keeps names apart when one test opens the same version more than once: the three
    // cases at version 38 get v38-1, v38-2 and v38-3.
    auto c = open(book("v" + std::to_string(version) + "-" + std::to_string(++files_) + ".dirad"));
    migrate_to(c, version);
    if (!rows.empty()) exec(c, rows);
    return c;
  }

  static void upgrade(db::Connection& c, int to = kCurrentSchemaVersion) {
    // Two routes: a middle version is reached with the stepping helper, the current one through
    // `migrate_work_db`, whose result and final version are checked here. The ASSERT macros need a
    // void function and leave just this one, so after a failure the calling test still runs on.
    if (to < kCurrentSchemaVersion) {
      migrate_to(c, to);
      return;
    }
    auto r = migrate_work_db(c, test_plan().plan());
    ASSERT_TRUE(r) << r.error().debug();
    ASSERT_EQ(version(c), kCurrentSchemaVersion);
  }

  // Rows of a query as "a,b|c,d", NULL written as "~".
  static std::string rows(db::Connection& c, std::string_view sql) {
    // NULL and empty text stay apart: a row (9, NULL, '') reads "9,~,". Queries that can return
    // several rows need an ORDER BY, since the whole string is compared.
    return testing::joined(testing::rows_of(c, sql, {.null = "~", .between = ","}), "|");
  }

  // This really runs the statement, so an accepted INSERT leaves its row behind for later queries
  // of the same test.
  static bool accepts(db::Connection& c, std::string_view sql) { return c.exec(sql).has_value(); }

  int files_ = 0;
};

TEST_F(SchemaUpgradeTest, CardRebuildsKeepRowsAndWidenTheTypes) {
  auto c = era(3, R"sql(
    INSERT INTO entities (id, type, name, notes, source, created_at, deleted_at)
      VALUES (5, 'person', '林舟', '主角', 'ai', '2023-01-01T00:00:00Z', NULL),
             (9, 'place', '旧港', '', 'manual', '2023-01-02T00:00:00Z', '2023-02-01T00:00:00Z');
    INSERT INTO entity_aliases VALUES (5, '阿舟');
    INSERT INTO entity_fields (id, entity_id, key, value, sort) VALUES (1, 5, '年龄', '17', 0);
  )sql");
  // A refusal before the upgrade is what gives the later acceptance its meaning: the type check of
  // version 3 does not know 'ability', that of version 4 does.
  EXPECT_FALSE(accepts(c, "INSERT INTO entities (type, name) VALUES ('ability', '轻功')"));
  upgrade(c, 4);
  EXPECT_TRUE(accepts(c, "INSERT INTO entities (id, type, name) VALUES (20, 'ability', '轻功')"));
  upgrade(c, 7);
  EXPECT_FALSE(accepts(c, "INSERT INTO entities (type, name) VALUES ('rule', '门规')"));
  upgrade(c, 8);
  // SQLite drops a table's indexes together with the table, so a rebuild has to create them again.
  // Queries would still return the right rows without them, which is why the names are counted
  // here.
  EXPECT_EQ(int_of(c,
                   "SELECT count(*) FROM sqlite_master WHERE name IN "
                   "('idx_entities_parent', 'idx_ai_candidates_status')"),
            2);
  upgrade(c);
  EXPECT_TRUE(accepts(c, "INSERT INTO entities (id, type, name) VALUES (21, 'rule', '门规')"));
  // The filter leaves out rows 20 and 21, which the acceptance checks above inserted. Row 9 is
  // soft-deleted and must come through with its deletion time, while row 5 must keep its NULL.
  EXPECT_EQ(rows(c,
                 "SELECT id, type, name, notes, source, created_at, deleted_at FROM entities "
                 "WHERE id IN (5, 9) ORDER BY id"),
            "5,person,林舟,主角,ai,2023-01-01T00:00:00Z,~|"
            "9,place,旧港,,manual,2023-01-02T00:00:00Z,2023-02-01T00:00:00Z");
  EXPECT_EQ(rows(c,
                 "SELECT a.alias, f.key, f.value FROM entity_aliases a "
                 "JOIN entity_fields f ON f.entity_id = a.entity_id"),
            "阿舟,年龄,17");
  // The aliases still cascade from the rebuilt table.
  exec(c, "DELETE FROM entities WHERE id = 5;");
  // Zero proves the cascade because the join above has just found the alias of entity 5.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM entity_aliases"), 0);
}

TEST_F(SchemaUpgradeTest, AbilityFieldIsRenamedOnlyOnAbilityRows) {
  // Each table holds the same key once on an ability and once on a person, apart from ai_changes,
  // which has an ability row alone. The candidates keep their keys inside JSON, as the first
  // element of each inner array, and mix in entries of other shapes and a text that is not JSON.
  auto c = era(11, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO entities (id, type, name) VALUES (1, 'ability', '剑意'), (2, 'person', '林舟');
    INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (1, '谁会', '林舟', 0), (2, '谁会', '?', 0);
    INSERT INTO entity_links (entity_id, field, target_id, sort) VALUES (1, '谁会', 2, 0), (2, '谁会', 1, 0);
    INSERT INTO ai_observations (name, kind, field, chapter_id) VALUES ('剑意', 'ability', '谁会', 1), ('林舟', 'person', '谁会', 1);
    INSERT INTO ai_changes (name, kind, field, old_value, new_value, chapter_id) VALUES ('剑意', 'ability', '谁会', 'a', 'b', 1);
    INSERT INTO ai_candidates (id, type, name, links, fields) VALUES
      (1, 'ability', '刀法', '[["谁会","张三","师传"],["出处","山门",""],"字",3,true,null,{"k":[1]}]', '[["谁会","张三"]]'),
      (2, 'ability', '拳法', 'not json', '[["其他","x"]]'),
      (3, 'person', '张三', '[["谁会","刀法",""]]', '[]');
    INSERT INTO arcs (id, parent_id, title, color) VALUES (1, NULL, '主线', 3), (2, 1, '支线', 4);
  )sql");
  upgrade(c, 12);
  EXPECT_EQ(rows(c, "SELECT entity_id, key FROM entity_fields ORDER BY entity_id"),
            "1,拥有者|2,谁会");
  EXPECT_EQ(rows(c, "SELECT entity_id, field FROM entity_links ORDER BY entity_id"),
            "1,拥有者|2,谁会");
  EXPECT_EQ(rows(c, "SELECT kind, field FROM ai_observations ORDER BY id"),
            "ability,拥有者|person,谁会");
  EXPECT_EQ(rows(c, "SELECT field FROM ai_changes"), "拥有者");
  // Candidate 1 gets the new key in both columns, while its loose string, number, true, null and
  // object keep their place and JSON type. In candidate 2 the unparsable links stay as they were
  // and do not stop the migration. Candidate 3 is a person, so its key stays.
  EXPECT_EQ(
      rows(c, "SELECT links, fields FROM ai_candidates ORDER BY id"),
      R"([["拥有者","张三","师传"],["出处","山门",""],"字",3,true,null,{"k":[1]}],[["拥有者","张三"]]|)"
      R"(not json,[["其他","x"]]|)"
      R"([["谁会","刀法",""]],[])");
  // The top arc keeps colour 3; the arc with a parent loses its own 4 and gets -1.
  EXPECT_EQ(rows(c, "SELECT id, color FROM arcs ORDER BY id"), "1,3|2,-1");
  // Going on to the current version shows that the later steps also cope with these rows, the
  // malformed links included.
  upgrade(c);
}

TEST_F(SchemaUpgradeTest, AnalysedTextsAreCarriedIntoTheirNewColumns) {
  auto c = era(12, R"sql(
    INSERT INTO chapters (id, title, sort, content, updated_at, arc_ai_tried) VALUES
      (1, '一', 0, '甲文', '2024-01-02T00:00:00Z', 1),
      (2, '二', 1, '乙文', '2024-01-05T00:00:00Z', 0);
    INSERT INTO arc_proposals (id, chapter_id, top_title, created_at) VALUES
      (1, 1, '主线', '2024-01-03T00:00:00Z'),
      (2, 2, '主线', '2024-01-04T00:00:00Z');
  )sql");
  upgrade(c, 13);
  // Chapter 1 has arc_ai_tried set and gets a row with its current text; chapter 2 has 0 and gets
  // none.
  EXPECT_EQ(rows(c, "SELECT chapter_id, source_text FROM ai_chapter_arcs"), "1,甲文");
  // Proposal 1 was made on 3 January, after its chapter's last update on the 2nd, so the chapter
  // text is carried over. Proposal 2 dates from the 4th and its chapter was updated on the 5th, so
  // the text it was made from is unknown and stays NULL.
  EXPECT_EQ(rows(c, "SELECT id, source_text, superseded FROM arc_proposals ORDER BY id"),
            "1,甲文,0|2,~,0");

  // These rows use the columns of version 13 and must be in place before the step to 14. The first
  // quote occurs in one observation, the second in two chapters; changes 3 and 4 have no quote.
  exec(c, R"sql(
    INSERT INTO ai_observations (name, field, kind, quote, chapter_id) VALUES
      ('林舟', '年龄', 'person', '他十七岁', 2),
      ('林舟', '身份', 'person', '到处都说', 1), ('林舟', '身份', 'person', '到处都说', 2);
    INSERT INTO ai_changes (id, name, kind, field, old_value, new_value, chapter_id, old_quote, verdict, status) VALUES
      (1, '林舟', 'person', '年龄', '17', '18', 2, '他十七岁', NULL, 'pending'),
      (2, '林舟', 'person', '身份', 'a', 'b', 2, '到处都说', NULL, 'pending'),
      (3, '林舟', 'person', '年龄', '17', '18', 2, '', 'changed', 'pending'),
      (4, '林舟', 'person', '年龄', '17', '18', 2, '', NULL, 'accepted');
    INSERT INTO meta VALUES ('ai_checks_retry', '1');
  )sql");
  upgrade(c, 14);
  // Change 1 finds its old chapter, 2, through its quote; change 2 matches chapters 1 and 2 and
  // gets NULL instead of a pick. The retry flag goes to pending changes without a verdict, so 3,
  // which has one, and 4, already accepted, stay at 0.
  EXPECT_EQ(rows(c, "SELECT id, old_chapter_id, verify_retry FROM ai_changes ORDER BY id"),
            "1,2,1|2,~,1|3,~,0|4,~,0");
  // The meta key has been turned into the flags on the rows and is removed, so the request is held
  // in one place.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta WHERE key = 'ai_checks_retry'"), 0);
  EXPECT_EQ(rows(c, "SELECT change_status FROM chapters ORDER BY id"), "new|new");

  exec(c, R"sql(
    UPDATE chapters SET change_status = 'clean' WHERE id = 1;
    INSERT INTO chapters (id, title, sort, content) VALUES (3, '三', 2, '丙文');
    INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual) VALUES
      (1, '旧甲', '[]', 1), (2, '旧乙', '[]', 1), (3, '旧丙', 'null', 0);
  )sql");
  upgrade(c, 16);
  // Chapter 1 is marked clean, so its present text replaces the stored '旧甲' as the analysed
  // source. Chapter 2 is still "new" and keeps the stored '旧乙'. The stages of chapter 3 are a JSON
  // null, not an array, and it gets no source at all.
  EXPECT_EQ(rows(c,
                 "SELECT chapter_id, analysis_source, primary_analysis_source FROM "
                 "ai_chapter_structures ORDER BY chapter_id"),
            "1,甲文,甲文|2,旧乙,旧乙|3,~,~");
  upgrade(c);
}

TEST_F(SchemaUpgradeTest, VerificationRetriesNeedTheOldMetaKey) {
  auto c = era(13, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO ai_changes (name, kind, field, old_value, new_value, chapter_id) VALUES ('林舟', 'person', '年龄', '17', '18', 1);
  )sql");
  upgrade(c, 14);
  // This change is pending and has no verdict, just like those flagged in the test above; without
  // the meta key it still gets 0.
  EXPECT_EQ(rows(c, "SELECT verify_retry, old_chapter_id FROM ai_changes"), "0,~");
}

TEST_F(SchemaUpgradeTest, UnmarkedMoodSpansAskForARefresh) {
  // Four shapes of stages: a named mood without a manual mark, one marked manual, broken JSON, and
  // a mood that is a number. The first alone asks for a refresh; the broken text counts as nothing
  // to refresh and must not make the step fail.
  auto c = era(16, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0), (2, '二', 1), (3, '三', 2), (4, '四', 3);
    INSERT INTO ai_chapter_structures (chapter_id, source_text, stages) VALUES
      (1, 't', '[{"name":"起","moods":[{"mood":"紧张","start":0}]}]'),
      (2, 't', '[{"name":"起","moods":[{"mood":"紧张","manual":true}]}]'),
      (3, 't', '{broken'),
      (4, 't', '[{"name":"起","moods":[{"mood":7}]}]');
  )sql");
  upgrade(c, 17);
  EXPECT_EQ(
      rows(c, "SELECT chapter_id, mood_refresh_pending FROM ai_chapter_structures ORDER BY 1"),
      "1,1|2,0|3,0|4,0");
  upgrade(c);
}

TEST_F(SchemaUpgradeTest, ReviewStateIsSeededOnlyFromUnambiguousMatches) {
  // Scenes and registry anchors share no id, so they are matched by place. Scenes 1 and 3 agree
  // with their anchors in quote, offsets and hash. Scene 2 sits at 5 to 8 under h1 and its anchor
  // at 40 to 43 under h2, but both carry unique_quote 1, so the quote is enough.
  auto c = era(19, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO foreshadow_scenes (id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote, kind, title, suggestion) VALUES
      (1, 1, '一', '门开了', 0, 3, 'h1', 0, 'reveal', '真相', ''),
      (2, 1, '一', '灯灭了', 5, 8, 'h1', 1, 'twist', '反转', ''),
      (3, 1, '一', '雨停了', 9, 12, 'h1', 0, 'payoff', '回收', '');
    INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) VALUES
      (1, 1, 1, '一', '门开了', 0, 3, 'h1', 0),
      (2, 1, 1, '一', '灯灭了', 40, 43, 'h2', 1),
      (3, 1, 1, '一', '雨停了', 9, 12, 'h1', 0),
      (4, 1, 1, '一', '钥匙', 20, 22, 'h1', 0);
    INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES
      (1, '真相', 'reveal', 1),
      (2, '别的', 'twist', 2), (3, '反转', 'twist', 2),
      (4, '甲', 'reveal', 3), (5, '乙', 'reveal', 3);
    INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 4);
    INSERT INTO foreshadow_registry_links VALUES (1, 1, 'direct', '');
    INSERT INTO foreshadow_clues (id, scene_id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote, kind, reason, selected) VALUES
      (1, 1, 1, '一', '钥匙', 20, 22, 'h1', 0, 'direct', '', 1),
      (2, 1, 1, '一', '脚印', 30, 32, 'h1', 0, 'possible', '', 0),
      (3, 1, 1, '一', '窗', 33, 34, 'h1', 0, 'possible', '', NULL),
      (4, 2, 1, '一', '影子', 35, 37, 'h1', 0, 'manual', '', NULL);
  )sql");
  upgrade(c, 20);
  // Scene 2 has two reveals but one with its title and kind; scene 3 has two
  // and none of its own.
  EXPECT_EQ(
      rows(c, "SELECT scene_id, reviewed, reveal_id FROM foreshadow_reviewed_scenes ORDER BY 1"),
      "1,1,1|2,1,3");
  // A clue counts as reviewed once `selected` holds an answer, and 0 is an answer as much as 1.
  // Clues 3 and 4 have NULL and are absent.
  EXPECT_EQ(rows(c, "SELECT clue_id FROM foreshadow_reviewed_clues ORDER BY 1"), "1|2");
  // Clue 4 has no answer but is of kind 'manual', so it keeps a row with NULL and the manual mark.
  // Clue 3 has neither and gets no row.
  EXPECT_EQ(rows(c, "SELECT clue_id, selected, manual FROM foreshadow_clue_choices ORDER BY 1"),
            "1,1,0|2,0,0|4,~,1");
  upgrade(c);
}

TEST_F(SchemaUpgradeTest, PlansOfFactsThatLeaveTheWeaveArePruned) {
  auto c = era(27, R"sql(
    INSERT INTO story_weave VALUES (1, 1, '{"facts":[{"id":"a"},{"id":"b"},{"id":7}]}');
    INSERT INTO story_weave_plans VALUES ('a', '{}', 1), ('b', '{}', 1), ('7', '{}', 1), ('c', '{}', 1);
  )sql");
  upgrade(c);
  // The test changes just the document; the plans are pruned by the database itself as part of
  // this UPDATE. Entries that are not objects, here "loose" and 3, must not make it fail.
  exec(
      c,
      R"sql(UPDATE story_weave SET revision = 2, document = '{"facts":[{"id":"a"},"loose",3]}';)sql");
  // Facts b and 7 were in the old document and are gone from the new one, so their plans go; the
  // numeric id 7 matches the text key '7'. Plan c stays because its fact was not in the old
  // document, so it did not leave.
  EXPECT_EQ(rows(c, "SELECT target_id FROM story_weave_plans ORDER BY 1"), "a|c");
  // A document without a facts array counts as one with no facts: a leaves now, and c is still
  // untouched.
  exec(c, R"sql(UPDATE story_weave SET revision = 3, document = '{}';)sql");
  EXPECT_EQ(rows(c, "SELECT target_id FROM story_weave_plans ORDER BY 1"), "c");
}

TEST_F(SchemaUpgradeTest, EverythingBeforeDraftsBelongsToTheNovelDraft) {
  auto c = era(29, R"sql(
    INSERT INTO volumes (id, title, sort) VALUES (1, '卷一', 0);
    INSERT INTO chapters (id, volume_id, title, sort, deleted_at) VALUES (1, 1, '一', 0, NULL), (2, 1, '二', 1, '2024-01-01T00:00:00Z');
    INSERT INTO relation_plans (actors, label) VALUES ('[1,2]', '盟友');
    INSERT INTO writing_log VALUES ('2024-05-01', 120), ('2024-05-02', -3);
    INSERT INTO scripts (id, title) VALUES (1, '旧剧本');
    INSERT INTO script_episodes (script_id, title, sort) VALUES (1, '第一集', 0);
  )sql");
  upgrade(c);
  // The legacy tables stay, rows and all; the conversion made the old
  // screenplay draft 2 with its own volume and episode chapter.
  EXPECT_EQ(
      rows(c, "SELECT (SELECT count(*) FROM scripts), (SELECT count(*) FROM script_episodes)"),
      "1,1");
  // Each list shows the old rows in draft 1 followed by the converted one in draft 2. The
  // soft-deleted chapter 2 is assigned to a draft too, hence the second 1 among the chapters.
  EXPECT_EQ(rows(c,
                 "SELECT (SELECT group_concat(draft_id, '+') FROM volumes), "
                 "(SELECT group_concat(draft_id, '+') FROM chapters), "
                 "(SELECT group_concat(draft_id, '+') FROM relation_plans)"),
            "1+2,1+1+2,1");
  // Each day's count moves to draft 1 with its sign, so a day on which text was cut stays at -3.
  EXPECT_EQ(rows(c, "SELECT day, draft_id, words FROM writing_log_drafts ORDER BY day"),
            "2024-05-01,1,120|2024-05-02,1,-3");
  // Chapter 2 is soft-deleted and left out; 3 is the chapter made from the old episode.
  EXPECT_EQ(rows(c, "SELECT id FROM live_chapters"), "1|3");
  // A chapter of a deleted draft is not live.
  exec(c,
       "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (3, 'script', '剧', 2, 'x');"
       "INSERT INTO chapters (id, title, sort, draft_id) VALUES (4, '剧一', 0, 3);");
  EXPECT_EQ(rows(c, "SELECT id FROM live_chapters"), "1|3");
}

TEST_F(SchemaUpgradeTest, SettingUndoKeepsItsRowsAndLearnsNewKinds) {
  auto c = era(35, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO chapter_setting_undo VALUES (1, 'field', 4, NULL, '{"v":1}'), (1, 'link', 5, 2, '[]');
  )sql");
  EXPECT_FALSE(accepts(c, "INSERT INTO chapter_setting_undo VALUES (1, 'plan', 6, NULL, '{}')"));
  upgrade(c, 36);
  // The order by kind puts 'field' before 'link'. The NULL target and the JSON text must come
  // through the rebuild unchanged.
  EXPECT_EQ(rows(c,
                 "SELECT chapter_id, kind, item_id, target, original FROM chapter_setting_undo "
                 "ORDER BY kind"),
            R"(1,field,4,~,{"v":1}|1,link,5,2,[])");
  EXPECT_TRUE(accepts(c, "INSERT INTO chapter_setting_undo VALUES (1, 'plan', 6, NULL, '{}')"));
  EXPECT_FALSE(has_table(c, "chapter_setting_undo_v34"));
  upgrade(c);
}

TEST_F(SchemaUpgradeTest, AdaptationSourcesMoveAndCopiedNovelsAreMarked) {
  const char* rows_38 = R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0), (2, '剧一', 0);
    INSERT INTO drafts (id, kind, title, format, sort) VALUES (2, 'script', '剧', 'screenplay', 1);
    INSERT INTO script_adaptations (chapter_id, source_chapter_id, source_chapters_json, format) VALUES (2, 1, '[1]', 'audio_drama');
  )sql";
  struct Case {
    const char* extra;  // rows written at version 39
    const char* copy;   // the dirad_copy mark afterwards
  };
  // No sync base leaves no mark, a sync base creates one, and a mark that is already there is not
  // overwritten.
  const Case cases[] = {
      {"", ""},
      {R"(INSERT INTO lore_sync_base VALUES (1, '{}');)", "new"},
      {R"(INSERT INTO lore_sync_base VALUES (1, '{}'); INSERT INTO meta VALUES ('dirad_copy', 'kept');)",
       "kept"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.copy);
    auto c = era(38, rows_38);
    // The stop at 39 serves two ends: the moved sources can be checked, and the extra rows can
    // still be written to lore_sync_base, which is gone at the current version.
    upgrade(c, 39);
    // The old table named no source draft; the 1 is filled in by the step, and source chapter 1
    // lies in draft 1.
    EXPECT_EQ(rows(c,
                   "SELECT chapter_id, source_draft_id, source_chapter_id, source_chapters_json "
                   "FROM script_sources"),
              "2,1,1,[1]");
    EXPECT_EQ(rows(c, "SELECT source_chapter_id, source_chapters_json FROM script_adaptations"),
              "~,~");
    exec(c, k.extra);
    upgrade(c);
    // The draft began as 'screenplay' and the adaptation as 'audio_drama'; both end up with the
    // same format.
    EXPECT_EQ(
        rows(c, "SELECT (SELECT format FROM drafts WHERE id = 2), format FROM script_adaptations"),
        "short_drama,short_drama");
    EXPECT_FALSE(has_table(c, "lore_sync_base"));
    EXPECT_FALSE(has_table(c, "lore_sync_undo"));
    const std::string copy = k.copy;
    if (copy.empty()) {
      EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta WHERE key = 'dirad_copy'"), 0);
    } else if (copy == "kept") {
      EXPECT_EQ(text_of(c, "SELECT value FROM meta WHERE key = 'dirad_copy'"), "kept");
    } else {
      // The new mark is checked by its parts: the source id must equal this file's own work_id,
      // and `at` need only be text. Both comparisons yield 1, and so does their AND.
      EXPECT_EQ(int_of(c,
                       "SELECT json_extract(value, '$.sourceWorkId') = "
                       "(SELECT value FROM meta WHERE key = 'work_id') AND "
                       "json_type(value, '$.at') = 'text' FROM meta WHERE key = 'dirad_copy'"),
                1);
    }
  }
}

TEST_F(SchemaUpgradeTest, SourceChapterPlansAndCopiedRelationPlansGo) {
  // Setting plan 3 is placed by source_ordinal alone. Among the relation plans, 1 and 2 have a
  // trigger made of the fixed phrase with a whole number, the second with more text after it. Plan
  // 3 has '1a' in place of a number, 4 has the phrase but belongs to draft 1, and 5 has wording of
  // its own.
  auto c = era(41, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO entities (id, type, name) VALUES (1, 'person', '林舟');
    INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);
    INSERT INTO setting_plans (id, draft_id, entity_id, key, action, chapter_id, ordinal, source_ordinal) VALUES
      (1, 1, 1, '身份', 'set', 1, NULL, NULL),
      (2, 1, 1, '身份', 'set', NULL, 5, NULL),
      (3, 2, 1, '身份', 'set', NULL, NULL, 3);
    INSERT INTO relation_plans (id, actors, label, trigger, draft_id) VALUES
      (1, '[]', 'a', '来自小说第 12 章', 2),
      (2, '[]', 'b', '来自小说第 3 章：相遇', 2),
      (3, '[]', 'c', '来自小说第 1a 章', 2),
      (4, '[]', 'd', '来自小说第 12 章', 1),
      (5, '[]', 'e', '自定', 2);
    INSERT INTO meta VALUES ('script_setting_undo', '{}');
  )sql");
  upgrade(c);
  EXPECT_EQ(rows(c, "SELECT id FROM setting_plans ORDER BY id"), "1|2");
  // A plan goes if both conditions hold, a draft other than the novel's and the exact phrase; 3, 4
  // and 5 each miss one.
  EXPECT_EQ(rows(c, "SELECT id FROM relation_plans ORDER BY id"), "3|4|5");
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta WHERE key = 'script_setting_undo'"), 0);
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_setting_plans_source'"),
            0);
}

TEST_F(SchemaUpgradeTest, RelationEditsKeepTheirIdsAndAllowEmptyLabels) {
  auto c = era(47, R"sql(
    INSERT INTO chapters (id, title, sort) VALUES (1, '一', 0);
    INSERT INTO relation_edits (id, actors, chapter_id, label, affinity) VALUES (7, '[1,2]', 1, '师徒', 'close'), (9, '[2,3]', NULL, '仇人', NULL);
  )sql");
  EXPECT_FALSE(accepts(c, "INSERT INTO relation_edits (actors, label) VALUES ('[]', '')"));
  upgrade(c);
  // The gap between ids 7 and 9 would show if the rebuild numbered the rows afresh. The new
  // wordings column is NULL for old rows.
  EXPECT_EQ(rows(c,
                 "SELECT id, actors, chapter_id, label, affinity, wordings FROM relation_edits "
                 "ORDER BY id"),
            "7,[1,2],1,师徒,close,~|9,[2,3],~,仇人,~,~");
  EXPECT_TRUE(accepts(c, "INSERT INTO relation_edits (actors, label) VALUES ('[]', '')"));
  // The upper bound of the label still holds after the rebuild, tested on both sides: 48 letters
  // pass, 49 are refused.
  EXPECT_TRUE(accepts(c, "INSERT INTO relation_edits (actors, label) VALUES ('[]', '" +
                             std::string(48, 'x') + "')"));
  EXPECT_FALSE(accepts(c, "INSERT INTO relation_edits (actors, label) VALUES ('[]', '" +
                              std::string(49, 'x') + "')"));
}

}  // namespace
}  // namespace quillstead::work::schema_testing
