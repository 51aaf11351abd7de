// The book schema at the current version and the upgrade of older files: real
// files in a temp folder, fixtures built with the scripts themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/digest.h"
#include "work/migrate.h"
#include "work/schema/scripts.h"
#include "work/schema_fixture.h"

namespace quillstead::work::schema_testing {
namespace {

// ---------------------------------------------------------------------------
// The schema at the current version.

// One column: name, then ':' and I or T for the declared type, '*' for a key
// column or '!' for NOT NULL, and '>' table '/' c, n or nothing for a
// reference with ON DELETE CASCADE, SET NULL or no action.
struct ExpectedTable {
  const char* name;
  // Listed in the order the file declares them, because the whole string is compared with what
  // describe_columns reads back. A column in the wrong place fails just like a missing one.
  const char* columns;
};

// This is the full list of tables, not a sample: expect_current_schema compares the names as a
// set, so a new table needs a row here and a dropped one must leave. The order of rows is free. As
// an example of the notation, "volume_id:I>volumes/n" is a nullable INTEGER that refers to volumes
// and becomes NULL when the volume is deleted.
const ExpectedTable kTables[] = {
    {"ai_jobs",
     "id:I* chapter_from:I! chapter_to:I! status:T! result_json:T cost_fen:I! "
     "created_at:T! updated_at:T!"},
    {"chapters",
     "id:I* volume_id:I>volumes/n title:T! sort:I! content:T! word_count:I! "
     "updated_at:T! deleted_at:T arc_id:I>arcs/n arc_by_author:I! arc_ai_tried:I! "
     "change_status:T! draft_id:I! script_lines:T"},
    {"entities",
     "id:I* type:T! name:T! notes:T! source:T! created_at:T! deleted_at:T "
     "parent_id:I>entities/n overview_hidden:I! origin_entity_id:I biography_json:T"},
    {"entity_aliases", "entity_id:I*>entities/c alias:T*"},
    {"entity_excludes", "entity_id:I*>entities/c text:T*"},
    {"entity_fields",
     "id:I* entity_id:I!>entities/c key:T! value:T! sort:I! "
     "from_chapter:I>chapters/n moved_unimplemented:I! until_chapter:I>chapters/n "
     "timeline_color:T timeline_note:T from_dirad:I"},
    {"mentions", "entity_id:I!>entities/c chapter_id:I!>chapters/c start_offset:I! end_offset:I!"},
    {"meta", "key:T* value:T!"},
    {"settings", "key:T* value:T!"},
    {"snapshots",
     "id:I* chapter_id:I!>chapters/c content:T! reason:T! created_at:T! "
     "script_lines:T"},
    {"volumes", "id:I* title:T! sort:I! draft_id:I!"},
    {"writing_log", "day:T* words:I!"},
    {"ai_candidates",
     "id:I* type:T! name:T! aliases:T! brief:T! status:T! same_group:I "
     "created_at:T! fields:T! parent_name:T! links:T!"},
    {"ai_chapters",
     "chapter_id:I*>chapters/c text_hash:T! updated_at:T! source_text:T "
     "ignore_generation:I! custom_entity_type_count:I!"},
    {"entity_links",
     "id:I* entity_id:I!>entities/c field:T! target_id:I!>entities/c label:T! "
     "sort:I! from_chapter:I>chapters/n moved_unimplemented:I! "
     "until_chapter:I>chapters/n timeline_color:T timeline_note:T from_dirad:I "
     "affinity:T replaces_chapter:I>chapters/n relation_basis:T"},
    {"arcs", "id:I* parent_id:I>arcs/c title:T! color:I! source:T! created_at:T! deleted_at:T"},
    {"arc_proposals",
     "id:I* chapter_id:I!>chapters/c from_arc:I top_title:T! sub_title:T! "
     "status:T! created_at:T! source_text:T superseded:I!"},
    {"ai_changes",
     "id:I* entity_id:I>entities/n candidate_id:I>ai_candidates/n name:T! kind:T! "
     "field:T! target:T! old_value:T! new_value:T! chapter_id:I!>chapters/c "
     "old_quote:T! new_quote:T! verdict:T reason:T! status:T! created_at:T! "
     "old_chapter_id:I>chapters/n verify_retry:I!"},
    {"ai_observations",
     "id:I* name:T! kind:T! field:T! target:T! value:T! "
     "chapter_id:I!>chapters/c quote:T! created_at:T! source_start:I"},
    {"ai_candidate_sources",
     "id:I* candidate_id:I!>ai_candidates/c chapter_id:I>chapters/c "
     "source_start:I! source_end:I! payload:T!"},
    {"ai_chapter_arcs", "chapter_id:I*>chapters/c source_text:T! ignore_generation:I!"},
    {"ai_chapter_structures",
     "chapter_id:I*>chapters/c source_text:T! stages:T! ignore_generation:I! manual:I! "
     "edit_version:I! analysis_source:T primary_analysis_source:T primary_ignore_generation:I! "
     "primary_retry:I! mood_retry:I! mood_backfill:I! mood_refresh_pending:I!"},
    {"ai_chapter_ignores", "chapter_id:I*>chapters/c source_text:T generation:I!"},
    {"ai_chapter_part_retries",
     "chapter_id:I*>chapters/c part:T* source_text:T! "
     "ignore_generation:I!"},
    {"foreshadow_clues",
     "id:I* scene_id:I!>foreshadow_scenes/c chapter_id:I!>chapters/c "
     "chapter_title:T! quote:T! start_offset:I! end_offset:I! source_hash:T! "
     "unique_quote:I! kind:T! reason:T! selected:I position:I"},
    {"foreshadow_report", "id:I* chapter_ids:T! fingerprint:T! revision:I!"},
    {"foreshadow_scenes",
     "id:I* chapter_id:I!>chapters/c chapter_title:T! quote:T! "
     "start_offset:I! end_offset:I! source_hash:T! unique_quote:I! kind:T! "
     "title:T! suggestion:T! position:I"},
    {"foreshadow_registry_anchors",
     "id:I* chapter_ref:I>chapters/n chapter_id:I! "
     "chapter_title:T! quote:T! start_offset:I! end_offset:I! "
     "source_hash:T! unique_quote:I!"},
    {"foreshadow_registry_clues",
     "id:I* anchor_id:I!>foreshadow_registry_anchors/ "
     "due_chapter_id:I>chapters/n due_ordinal:I due_source:T "
     "dormant_muted:I!"},
    {"foreshadow_registry_links",
     "clue_id:I*>foreshadow_registry_clues/c "
     "reveal_id:I*>foreshadow_registry_reveals/c kind:T! reason:T!"},
    {"foreshadow_registry_reveals",
     "id:I* title:T! kind:T! anchor_id:I>foreshadow_registry_anchors/"},
    {"foreshadow_clue_choices", "clue_id:I*>foreshadow_clues/c selected:I manual:I!"},
    {"foreshadow_reviewed_clues", "clue_id:I*>foreshadow_clues/c reviewed:I!"},
    {"foreshadow_reviewed_scenes",
     "scene_id:I*>foreshadow_scenes/c reviewed:I! "
     "reveal_id:I>foreshadow_registry_reveals/n"},
    {"foreshadow_registry_anchor_positions",
     "anchor_id:I*>foreshadow_registry_anchors/c quote:T! start_offset:I! end_offset:I! "
     "source_hash:T! removed_quote:T"},
    {"foreshadow_registry_clue_members",
     "member_id:I*>foreshadow_registry_clues/c "
     "group_id:I!>foreshadow_registry_clues/c"},
    {"custom_entity_types", "sort:I* id:T! label:T!"},
    {"relation_observations",
     "id:I* chapter_id:I!>chapters/c source_hash:T! start_offset:I! "
     "quote:T! payload:T! decision:T observed:I!"},
    {"relation_scan_chapters", "chapter_id:I*>chapters/c source_hash:T!"},
    {"relation_plans",
     "id:I* actors:T! target_ordinal:I label:T! trigger:T! affinity:T "
     "draft_id:I!"},
    {"story_weave", "id:I* revision:I! document:T!"},
    {"relation_edits",
     "id:I* actors:T! chapter_id:I>chapters/c label:T! affinity:T "
     "replaces_chapter_id:I>chapters/n wordings:T"},
    {"story_weave_plans", "target_id:T* draft:T! updated_at:I!"},
    {"script_episodes",
     "id:I* script_id:I!>scripts/c title:T! sort:I! format:T! fidelity:T! "
     "source_chapter_id:I>chapters/n source_start_offset:I "
     "source_end_offset:I source_chapters_json:T source_hash:T! "
     "source_snapshot:T! outline_json:T content_json:T! revision:I! "
     "manual_edited:I! status:T! updated_at:T! deleted_at:T"},
    {"scripts",
     "id:I* title:T! format:T! fidelity:T! is_default:I! created_at:T! updated_at:T! "
     "deleted_at:T"},
    {"drafts",
     "id:I* kind:T! title:T! format:T fidelity:T sort:I! legacy_script_id:I "
     "created_at:T! deleted_at:T file:T"},
    {"script_adaptations",
     "chapter_id:I*>chapters/c source_chapter_id:I>chapters/n "
     "source_start_offset:I source_end_offset:I source_chapters_json:T "
     "source_hash:T! source_snapshot:T! outline_json:T format:T! "
     "fidelity:T! status:T! legacy_episode_id:I detached_source:T "
     "pending_body_json:T"},
    {"writing_log_drafts", "day:T* draft_id:I* words:I!"},
    {"chapter_weave_anchors",
     "chapter_id:I*>chapters/c occurrence_id:T! slot_id:T done_slots:T "
     "author:I!"},
    {"ai_continue_recoveries",
     "draft_id:I*>drafts/c chapter_id:I*>chapters/c text:T! "
     "guard_json:T! receipt_json:T! mode:T! request_id:T! "
     "generation:I! updated_at:I! frame_json:T"},
    {"chapter_setting_undo", "chapter_id:I*>chapters/c kind:T* item_id:I* target:I original:T!"},
    {"chapter_frame_notes",
     "chapter_id:I*>chapters/c frame_id:T* slot_key:T title:T! position:I "
     "note_text:T! note_scope:T! target_chars:I note_open:I! "
     "reserve_rows:I updated_at:I!"},
    {"setting_plans",
     "id:I* draft_id:I!>drafts/c entity_id:I!>entities/c key:T! value:T! "
     "target_id:I>entities/c action:T! chapter_id:I>chapters/c ordinal:I "
     "note:T! weave_ref:T relation_affinity:T timeline_color:T"},
    {"relation_note_affinities", "field_id:I*>entity_fields/c draft_id:I*>drafts/c affinity:T!"},
    {"script_sources",
     "chapter_id:I*>chapters/c source_draft_id:I! source_chapter_id:I "
     "source_chapters_json:T source_parts:T"},
    {"script_plan_episodes",
     "id:I* draft_id:I!>script_plans/c seq:I! "
     "episode_chapter_id:I>chapters/n source_json:T! outline_json:T! "
     "status:T!"},
    {"script_plans",
     "draft_id:I*>drafts/c logline:T! skeleton:T! people_json:T! "
     "surgery_json:T! complete:I!"},
    {"script_storyboard_assets",
     "chapter_id:I*>chapters/c source_hash:T! assets_json:T! "
     "created_at:T!"},
    {"script_storyboards",
     "chapter_id:I*>chapters/c scene_id:T* scene_hash:T! clips_json:T! "
     "created_at:T!"},
    {"biography_layout", "id:I* layout:T!"},
    {"card_field_trash",
     "id:I* entity_id:I!>entities/c name:T! records:T! plans:T! origin_id:I "
     "restored:I!"},
    {"world", "id:I* revision:I! document:T!"},
    {"world_images", "id:T* data:T!"},
    {"world_sims", "id:T* draft:T!"},
};

// name, table, columns; u for a unique index, p for a partial one.
struct ExpectedIndex {
  const char* name;
  const char* table;
  // Separated by spaces and given in key order, since an index on "draft_id sort" does not serve
  // the same lookups as one on "sort draft_id".
  const char* columns;
  // Both letters may stand together: "up" is a unique index that covers only the rows its WHERE
  // clause selects. An empty string demands that the index be neither unique nor partial.
  const char* flags;
};

// Complete in the same way as the table list. Indexes that SQLite makes by itself for keys are not
// listed, because names_of leaves their sqlite_ names out.
const ExpectedIndex kIndexes[] = {
    {"idx_ai_candidate_sources_candidate", "ai_candidate_sources", "candidate_id", ""},
    {"idx_ai_candidate_sources_chapter", "ai_candidate_sources", "chapter_id", ""},
    {"idx_ai_candidates_status", "ai_candidates", "status", ""},
    {"idx_ai_changes_retry", "ai_changes", "chapter_id old_chapter_id", "p"},
    {"idx_ai_changes_retry_old", "ai_changes", "old_chapter_id", "p"},
    {"idx_ai_changes_status", "ai_changes", "status", ""},
    {"idx_ai_observations_chapter", "ai_observations", "chapter_id", ""},
    {"idx_arc_proposals_chapter", "arc_proposals", "chapter_id", "p"},
    {"idx_arc_proposals_status", "arc_proposals", "status", ""},
    {"idx_arcs_parent", "arcs", "parent_id", ""},
    {"idx_card_field_trash", "card_field_trash", "entity_id restored", ""},
    {"idx_chapters_draft", "chapters", "draft_id volume_id sort", ""},
    {"idx_chapters_sort", "chapters", "volume_id sort", ""},
    {"idx_entities_origin", "entities", "origin_entity_id", "up"},
    {"idx_entities_parent", "entities", "parent_id", ""},
    {"idx_fields_until", "entity_fields", "until_chapter", "p"},
    {"idx_entity_links_entity", "entity_links", "entity_id", ""},
    {"idx_entity_links_target", "entity_links", "target_id", ""},
    {"idx_links_until", "entity_links", "until_chapter", "p"},
    {"foreshadow_registry_clue_members_group", "foreshadow_registry_clue_members", "group_id", ""},
    {"foreshadow_registry_links_reveal", "foreshadow_registry_links", "reveal_id", ""},
    {"foreshadow_registry_reveals_anchor", "foreshadow_registry_reveals", "anchor_id", ""},
    {"foreshadow_reviewed_scenes_reveal", "foreshadow_reviewed_scenes", "reveal_id", ""},
    {"idx_mentions_chapter", "mentions", "chapter_id", ""},
    {"idx_mentions_entity", "mentions", "entity_id", ""},
    {"relation_edits_chapter", "relation_edits", "chapter_id", ""},
    {"relation_observations_chapter", "relation_observations", "chapter_id start_offset id", ""},
    {"idx_script_adaptations_source", "script_adaptations", "source_chapter_id", ""},
    {"idx_script_episodes_script", "script_episodes", "script_id sort", ""},
    {"idx_script_episodes_source", "script_episodes", "source_chapter_id", ""},
    {"idx_script_plan_episode", "script_plan_episodes", "episode_chapter_id", ""},
    {"idx_script_sources_chapter", "script_sources", "source_draft_id source_chapter_id", ""},
    {"idx_scripts_default", "scripts", "is_default", "up"},
    {"idx_setting_plans_draft", "setting_plans", "draft_id entity_id", ""},
    {"idx_setting_plans_due", "setting_plans", "draft_id ordinal", "p"},
    // The program's own, beyond the version's schema.
    {"quillstead_chapters_catalogue", "chapters",
     "draft_id deleted_at sort id volume_id title word_count change_status arc_id", ""},
    {"quillstead_chapters_volume", "chapters",
     "draft_id deleted_at volume_id sort id title word_count change_status arc_id", ""},
    {"quillstead_snapshots_chapter", "snapshots", "chapter_id reason created_at", ""},
};

// Splits on runs of whitespace, so "volume_id sort" gives two names and an empty string gives an
// empty vector.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  return {std::istream_iterator<std::string>(in), {}};
}

// The same notation, read back from the file.
std::string describe_columns(db::Connection& c, const std::string& table) {
  // Collected before the columns are read, keyed by the referring column, so that the loop below
  // can append each reference to its own column. The map keeps one reference per column.
  std::map<std::string, std::string> refs;
  auto fk = c.prepare("SELECT \"from\", \"table\", on_delete FROM pragma_foreign_key_list(?1)");
  EXPECT_TRUE(fk);
  fk->bind(1, table);
  while (auto row = fk->step()) {
    // The step result has two layers: the outer one fails on a database error, the inner one is
    // false once the rows run out. Either ends the loop.
    if (!*row) break;
    const std::string action = fk->text(2);
    // Any action other than CASCADE or SET NULL leaves nothing after the slash, as in
    // ">foreshadow_registry_anchors/". The slash itself stays, so a reference without an action
    // still differs from no reference.
    refs[fk->text(0)] = ">" + fk->text(1) + "/" +
                        (action == "CASCADE"    ? "c"
                         : action == "SET NULL" ? "n"
                                                : "");
  }
  std::string out;
  // Sorting by cid gives the order in which the file holds the columns. "notnull" is quoted
  // because SQLite also reads it as an operator.
  auto cols =
      c.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(cols);
  cols->bind(1, table);
  while (auto row = cols->step()) {
    if (!*row) break;
    const std::string name = cols->text(0);
    const std::string type = cols->text(1);
    // A declared type other than INTEGER or TEXT is written out behind a question mark, so it
    // cannot match the expected text and the failure message shows what was found.
    std::string col = name + ":" + (type == "INTEGER" ? "I" : type == "TEXT" ? "T" : "?" + type);
    // pk is the column's place in the primary key counted from 1, and 0 outside it, so each column
    // of a composite key gets the star, as in "entity_id:I*>entities/c alias:T*". The star wins
    // over the exclamation mark, so a NOT NULL on a key column does not show in this notation.
    if (cols->int64(3) > 0) {
      col += "*";
    } else if (cols->int64(2) != 0) {
      col += "!";
    }
    // The reference comes last, after the mark, which gives for example
    // "chapter_id:I!>chapters/c".
    if (auto r = refs.find(name); r != refs.end()) col += r->second;
    out += (out.empty() ? "" : " ") + col;
  }
  return out;
}

// Lists objects of one kind, leaving out SQLite's own such as sqlite_sequence and the
// sqlite_autoindex ones. An underscore is a wildcard in LIKE, so it is escaped to match a real
// underscore; unescaped, the pattern would also drop a name like sqliteXfoo.
std::set<std::string> names_of(db::Connection& c, const std::string& type) {
  std::set<std::string> out;
  auto s = c.prepare(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  EXPECT_TRUE(s);
  s->bind(1, type);
  while (auto row = s->step()) {
    if (!*row) break;
    out.insert(s->text(0));
  }
  return out;
}

// Returns void because the ASSERT macros need it. A failed ASSERT in here leaves this helper but
// not the test that called it, so statements after the call still run.
void expect_current_schema(db::Connection& c) {
  std::set<std::string> want_tables;
  for (const auto& t : kTables) {
    want_tables.insert(t.name);
    EXPECT_EQ(describe_columns(c, t.name), std::string(t.columns)) << "table " << t.name;
  }
  // The loop above would not notice a table that nobody expects; comparing the two sets does.
  EXPECT_EQ(names_of(c, "table"), want_tables);
  EXPECT_EQ(names_of(c, "view"),
            (std::set<std::string>{"foreshadow_registry_clue_sources", "live_chapters"}));
  EXPECT_EQ(names_of(c, "trigger"), (std::set<std::string>{"story_weave_plans_prune"}));
  // SQLite creates this table itself once a table uses AUTOINCREMENT. names_of filters it out, so
  // it has to be asked for by name.
  EXPECT_EQ(c.prepare("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")->step().value(),
            true);

  std::set<std::string> want_indexes;
  for (const auto& ix : kIndexes) {
    want_indexes.insert(ix.name);
    // Filtering the list of one table by index name checks two things at once: the index exists,
    // and it belongs to the expected table.
    auto list = c.prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
    list->bind(1, ix.table).bind(2, ix.name);
    // A step error counts as no row here. The assertion has to come first, because the flags below
    // are read from the row it found.
    ASSERT_TRUE(list->step().value_or(false)) << "index " << ix.name << " on " << ix.table;
    const std::string flags = ix.flags;
    // Compared as two booleans, so a flag the file has and the list lacks fails just like the
    // reverse.
    EXPECT_EQ(list->int64(0) != 0, flags.find('u') != std::string::npos) << ix.name;
    EXPECT_EQ(list->int64(1) != 0, flags.find('p') != std::string::npos) << ix.name;
    std::vector<std::string> cols;
    // seqno is the position of a column within the index key, so the names come back in the order
    // in which words() splits the expected ones.
    auto info = c.prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
    info->bind(1, ix.name);
    while (info->step().value_or(false)) cols.push_back(info->text(0));
    EXPECT_EQ(cols, words(ix.columns)) << ix.name;
  }
  EXPECT_EQ(names_of(c, "index"), want_indexes);
}

TEST_F(SchemaTest, NewFileReachesTheCurrentSchemaExactly) {
  // One script per version: the entry at position n - 1 leads to version n. These two sizes are
  // asserted before anything runs, since several tests below index the list by version.
  ASSERT_EQ(schema::all_scripts().size(), 51u);
  ASSERT_EQ(migration_table().size(), static_cast<std::size_t>(kCurrentSchemaVersion));
  auto c = open(book());
  auto plan = test_plan();
  auto r = migrate_work_db(c, plan.plan());
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(version(c), 51);
  expect_current_schema(c);

  // The check yields one row for each row whose reference has no target, so a count of 0 means
  // that none dangles.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  // This count and the next belong together: there is one draft in all, and one that matches every
  // listed value, so the single draft is the novel with id 1.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM drafts"), 1);
  EXPECT_EQ(int_of(c,
                   "SELECT count(*) FROM drafts WHERE id = 1 AND kind = 'novel' AND "
                   "title = '小说' AND sort = 0"),
            1);
  EXPECT_EQ(text_of(c, "SELECT id || ':' || layout FROM biography_layout"), "1:{}");
  // The scripts put no default rows into settings.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM settings"), 0);
  auto work_id = text_of(c, "SELECT value FROM meta WHERE key = 'work_id'");
  ASSERT_TRUE(work_id);
  // The shape of a version 4 UUID in lowercase hex. The standard lets the first digit of the
  // fourth group be 8, 9, a or b; this pattern accepts a alone.
  EXPECT_TRUE(std::regex_match(*work_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                    "a[0-9a-f]{3}-[0-9a-f]{12}")))
      << *work_id;
  // Only the alignment marker joins the work id: nothing was folded.
  EXPECT_EQ(text_of(c,
                    "SELECT group_concat(key || '=' || value, ',') FROM "
                    "(SELECT * FROM meta WHERE key != 'work_id' ORDER BY key)"),
            "relation_links_aligned=1");
  // Fifty-one versions were applied in that one call, yet the alignment ran once: it belongs to
  // the call as a whole, not to each version.
  EXPECT_EQ(g_align_calls, 1);
  EXPECT_FALSE(frame_notes_need_rebuild(c).value());
  // The fixture opened the connection with foreign keys on, and the upgrade has to hand it back
  // that way. The setting belongs to the connection and is not stored in the file.
  EXPECT_EQ(int_of(c, "PRAGMA foreign_keys"), 1);
}

// With every real data step: each finds nothing to do on a new file.
TEST_F(SchemaTest, RealDataStepsLeaveANewFileAsTheScriptsMadeIt) {
  auto c = open(book());
  // The plan takes the program's own migration table directly, not the copy that test_plan makes.
  // Only the alignment is still the fake.
  auto r = migrate_work_db(c, {migration_table(), &fake_align});
  ASSERT_TRUE(r) << r.error().debug() << " at version " << version(c);
  expect_current_schema(c);
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM chapters"), 0);
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM drafts"), 1);
  // The count would catch a data step that leaves a marker of its own behind on an empty book.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta"), 2);  // work id, alignment marker
}

TEST_F(SchemaTest, TheShortScriptsAreExactlyTheirStatements) {
  // The list starts at 0 and versions start at 1, hence the "- 1" in each index below, which keeps
  // the version number readable.
  const auto& s = schema::all_scripts();
  EXPECT_EQ(s[32 - 1], "SELECT 1;");
  EXPECT_EQ(s[33 - 1], "SELECT 33;");
  // This script is nothing but an SQL comment, so it changes no table by itself.
  EXPECT_EQ(s[43 - 1], "-- 旧改编标题迁移");
  // The set drops equal texts, so equal sizes show that no two scripts are the same. That is why
  // the two placeholder SELECTs differ in their number.
  std::set<std::string_view> unique(s.begin(), s.end());
  EXPECT_EQ(unique.size(), s.size());
  int with_steps = 0;
  // The comparison adds 1 for each version that has a data step and 0 for the rest. Adding or
  // removing a step means changing the 7 below.
  for (const auto& m : migration_table()) with_steps += m.data_step != nullptr;
  EXPECT_EQ(with_steps, 7);
}

// A released script never changes, yet some are put together from pieces
// that several scripts share: each is pinned by the digest of its bytes.
TEST_F(SchemaTest, EveryScriptKeepsTheBytesItWasReleasedWith) {
  // Ordered by version, each entry being the lowercase hex digest of one whole script. A new
  // version appends its digest; an existing entry changing means that a released script's bytes
  // have changed, if only by a space.
  const char* const kDigests[] = {
      "8c5d85aae7093de8708b5a885e809ec43e08e1fe5a6036a482956b3180cb48d6",  // 1
      "343c01149580d655c890b2fdb7c7bfbe8b2495f74feee871562dbf971bd566a7",  // 2
      "1daf64dad8d347ec866949e7a658809934b4c23a66dc5e9fc50b0b9c68e99436",  // 3
      "7da9ec0f8a1c428d7108128f678e582e00f0b825d19afa5ad86975ca3a5908cb",  // 4
      "479e01648a51d778fbe2deb70a8f3ec94c39da73b476ac7c4ae8dcd3c842f9c2",  // 5
      "9109b97947300046f59826aff891964dec12b0efc49757fce70126c18e532f32",  // 6
      "7ea016d507137a82d0e84821e41b94e3e5b4ce8210248e0edb765cfb5656bf3e",  // 7
      "458b62534dcb4c9523c1fc98fda881974d107e1b88ac26280eba0f0f2a015040",  // 8
      "1faf2feccc97f6a855a49340ea2da7d8d0e99fa0cf24f55158826cb1b8f6b875",  // 9
      "16aeecafac3087b11768a5845590e2a27d871681fceebb395421b469dcfba98d",  // 10
      "cb4f3e5836a3821a004480d5bf6f4cf08b5bc04a11a06f9ccec36938b194ec62",  // 11
      "70d30097c5b0fb5bf1a0b912d821a78a11c304b43aeaca28921d1a9d6e81d271",  // 12
      "182d81301e02b2facebbef4a2dec974b4e25ab5da4edde306678dbf7406c43aa",  // 13
      "3b39fb034d3cc1106fcab900243c38913216b2102921709cf971ccd8311ccfa5",  // 14
      "a3b0ded9172a2f183a421422717e31d6f2060f12ef2652fab28a99e287ff9655",  // 15
      "bb887ec583d2d593e10799681a62b50d010b45fa6bebf454d26c1510a87f6091",  // 16
      "84af4eab22560d11a0d93ca9080bf65f67111fc2a5eb32cd2f6f696323acfbbb",  // 17
      "55073857b7b5f0a9c5d968130e81d11f739ddcf86447f6f8f92aa5a0192ea60c",  // 18
      "dac1bad21fa0b5b27c87add69c9bb6737c0070a0bd9635bcf2423c998011f2e7",  // 19
      "fda7dab26672bf30c20e9eaa37ff375123542764a28bc54d80cd2769b3842245",  // 20
      "ea55585b32489e762093f3a95a434be1b4c473943415dca2fcfb5822a54992af",  // 21
      "b359bd25966c6f11a9c707b9434e7b47e0f15a4d7514b63e3521e7d70d0f319c",  // 22
      "b2ed5e81f13176a8f02cf2114499b2e94c0bcc538a51982a6c32165bac9e1489",  // 23
      "f8fb8e61cb3cd3b2a7c248b048f5a68ebb6dc0184624927f930eed79f813388f",  // 24
      "d22f21df635319ce9a0438ddfc271829bd6612bd73ebbd1b1545545e1027e2b0",  // 25
      "d40077500ded676439720f847a1f607c64ec45866e29ee6a8c6d3c62887498e6",  // 26
      "aac52540729bab991dc467037106c6821783c9ac5b6457155ee793ddfa5d9eab",  // 27
      "5163650a450dfca6b4446cda7387ce534b5caa7238f6ce4d154f593c4c34f7db",  // 28
      "3316b9e90e4ee6eef97420707b5635b9f092f29fbf1f40085a5ebb36f1629870",  // 29
      "42d60b898662ca37813ebbd0e7574ed234eef29aaadd53c2666574114ed44bbc",  // 30
      "68679a45ef5186ec5b852e209cc5c2f8a2872784856dbef4f8b09ab0639dc252",  // 31
      "17db4fd369edb9244b9f91d9aeed145c3d04ad8ba6e95d06247f07a63527d11a",  // 32
      "8b637d081f5121c639a6c8e40d928be8c0dfd23ee98f98773cab34a21e148b18",  // 33
      "68792a05b8bb35bdb62b4c5dc0dc80b52891ba89952ad6b9b5fcc8d4c4d0f5fd",  // 34
      "b360def4b8614e7eaf3e783f1c72e65d5ee43a6b2199704bb66d9bfa9fd33fe4",  // 35
      "c6ab9e1c57dd97225fef307e7055eab332fb21f874dbc96cb6a5b00424530696",  // 36
      "d21b65e1988ff6c20bd2b925bfbd29ae13e85986531d9851a4426ca0d0555884",  // 37
      "0814e558749795ef7261d29f9aacbbd5c990cc424e0aea7b94b150a7a1c856db",  // 38
      "8590cbf60610c16eeac3399edeccf23c00e72df0562c3ab29d16dd474d80ec5a",  // 39
      "cb6632d16e61b266b261943bee798629f4a0e28c25010fa6bf1fe4a3e99f9030",  // 40
      "a93af2d982936bf861135876a715a52c6e36b4df6e647029ad81bece74adf388",  // 41
      "68c37e4bd36ec0ffb9f338c26f3b007940bb7227d6e7a5e1d28b55b46f0dcd30",  // 42
      "6cf2b61494bef1d40359110112fd87b93190e6450cfbf1a32d4e2fb2f94b1577",  // 43
      "da64963bcb9e45578e3d323803ef05d90b4d83ca13952b0a8f4b59cb7385de01",  // 44
      "d6c109b96ad3f6668aa408cda11c171039a52af837bf7752f2f140356471c6c7",  // 45
      "7ae19c618d0d4a9adc3a32525f1c4b6b4b995b71d17af2c76c5690277ab09c60",  // 46
      "9e2f9460fd49c6936af5f39682606b5e3c0f278ca853ace61c448a9c733af4d9",  // 47
      "b95ccf19332915bf905bf47b163f0f0b20ac1e09e89a0778fc5c2e7fff684af2",  // 48
      "1c1d0bd8767135d8f693e2ebc08aea618c404f22f895e423a87ee4e2f37050fe",  // 49
      "3a478655cbb46307513849f939cba40a93b89386913853c11e49a6f02011e438",  // 50
      "58dc8e625fbce17d87ae799cc64f0ebed1aec3ab9137272e930b577dc4cf2da4",  // 51
  };
  const auto& s = schema::all_scripts();
  // Asserted before the loop, which indexes both lists together: with fewer digests it would read
  // past the array, and with more the extra ones would go unchecked.
  ASSERT_EQ(std::size(kDigests), s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    EXPECT_EQ(text::text_digest_hex(s[i]), kDigests[i]) << "version " << i + 1;
}

// Column order of a step-by-step upgrade equals that of a new file.
TEST_F(SchemaTest, UpgradesFromEveryEraEndInTheSameSchema) {
  // Starting at 1 leaves fifty versions for the runner, starting at 50 leaves one. Each era gets
  // its own file, and the trace names the era in a failure.
  for (int from : {1, 8, 13, 29, 30, 35, 41, 48, 50}) {
    SCOPED_TRACE(from);
    auto path = book("v" + std::to_string(from) + ".dirad");
    auto c = open(path);
    // Builds the old file with the real scripts and data steps up to that version, so the fixture
    // cannot drift away from what the scripts produce.
    migrate_to(c, from);
    // Checks the starting point: had the preparation stopped early, the upgrade below could still
    // pass while testing a different era.
    ASSERT_EQ(version(c), from);
    auto r = migrate_work_db(c, test_plan().plan());
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(version(c), 51);
    // ALTER TABLE adds a column at the end of its table, so this holds only if a new file gets its
    // columns by the same path or in the same order.
    expect_current_schema(c);
  }
}

// ---------------------------------------------------------------------------
// Refusals that leave the file as it was.

TEST_F(SchemaTest, RefusedVersionsLeaveTheFileByteForByte) {
  struct Case {
    int version;
    AppError want;
  };
  // 52 is the first number past the current version, and 1000 shows that the distance makes no
  // difference. A negative number is answered as no book at all, not as an old one to upgrade.
  const Case cases[] = {{52, AppError::newer_version(52, 51)},
                        {1000, AppError::newer_version(1000, 51)},
                        {-1, AppError::not_a_book()}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    auto path = book("refused" + std::to_string(k.version) + ".dirad");
    {
      // The inner scope ends this connection before the file's bytes are taken, so the comparison
      // starts from a file that nobody is writing.
      auto c = open(path);
      // The table and its row make this a database with content in it, so the version number alone
      // has to cause the refusal.
      exec(c,
           "CREATE TABLE chapters (id INTEGER PRIMARY KEY, content TEXT);"
           "INSERT INTO chapters VALUES (1, '正文');");
      exec(c, "PRAGMA user_version = " + std::to_string(k.version) + ";");
    }
    const std::string before = bytes(path);
    {
      auto c = open(path);
      auto r = migrate_work_db(c, test_plan().plan());
      ASSERT_FALSE(r);
      // Whole errors are compared, so the numbers carried by the error must match as well as its
      // kind.
      EXPECT_EQ(r.error(), k.want) << r.error().debug();
      EXPECT_EQ(version(c), k.version);
    }
    EXPECT_EQ(bytes(path), before);
    // With journal_mode DELETE a rollback journal sits beside the file during a write and is
    // removed at the end. One found here would mean a write that was begun and not finished.
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
  }
  // A refused file must not reach the alignment either, which would write to it.
  EXPECT_EQ(g_align_calls, 0);
  // The message names the file's version first and the supported one second, in the order of the
  // arguments.
  EXPECT_EQ(AppError::newer_version(52, 51).text(),
            "这本书是用更新版本的软件保存的（版本 52，当前支持 51），请先升级软件");
}

TEST_F(SchemaTest, CurrentFileIsNotChangedBySecondCall) {
  auto path = book();
  {
    auto c = open(path);
    ASSERT_TRUE(migrate_work_db(c, test_plan().plan()));
  }
  // Taken between two separate connections, so what is compared is the file on disk and not one
  // connection's view of it.
  const std::string before = bytes(path);
  {
    auto c = open(path);
    auto r = migrate_work_db(c, test_plan().plan());
    ASSERT_TRUE(r) << r.error().debug();
  }
  // A stricter test than comparing rows: a committed write also raises the change counter in the
  // database header, so even storing the same values again would show.
  EXPECT_EQ(bytes(path), before);
  // Still 1 after both calls, because the first one left the relation_links_aligned marker in
  // meta.
  EXPECT_EQ(g_align_calls, 1);
}

// ---------------------------------------------------------------------------
// Failures roll back one version and the next call resumes there.

TEST_F(SchemaTest, ForeignKeyViolationFromBeforeStopsTheFirstVersion) {
  struct Case {
    int from;
    // Its absence afterwards shows that the refused version's script was undone and not just left
    // uncounted.
    const char* next_table;  // created by the version that is refused
  };
  for (const auto& k : {Case{1, "writing_log"}, Case{20, "foreshadow_registry_clue_members"},
                        Case{35, "setting_plans"}}) {
    SCOPED_TRACE(k.from);
    auto path = book("fk" + std::to_string(k.from) + ".dirad");
    {
      auto c = open(path);
      migrate_to(c, k.from);
      exec(c, "PRAGMA foreign_keys = OFF;");
      // No volume 999 exists, so the chapter's reference dangles. With foreign keys on, the insert
      // would be rejected at once and there would be nothing to test.
      exec(c, "INSERT INTO chapters (id, volume_id, title, sort) VALUES (7, 999, '孤章', 1);");
    }
    auto c = open(path);
    auto r = migrate_work_db(c, test_plan().plan());
    ASSERT_FALSE(r);
    // The error names the version being applied, not the one the file is at: a file at 20 reports
    // 21. The bad row is older than the upgrade, but the check at the end of a version covers it
    // too.
    EXPECT_EQ(r.error(), AppError::migration_integrity(k.from + 1)) << r.error().debug();
    EXPECT_EQ(version(c), k.from);
    EXPECT_FALSE(has_table(c, k.next_table));
    // Foreign keys must be on again on the failing path as well as after a success, or the
    // connection would go on accepting dangling rows.
    EXPECT_EQ(int_of(c, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(c.in_transaction());
  }
  // The alignment runs after the versions, so none of the three failed upgrades may reach it.
  EXPECT_EQ(g_align_calls, 0);
}

// Has the signature of a data step and can stand in for a real one. It depends on the drafts table
// being there, so it also relies on a version's script running before its step.
std::expected<void, AppError> failing_step(db::Connection& c) {
  // Writes first, so the rollback has something to undo.
  if (auto r = c.exec("INSERT INTO drafts (kind, title, sort) VALUES ('script', '剧本', 1)"); !r) {
    // Should the insert itself fail, that error is passed on. It differs from the one the test
    // expects, so the test would not pass for the wrong reason.
    return std::unexpected(r.error());
  }
  return std::unexpected(AppError::script("转换失败"));
}

TEST_F(SchemaTest, FailedDataStepKeepsThePreviousVersionAndTheNextCallResumes) {
  auto path = book();
  auto c = open(path);
  migrate_to(c, 20);
  // One volume with one chapter, so that the resumed upgrade has existing text to attach to a
  // draft.
  exec(c,
       "INSERT INTO volumes (id, title, sort) VALUES (1, '第一卷', 0);"
       "INSERT INTO chapters (id, volume_id, title, sort, content) VALUES (1, 1, '一', 0, '甲');");

  auto failing = test_plan();
  // Version 30 sits at index 29. The change is made in this test's own copy of the table, so the
  // plan built further down has the real step again.
  failing.table[30 - 1].data_step = &failing_step;
  auto r = migrate_work_db(c, failing.plan());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::script("转换失败"));
  // Each version commits by itself: 21 to 29 stay, and only 30 is rolled back.
  EXPECT_EQ(version(c), 29);
  // drafts came with the refused version and is gone again, together with the row that
  // failing_step wrote. scripts was there at version 29 and stays.
  EXPECT_FALSE(has_table(c, "drafts"));
  EXPECT_TRUE(has_table(c, "scripts"));
  EXPECT_EQ(int_of(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(g_align_calls, 0);

  // The same connection is used again, so this also shows that the failure left no transaction or
  // setting on it that blocks a second attempt.
  auto again = migrate_work_db(c, test_plan().plan());
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(version(c), 51);
  // A count of 2 would mean that the row of the failed step had outlived its rollback.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM drafts"), 1);
  // The chapter written at version 20 now belongs to the novel, the draft with id 1.
  EXPECT_EQ(int_of(c, "SELECT draft_id FROM chapters WHERE id = 1"), 1);
}

TEST_F(SchemaTest, FailedScriptStatementKeepsThePreviousVersion) {
  // The work id insert of version 39 is a plain one.
  auto c = open(book());
  migrate_to(c, 38);
  // key is the primary key of meta, so the plain insert of a second work_id fails inside the
  // script instead of replacing this one.
  exec(c, "INSERT INTO meta VALUES ('work_id', 'already-here');");
  auto r = migrate_work_db(c, test_plan().plan());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  // Looks for the word from SQLite's own message, which ties the failure to the duplicate key and
  // not to some other database error.
  EXPECT_NE(r.error().data().find("UNIQUE"), std::string::npos) << r.error().data();
  EXPECT_EQ(version(c), 38);
  // Schema statements roll back in SQLite like any others, so neither a table nor a column may
  // remain from a script that failed partway.
  EXPECT_FALSE(has_table(c, "script_sources"));
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM pragma_table_info('drafts') WHERE name = 'file'"), 0);
}

TEST_F(SchemaTest, LockHeldByAnotherConnectionFailsTheVersionUntilReleased) {
  auto path = book();
  auto c = open(path);
  migrate_to(c, 40);
  // Replaces the fixture's default wait, so that the locked attempt gives up after 50 ms instead
  // of holding up the test.
  c.set_busy_timeout(50);
  auto other = open(path);
  // BEGIN IMMEDIATE takes the write lock straight away, and it is held until the COMMIT below.
  // Other connections may still read meanwhile, so the upgrade can see the version but cannot
  // write.
  exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('k', 'v');");

  auto r = migrate_work_db(c, test_plan().plan());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database) << r.error().debug();
  EXPECT_FALSE(c.in_transaction());
  // Releases the lock. Without this the second attempt would fail just as the first did.
  exec(other, "COMMIT;");
  EXPECT_EQ(version(c), 40);

  auto again = migrate_work_db(c, test_plan().plan());
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(version(c), 51);
  // The row committed by the other connection has to survive the upgrade that follows it.
  EXPECT_EQ(text_of(c, "SELECT value FROM settings WHERE key = 'k'"), "v");
}

// ---------------------------------------------------------------------------
// The runner's own steps.

// The frame-notes table of an earlier release of version 35.
constexpr std::string_view kLegacyFrameNotes = R"sql(
DROP TABLE chapter_frame_notes;
CREATE TABLE chapter_frame_notes (
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  frame_id TEXT NOT NULL,
  slot_key TEXT,
  title TEXT NOT NULL DEFAULT '',
  position INTEGER CHECK(position IS NULL OR position >= 0),
  note_text TEXT NOT NULL DEFAULT '',
  note_scope TEXT NOT NULL DEFAULT 'partial' CHECK(note_scope IN ('full','partial')),
  target_chars INTEGER CHECK(target_chars IS NULL OR target_chars BETWEEN 1 AND 20000),
  note_open INTEGER NOT NULL DEFAULT 0 CHECK(note_open IN (0,1)),
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(chapter_id,frame_id)
);
INSERT INTO volumes (id, title, sort) VALUES (1, '卷', 0);
INSERT INTO chapters (id, volume_id, title, sort) VALUES (1, 1, '一', 0), (2, 1, '二', 1);
INSERT INTO chapter_frame_notes VALUES
  (1, 'f-open', 'slot-a', '开场', 0, '写雨夜', 'full', 800, 1, 1700000000000),
  (2, 'f-end', NULL, '', NULL, '', 'partial', NULL, 0, 1700000000001);
)sql";

TEST_F(SchemaTest, FrameNotesWithoutReserveRowsAreRebuiltKeepingEveryNote) {
  // At 35 the old table is met on the way up. At 51 there are no versions left to apply, so the
  // rebuild has to depend on the shape of the table and not on the version number.
  for (int from : {35, 51}) {
    SCOPED_TRACE(from);
    auto path = book("frames" + std::to_string(from) + ".dirad");
    auto c = open(path);
    migrate_to(c, from);
    // Replaces the table with one that lacks reserve_rows and adds two notes: one with every
    // optional field filled, one with those fields NULL or left at their defaults.
    exec(c, kLegacyFrameNotes);
    // Confirms that the old shape is recognised; otherwise the rebuild would not run and the
    // checks below would not be about it.
    ASSERT_TRUE(frame_notes_need_rebuild(c).value());

    auto r = migrate_work_db(c, test_plan().plan());
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(version(c), 51);
    EXPECT_FALSE(frame_notes_need_rebuild(c).value());
    // No table of this name may stay behind. It would hold a second copy of the notes and also
    // break the exact table list.
    EXPECT_FALSE(has_table(c, "chapter_frame_notes_v35_legacy"));
    expect_current_schema(c);
    // In SQL, joining text with NULL gives NULL, and group_concat skips such rows, so each
    // nullable column is given a visible mark. reserve_rows uses the word NULL, which shows that
    // the new column is left unset and not filled with 0.
    EXPECT_EQ(text_of(c,
                      "SELECT group_concat(row, '|') FROM (SELECT chapter_id || ',' || "
                      "frame_id || ',' || ifnull(slot_key, '-') || ',' || title || ',' || "
                      "ifnull(position, '-') || ',' || note_text || ',' || note_scope || ',' "
                      "|| ifnull(target_chars, '-') || ',' || note_open || ',' || "
                      "ifnull(reserve_rows, 'NULL') || ',' || updated_at AS row "
                      "FROM chapter_frame_notes ORDER BY chapter_id)"),
              "1,f-open,slot-a,开场,0,写雨夜,full,800,1,NULL,1700000000000|"
              "2,f-end,-,,-,,partial,-,0,NULL,1700000000001");
    // The rebuilt table still cascades from its chapter.
    exec(c, "DELETE FROM chapters WHERE id = 2;");
    // Deleting chapter 2 takes its note f-end along and leaves f-open of chapter 1. This needs
    // foreign keys to be on after the upgrade, and the new table to refer to chapters.
    EXPECT_EQ(int_of(c, "SELECT count(*) FROM chapter_frame_notes"), 1);
  }
}

// The program's own table rebuild runs as well on a file that already
// carries the program's indexes, and leaves them in place.
TEST_F(SchemaTest, FrameNotesRebuildWorksWithTheProgramsIndexesPresent) {
  auto c = open(book());
  ASSERT_TRUE(migrate_work_db(c, test_plan().plan()));
  exec(c, kLegacyFrameNotes);
  // The file is already at the current version, so the rebuild is the one structural change left
  // for this call to make.
  auto r = migrate_work_db(c, test_plan().plan());
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_FALSE(frame_notes_need_rebuild(c).value());
  // The list includes the quillstead_ indexes, so this also shows that the rebuild did not lose
  // them.
  expect_current_schema(c);
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM chapter_frame_notes"), 2);
  // Goes past the schema text: SQLite walks the pages and checks that the indexes agree with their
  // tables.
  EXPECT_EQ(text_of(c, "PRAGMA integrity_check"), "ok");
}

TEST_F(SchemaTest, FrameNotesRebuildRefusesAnOrphanNoteAndRollsBack) {
  auto c = open(book());
  migrate_to(c, 51);
  exec(c, kLegacyFrameNotes);
  // Chapter 99 does not exist, and the insert gets through only while foreign keys are off. They
  // are turned on again at once, so the upgrade starts from the usual setting.
  exec(c,
       "PRAGMA foreign_keys = OFF; INSERT INTO chapter_frame_notes "
       "(chapter_id, frame_id, updated_at) VALUES (99, 'lost', 1); PRAGMA foreign_keys = ON;");
  auto r = migrate_work_db(c, test_plan().plan());
  ASSERT_FALSE(r);
  // The error names 35, the version this table belongs to, even though the file itself stands at
  // 51.
  EXPECT_EQ(r.error(), AppError::migration_integrity(35)) << r.error().debug();
  EXPECT_TRUE(frame_notes_need_rebuild(c).value());
  EXPECT_FALSE(has_table(c, "chapter_frame_notes_v35_legacy"));
  // All three notes are still there, the orphan too: the rebuild refuses as a whole and does not
  // drop the row it cannot keep.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM chapter_frame_notes"), 3);
  EXPECT_FALSE(c.in_transaction());
}

TEST_F(SchemaTest, WeaveAnchorTableIsRecreatedWhenMissingAtVersion33) {
  auto c = open(book());
  migrate_to(c, 32);
  // There is no IF EXISTS here, so the statement also shows that the table is present at version
  // 32.
  exec(c, "DROP TABLE chapter_weave_anchors;");
  auto r = migrate_work_db(c, test_plan().plan());
  ASSERT_TRUE(r) << r.error().debug();
  // Script 33 is just "SELECT 33;", so the table cannot have come back through that script's own
  // text.
  EXPECT_TRUE(has_table(c, "chapter_weave_anchors"));
  EXPECT_EQ(describe_columns(c, "chapter_weave_anchors"),
            "chapter_id:I*>chapters/c occurrence_id:T! slot_id:T done_slots:T author:I!");
}

TEST_F(SchemaTest, AlignmentMarksTheBookAndCountsFoldedEdits) {
  struct Case {
    std::vector<std::int64_t> folded;
    std::optional<std::string> count;
  };
  // With nothing folded the count row must be absent, not "0". With the ids 4, 9 and 12 folded it
  // holds "3", the number of ids and not the ids themselves.
  const Case cases[] = {{{}, std::nullopt}, {{4, 9, 12}, "3"}};
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(n);
    // Set before the upgrade, since fake_align hands back whatever this holds at the moment it is
    // called.
    g_folded = k.folded;
    auto c = open(book("align" + std::to_string(n++) + ".dirad"));
    ASSERT_TRUE(migrate_work_db(c, test_plan().plan()));
    EXPECT_EQ(text_of(c, "SELECT value FROM meta WHERE key = 'relation_links_aligned'"), "1");
    // text_of gives nullopt when there is no row, which is what the first case compares with.
    EXPECT_EQ(text_of(c, "SELECT value FROM meta WHERE key = 'relation_links_aligned_count'"),
              k.count);
  }
}

TEST_F(SchemaTest, FailedAlignmentIsReportedOnStderrAndRetriedNextTime) {
  auto c = open(book());
  g_align_fails = true;
  ::testing::internal::CaptureStderr();
  // The fake answers with a locked database. The upgrade must still succeed, because the versions
  // are committed by then and the alignment can wait.
  auto r = migrate_work_db(c, test_plan().plan());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(version(c), 51);
  // The whole output is compared, newline included, so a second message or a repeated one would
  // fail too.
  EXPECT_EQ(err, "人物关系升级会在下次打开时重试：" +
                     AppError::database("database is locked").text() + "\n");
  // The percent sign covers both the marker and its count. The marker must be missing, since its
  // presence is what keeps a later call from aligning again.
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta WHERE key LIKE 'relation_links_aligned%'"), 0);
  EXPECT_FALSE(c.in_transaction());

  g_align_fails = false;
  g_folded = {1};
  ASSERT_TRUE(migrate_work_db(c, test_plan().plan()));
  // One call that failed and one that succeeded. The file was already at version 51 the second
  // time, so the retry does not depend on there being versions to apply.
  EXPECT_EQ(g_align_calls, 2);
  EXPECT_EQ(text_of(c, "SELECT value FROM meta WHERE key = 'relation_links_aligned_count'"), "1");
}

// The relations model is not there yet: its failure must not fail an upgrade.
TEST_F(SchemaTest, RealAlignmentFailureNeverFailsTheUpgrade) {
  auto c = open(book());
  migrate_to(c, 51);
  auto plan = test_plan().plan();
  // Puts the program's own alignment in place of the fake; the rest of the plan is kept.
  plan.align_relations = default_migration_plan().align_relations;
  ::testing::internal::CaptureStderr();
  auto r = migrate_work_db(c, plan);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().debug();
  // Either outcome is accepted, but the output and the marker have to agree: a message means no
  // marker, so that the next open tries again, and silence means that the marker was written.
  if (!err.empty()) {
    // rfind with a start of 0 can match only at the beginning, so this tests the prefix. The
    // reason that follows it is left open.
    EXPECT_EQ(err.rfind("人物关系升级会在下次打开时重试：", 0), 0u) << err;
    EXPECT_EQ(int_of(c, "SELECT count(*) FROM meta WHERE key = 'relation_links_aligned'"), 0);
  } else {
    EXPECT_EQ(text_of(c, "SELECT value FROM meta WHERE key = 'relation_links_aligned'"), "1");
  }
}

}  // namespace
}  // namespace quillstead::work::schema_testing
