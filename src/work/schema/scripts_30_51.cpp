// Schema scripts of versions 30 to 51.
#include <array>

#include "work/schema/script_text.h"
#include "work/schema/scripts.h"

namespace quillstead::work::schema {
namespace {

// Statements that a script and the runner share, kept once.
constexpr char kWeaveAnchorsText[] = R"sql(
CREATE TABLE chapter_weave_anchors (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  occurrence_id TEXT NOT NULL,
  slot_id TEXT,
  done_slots TEXT CHECK(done_slots IS NULL OR json_valid(done_slots)),
  author INTEGER NOT NULL DEFAULT 1 CHECK(author IN (0,1))
);
)sql";

constexpr char kFrameNotesText[] = R"sql(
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
  reserve_rows INTEGER CHECK(reserve_rows IS NULL OR reserve_rows BETWEEN 0 AND 2000),
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(chapter_id,frame_id)
);
)sql";

constexpr char kFrameJsonText[] = R"sql(
ALTER TABLE ai_continue_recoveries ADD COLUMN frame_json TEXT CHECK(frame_json IS NULL OR json_valid(frame_json));
)sql";

constexpr auto kScriptV35Text = join(kFrameNotesText, kFrameJsonText);

// The columns of setting_plans as version 36 made them, which the later
// rebuilds keep, and the relation affinity and timeline colour that versions
// 37 and 38 added, as the rebuilds write them.
constexpr char kSettingPlanColumns[] = R"sql(  id INTEGER PRIMARY KEY AUTOINCREMENT,
  draft_id INTEGER NOT NULL REFERENCES drafts(id) ON DELETE CASCADE,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  target_id INTEGER REFERENCES entities(id) ON DELETE CASCADE,
  action TEXT NOT NULL CHECK(action IN ('set','end')),
  chapter_id INTEGER REFERENCES chapters(id) ON DELETE CASCADE,
  ordinal INTEGER CHECK(ordinal BETWEEN 1 AND 99999),
  note TEXT NOT NULL DEFAULT '',
  weave_ref TEXT,
)sql";
constexpr char kSettingPlanMarks[] =
    R"sql(  relation_affinity TEXT CHECK(relation_affinity IS NULL OR (target_id IS NULL AND key IN ('关系','角色关系') AND relation_affinity IN ('hostile','strained','neutral','friendly','close'))),
  timeline_color TEXT CHECK(timeline_color IS NULL OR timeline_color GLOB '#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]'),
)sql";

}  // namespace

extern const std::string_view kCreateChapterWeaveAnchors = kWeaveAnchorsText;
extern const std::string_view kCreateChapterFrameNotes = kFrameNotesText;

// Drafts: the main novel draft (always id 1) and screenplay drafts. Volumes,
// chapters and relation plans that exist already belong to draft 1 through
// the column default.
extern const std::string_view kScriptV30 = R"sql(
CREATE TABLE drafts (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('novel', 'script')),
  title TEXT NOT NULL,
  format TEXT CHECK (format IN ('screenplay', 'short_drama', 'audio_drama')),
  fidelity TEXT CHECK (fidelity IN ('faithful', 'balanced', 'cinematic')),
  sort INTEGER NOT NULL,
  legacy_script_id INTEGER UNIQUE,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT
);
INSERT INTO drafts (id, kind, title, sort) VALUES (1, 'novel', '小说', 0);
ALTER TABLE volumes ADD COLUMN draft_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE chapters ADD COLUMN draft_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE chapters ADD COLUMN script_lines TEXT;
ALTER TABLE snapshots ADD COLUMN script_lines TEXT;
ALTER TABLE relation_plans ADD COLUMN draft_id INTEGER NOT NULL DEFAULT 1;
CREATE INDEX idx_chapters_draft ON chapters(draft_id, volume_id, sort);
CREATE VIEW live_chapters AS
  SELECT c.* FROM chapters c JOIN drafts d ON d.id = c.draft_id
  WHERE c.deleted_at IS NULL AND d.deleted_at IS NULL;
CREATE TABLE script_adaptations (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL,
  source_start_offset INTEGER,
  source_end_offset INTEGER,
  source_chapters_json TEXT,
  source_hash TEXT NOT NULL DEFAULT '',
  source_snapshot TEXT NOT NULL DEFAULT '',
  outline_json TEXT,
  format TEXT NOT NULL DEFAULT 'screenplay',
  fidelity TEXT NOT NULL DEFAULT 'balanced',
  status TEXT NOT NULL DEFAULT 'ready'
    CHECK (status IN ('outline', 'generating', 'partial', 'ready', 'failed')),
  legacy_episode_id INTEGER UNIQUE
);
CREATE INDEX idx_script_adaptations_source ON script_adaptations(source_chapter_id);
CREATE TABLE writing_log_drafts (
  day TEXT NOT NULL,
  draft_id INTEGER NOT NULL,
  words INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, draft_id)
);
INSERT INTO writing_log_drafts (day, draft_id, words) SELECT day, 1, words FROM writing_log;
)sql";

// Weave anchors of chapters.
extern const std::string_view kScriptV31 = kWeaveAnchorsText;

// No change by SQL: the version carries the rebuild of the screenplay lines.
extern const std::string_view kScriptV32 = "SELECT 1;";

// No change by SQL: the version recreates chapter_weave_anchors where missing.
extern const std::string_view kScriptV33 = "SELECT 33;";

// Due chapters and muting of clues, marks of moves not yet carried out, the
// undo of per-chapter setting edits, and interrupted AI continuations.
extern const std::string_view kScriptV34 = R"sql(
ALTER TABLE foreshadow_registry_clues ADD COLUMN due_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
ALTER TABLE foreshadow_registry_clues ADD COLUMN due_ordinal INTEGER CHECK(due_ordinal IS NULL OR (due_ordinal BETWEEN 1 AND 99999 AND due_chapter_id IS NULL));
ALTER TABLE foreshadow_registry_clues ADD COLUMN due_source TEXT CHECK(due_source IN ('author','weave'));
ALTER TABLE foreshadow_registry_clues ADD COLUMN dormant_muted INTEGER NOT NULL DEFAULT 0 CHECK(dormant_muted IN (0,1));
ALTER TABLE entity_fields ADD COLUMN moved_unimplemented INTEGER NOT NULL DEFAULT 0 CHECK(moved_unimplemented IN (0,1));
ALTER TABLE entity_links ADD COLUMN moved_unimplemented INTEGER NOT NULL DEFAULT 0 CHECK(moved_unimplemented IN (0,1));
CREATE TABLE chapter_setting_undo (
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind IN ('field','link')),
  item_id INTEGER NOT NULL,
  target INTEGER,
  original TEXT NOT NULL CHECK(json_valid(original)),
  PRIMARY KEY(chapter_id,kind,item_id)
);
CREATE TABLE ai_continue_recoveries (
  draft_id INTEGER NOT NULL REFERENCES drafts(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  guard_json TEXT NOT NULL CHECK(json_valid(guard_json)),
  receipt_json TEXT NOT NULL CHECK(json_valid(receipt_json)),
  mode TEXT NOT NULL,
  request_id TEXT NOT NULL,
  generation INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(draft_id,chapter_id)
);
)sql";

// Frame notes of chapters, and the frame of a continuation recovery.
extern const std::string_view kScriptV35 = text_view(kScriptV35Text);

// Setting plans, end chapters of fields and links, and more kinds in the
// per-chapter setting undo (rebuilt).
constexpr auto kScriptV36Text =
    join(R"sql(
ALTER TABLE entity_fields ADD COLUMN until_chapter INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
ALTER TABLE entity_links ADD COLUMN until_chapter INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
CREATE TABLE setting_plans (
)sql",
         kSettingPlanColumns, R"sql(  CHECK((chapter_id IS NULL) != (ordinal IS NULL))
);
CREATE INDEX idx_setting_plans_draft ON setting_plans(draft_id, entity_id);
CREATE INDEX idx_setting_plans_due ON setting_plans(draft_id, ordinal) WHERE ordinal IS NOT NULL;
CREATE INDEX idx_fields_until ON entity_fields(until_chapter) WHERE until_chapter IS NOT NULL;
CREATE INDEX idx_links_until ON entity_links(until_chapter) WHERE until_chapter IS NOT NULL;
ALTER TABLE chapter_setting_undo RENAME TO chapter_setting_undo_v34;
CREATE TABLE chapter_setting_undo (
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind IN ('field','link','fieldEnd','linkEnd','plan')),
  item_id INTEGER NOT NULL,
  target INTEGER,
  original TEXT NOT NULL CHECK(json_valid(original)),
  PRIMARY KEY(chapter_id,kind,item_id)
);
INSERT INTO chapter_setting_undo SELECT * FROM chapter_setting_undo_v34;
DROP TABLE chapter_setting_undo_v34;
)sql");
extern const std::string_view kScriptV36 = text_view(kScriptV36Text);

// Relation affinity of setting plans and of relation notes.
extern const std::string_view kScriptV37 = R"sql(
ALTER TABLE setting_plans ADD COLUMN relation_affinity TEXT CHECK(relation_affinity IS NULL OR (target_id IS NULL AND key IN ('关系','角色关系') AND relation_affinity IN ('hostile','strained','neutral','friendly','close')));
CREATE TABLE relation_note_affinities (
  field_id INTEGER NOT NULL REFERENCES entity_fields(id) ON DELETE CASCADE,
  draft_id INTEGER NOT NULL REFERENCES drafts(id) ON DELETE CASCADE,
  affinity TEXT NOT NULL CHECK(affinity IN ('hostile','strained','neutral','friendly','close')),
  PRIMARY KEY(field_id,draft_id)
);
)sql";

// Timeline colours and notes of fields, links and plans.
extern const std::string_view kScriptV38 = R"sql(
ALTER TABLE entity_fields ADD COLUMN timeline_color TEXT CHECK (timeline_color IS NULL OR timeline_color GLOB '#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]');
ALTER TABLE entity_links ADD COLUMN timeline_color TEXT CHECK (timeline_color IS NULL OR timeline_color GLOB '#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]');
ALTER TABLE setting_plans ADD COLUMN timeline_color TEXT CHECK (timeline_color IS NULL OR timeline_color GLOB '#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]');
ALTER TABLE entity_fields ADD COLUMN timeline_note TEXT;
ALTER TABLE entity_links ADD COLUMN timeline_note TEXT;
)sql";

// Companion draft files, card origins, script sources, the lore-sync tables
// and the book's work id. The work id insert is a plain one: a file that
// already has one is not a file this version knows.
extern const std::string_view kScriptV39 = R"sql(
ALTER TABLE drafts ADD COLUMN file TEXT;
ALTER TABLE entities ADD COLUMN origin_entity_id INTEGER;
CREATE UNIQUE INDEX idx_entities_origin ON entities(origin_entity_id) WHERE origin_entity_id IS NOT NULL;
CREATE TABLE script_sources (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_draft_id INTEGER NOT NULL,
  source_chapter_id INTEGER,
  source_chapters_json TEXT
);
INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id, source_chapters_json)
  SELECT chapter_id, 1, source_chapter_id, source_chapters_json FROM script_adaptations;
UPDATE script_adaptations SET source_chapter_id = NULL, source_chapters_json = NULL;
CREATE INDEX idx_script_sources_chapter ON script_sources(source_draft_id, source_chapter_id);
CREATE TABLE lore_sync_base (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  snapshot TEXT NOT NULL CHECK(json_valid(snapshot))
);
CREATE TABLE lore_sync_undo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  before TEXT NOT NULL CHECK(json_valid(before)),
  after TEXT NOT NULL CHECK(json_valid(after))
);
INSERT INTO meta (key, value) VALUES ('work_id', lower(
  hex(randomblob(4)) || '-' ||
  hex(randomblob(2)) || '-4' ||
  substr(hex(randomblob(2)), 2) || '-a' ||
  substr(hex(randomblob(2)), 2) || '-' ||
  hex(randomblob(6))));
)sql";

// Every screenplay format becomes 'short_drama'.
extern const std::string_view kScriptV40 = R"sql(
UPDATE drafts SET format = 'short_drama' WHERE kind = 'script' AND format IS NOT 'short_drama';
UPDATE script_adaptations SET format = 'short_drama' WHERE format IS NOT 'short_drama';
)sql";

// Setting plans gain a source-chapter form (rebuilt); fields and links carry
// their novel origin; script sources keep their parts and adaptations a
// detached source; a copied novel is marked and the lore-sync tables go.
constexpr auto kScriptV41Text =
    join(R"sql(
CREATE TABLE setting_plans_v41 (
)sql",
         kSettingPlanColumns, kSettingPlanMarks, R"sql(  source_chapter_id INTEGER,
  source_ordinal INTEGER CHECK(source_ordinal BETWEEN 1 AND 99999),
  source_title TEXT,
  CHECK((chapter_id IS NOT NULL) + (ordinal IS NOT NULL) + (source_ordinal IS NOT NULL) = 1)
);
INSERT INTO setting_plans_v41 SELECT *, NULL, NULL, NULL FROM setting_plans;
DROP TABLE setting_plans;
ALTER TABLE setting_plans_v41 RENAME TO setting_plans;
CREATE INDEX idx_setting_plans_draft ON setting_plans(draft_id, entity_id);
CREATE INDEX idx_setting_plans_due ON setting_plans(draft_id, ordinal) WHERE ordinal IS NOT NULL;
CREATE INDEX idx_setting_plans_source ON setting_plans(source_chapter_id) WHERE source_chapter_id IS NOT NULL;
ALTER TABLE entity_fields ADD COLUMN from_dirad INTEGER;
ALTER TABLE entity_links ADD COLUMN from_dirad INTEGER;
ALTER TABLE script_sources ADD COLUMN source_parts TEXT CHECK(source_parts IS NULL OR json_valid(source_parts));
ALTER TABLE script_adaptations ADD COLUMN detached_source TEXT CHECK(detached_source IS NULL OR json_valid(detached_source));
INSERT INTO meta (key, value)
  SELECT 'dirad_copy', json_object('at', datetime('now'),
                                   'sourceWorkId', (SELECT value FROM meta WHERE key = 'work_id'))
   WHERE EXISTS (SELECT 1 FROM lore_sync_base)
     AND NOT EXISTS (SELECT 1 FROM meta WHERE key = 'dirad_copy');
DROP TABLE lore_sync_base;
DROP TABLE lore_sync_undo;
)sql");
extern const std::string_view kScriptV41 = text_view(kScriptV41Text);

// Setting plans lose the source-chapter form again (rebuilt, keeping the rows
// without a source ordinal); relation plans copied from the novel into
// screenplay drafts ("来自小说第 N 章…") go, and so does the old undo key.
constexpr auto kScriptV42Text =
    join(R"sql(
CREATE TABLE setting_plans_v42 (
)sql",
         kSettingPlanColumns, kSettingPlanMarks,
         R"sql(  CHECK((chapter_id IS NOT NULL) + (ordinal IS NOT NULL) = 1)
);
INSERT INTO setting_plans_v42 (id, draft_id, entity_id, key, value, target_id, action, chapter_id,
                               ordinal, note, weave_ref, relation_affinity, timeline_color)
  SELECT id, draft_id, entity_id, key, value, target_id, action, chapter_id,
         ordinal, note, weave_ref, relation_affinity, timeline_color
    FROM setting_plans WHERE source_ordinal IS NULL;
DROP TABLE setting_plans;
ALTER TABLE setting_plans_v42 RENAME TO setting_plans;
CREATE INDEX idx_setting_plans_draft ON setting_plans(draft_id, entity_id);
CREATE INDEX idx_setting_plans_due ON setting_plans(draft_id, ordinal) WHERE ordinal IS NOT NULL;
DELETE FROM relation_plans
 WHERE draft_id IN (SELECT id FROM drafts WHERE kind = 'script')
   AND trigger GLOB '来自小说第 [0-9]* 章*'
   AND substr(trigger, 7, instr(trigger, ' 章') - 7) NOT GLOB '*[^0-9]*';
DELETE FROM meta WHERE key='script_setting_undo';
)sql");
extern const std::string_view kScriptV42 = text_view(kScriptV42Text);

// Only a comment: the version carries the retitling of adapted chapters.
extern const std::string_view kScriptV43 = "-- 旧改编标题迁移";

// Character biographies, pending adaptation bodies, and the episode plans of
// screenplay drafts.
extern const std::string_view kScriptV44 = R"sql(
ALTER TABLE entities ADD COLUMN biography_json TEXT;
ALTER TABLE script_adaptations ADD COLUMN pending_body_json TEXT;
CREATE TABLE script_plans (
  draft_id INTEGER PRIMARY KEY REFERENCES drafts(id) ON DELETE CASCADE,
  logline TEXT NOT NULL,
  skeleton TEXT NOT NULL,
  people_json TEXT NOT NULL,
  surgery_json TEXT NOT NULL,
  complete INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE script_plan_episodes (
  id INTEGER PRIMARY KEY,
  draft_id INTEGER NOT NULL REFERENCES script_plans(draft_id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  episode_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL,
  source_json TEXT NOT NULL,
  outline_json TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'planned',
  UNIQUE(draft_id,seq)
);
CREATE INDEX idx_script_plan_episode ON script_plan_episodes(episode_chapter_id);
)sql";

// Storyboards of screenplay chapters.
extern const std::string_view kScriptV45 = R"sql(
CREATE TABLE script_storyboards (
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  scene_id TEXT NOT NULL,
  scene_hash TEXT NOT NULL,
  clips_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(chapter_id, scene_id)
);
CREATE TABLE script_storyboard_assets (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_hash TEXT NOT NULL,
  assets_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)sql";

// The removed quote of an anchor position.
extern const std::string_view kScriptV46 = R"sql(
ALTER TABLE foreshadow_registry_anchor_positions ADD COLUMN removed_quote TEXT;
)sql";

// Affinity on card links, and the chapter that a link replaces.
extern const std::string_view kScriptV47 = R"sql(
ALTER TABLE entity_links ADD COLUMN affinity TEXT CHECK (affinity IS NULL OR affinity IN ('hostile','strained','neutral','friendly','close'));
ALTER TABLE entity_links ADD COLUMN replaces_chapter INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
)sql";

// The basis of a relation link; relation edits are rebuilt with wordings and
// a label of at most 48 characters (now possibly empty).
extern const std::string_view kScriptV48 = R"sql(
ALTER TABLE entity_links ADD COLUMN relation_basis TEXT CHECK (relation_basis IS NULL OR relation_basis IN ('stated','inferred'));
CREATE TABLE relation_edits_v48 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actors TEXT NOT NULL CHECK (json_valid(actors)),
  chapter_id INTEGER REFERENCES chapters(id) ON DELETE CASCADE,
  label TEXT NOT NULL CHECK (length(label) <= 48),
  affinity TEXT CHECK (affinity IS NULL OR affinity IN ('hostile','strained','neutral','friendly','close')),
  replaces_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL,
  wordings TEXT CHECK (wordings IS NULL OR json_valid(wordings))
);
INSERT INTO relation_edits_v48 (id, actors, chapter_id, label, affinity, replaces_chapter_id)
  SELECT id, actors, chapter_id, label, affinity, replaces_chapter_id FROM relation_edits;
DROP TABLE relation_edits;
ALTER TABLE relation_edits_v48 RENAME TO relation_edits;
CREATE INDEX relation_edits_chapter ON relation_edits(chapter_id);
)sql";

// The biography layout, one row.
extern const std::string_view kScriptV49 = R"sql(
CREATE TABLE biography_layout (
  id INTEGER PRIMARY KEY CHECK(id=1),
  layout TEXT NOT NULL CHECK(json_valid(layout))
);
INSERT INTO biography_layout VALUES(1,'{}');
)sql";

// The trash of removed card fields.
extern const std::string_view kScriptV50 = R"sql(
CREATE TABLE card_field_trash (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  records TEXT NOT NULL CHECK(json_valid(records)),
  plans TEXT NOT NULL CHECK(json_valid(plans)),
  origin_id INTEGER,
  restored INTEGER NOT NULL DEFAULT 0,
  UNIQUE(entity_id,origin_id)
);
CREATE INDEX idx_card_field_trash ON card_field_trash(entity_id, restored);
)sql";

// The world board: its document, simulations and images.
extern const std::string_view kScriptV51 = R"sql(
CREATE TABLE world (
  id INTEGER PRIMARY KEY CHECK(id=1),
  revision INTEGER NOT NULL,
  document TEXT NOT NULL CHECK(json_valid(document))
);
CREATE TABLE world_sims (
  id TEXT PRIMARY KEY,
  draft TEXT NOT NULL CHECK(json_valid(draft))
);
CREATE TABLE world_images (
  id TEXT PRIMARY KEY,
  data TEXT NOT NULL
);
)sql";

const std::array<std::string_view, kScriptCount>& all_scripts() {
  static const std::array<std::string_view, kScriptCount> scripts = {
      kScriptV01, kScriptV02, kScriptV03, kScriptV04, kScriptV05, kScriptV06, kScriptV07,
      kScriptV08, kScriptV09, kScriptV10, kScriptV11, kScriptV12, kScriptV13, kScriptV14,
      kScriptV15, kScriptV16, kScriptV17, kScriptV18, kScriptV19, kScriptV20, kScriptV21,
      kScriptV22, kScriptV23, kScriptV24, kScriptV25, kScriptV26, kScriptV27, kScriptV28,
      kScriptV29, kScriptV30, kScriptV31, kScriptV32, kScriptV33, kScriptV34, kScriptV35,
      kScriptV36, kScriptV37, kScriptV38, kScriptV39, kScriptV40, kScriptV41, kScriptV42,
      kScriptV43, kScriptV44, kScriptV45, kScriptV46, kScriptV47, kScriptV48, kScriptV49,
      kScriptV50, kScriptV51};
  return scripts;
}

}  // namespace quillstead::work::schema
