// Schema scripts of versions 1 to 29.
#include "work/schema/script_text.h"
#include "work/schema/scripts.h"

namespace quillstead::work::schema {

// The key-value tables, volumes, chapters, cards with aliases, excluded
// phrases and fields, the mention index, snapshots, AI jobs, book settings.
extern const std::string_view kScriptV01 = R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE volumes (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  sort INTEGER NOT NULL
);
CREATE TABLE chapters (
  id INTEGER PRIMARY KEY,
  volume_id INTEGER REFERENCES volumes(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  sort INTEGER NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  word_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX idx_chapters_sort ON chapters(volume_id, sort);
CREATE TABLE entities (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL CHECK (type IN ('person', 'place', 'item', 'faction', 'other')),
  name TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE entity_aliases (
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  alias TEXT NOT NULL,
  PRIMARY KEY (entity_id, alias)
);
CREATE TABLE entity_excludes (
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  PRIMARY KEY (entity_id, text)
);
CREATE TABLE entity_fields (
  id INTEGER PRIMARY KEY,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL
);
-- Derived: rebuilt at any time from the chapter texts and the cards; offsets
-- are character positions in the chapter's plain text.
CREATE TABLE mentions (
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  start_offset INTEGER NOT NULL,
  end_offset INTEGER NOT NULL
);
CREATE INDEX idx_mentions_chapter ON mentions(chapter_id);
CREATE INDEX idx_mentions_entity ON mentions(entity_id);
CREATE TABLE snapshots (
  id INTEGER PRIMARY KEY,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
-- One row per block of chapters, so that an interrupted run can resume.
CREATE TABLE ai_jobs (
  id INTEGER PRIMARY KEY,
  chapter_from INTEGER NOT NULL,
  chapter_to INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'done', 'failed')),
  result_json TEXT,
  cost_fen INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Soft deletion of chapters and the daily writing log (net characters the
// author typed per local day; imports and deletions do not count).
extern const std::string_view kScriptV02 = R"sql(
ALTER TABLE chapters ADD COLUMN deleted_at TEXT;
CREATE TABLE writing_log (
  day TEXT PRIMARY KEY,
  words INTEGER NOT NULL DEFAULT 0
);
)sql";

// Soft deletion of cards.
extern const std::string_view kScriptV03 = R"sql(
ALTER TABLE entities ADD COLUMN deleted_at TEXT;
)sql";

// The card type CHECK admits 'ability'; rows are copied unchanged.
extern const std::string_view kScriptV04 = R"sql(
CREATE TABLE entities_new (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL CHECK (type IN ('person', 'place', 'item', 'ability', 'faction', 'other')),
  name TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT
);
INSERT INTO entities_new (id, type, name, notes, source, created_at, deleted_at)
  SELECT id, type, name, notes, source, created_at, deleted_at FROM entities;
DROP TABLE entities;
ALTER TABLE entities_new RENAME TO entities;
)sql";

// AI analysis bookkeeping: analysed chapters (by content fingerprint) and the
// card candidates waiting for the author.
extern const std::string_view kScriptV05 = R"sql(
CREATE TABLE ai_chapters (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  text_hash TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE ai_candidates (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL CHECK (type IN ('person', 'place', 'item', 'ability', 'faction', 'other')),
  name TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '[]',
  brief TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected')),
  same_group INTEGER,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX idx_ai_candidates_status ON ai_candidates(status);
)sql";

// The card hierarchy, and the fields and parent name of candidates.
extern const std::string_view kScriptV06 = R"sql(
ALTER TABLE entities ADD COLUMN parent_id INTEGER REFERENCES entities(id) ON DELETE SET NULL;
CREATE INDEX idx_entities_parent ON entities(parent_id);
ALTER TABLE ai_candidates ADD COLUMN fields TEXT NOT NULL DEFAULT '[]';
ALTER TABLE ai_candidates ADD COLUMN parent_name TEXT NOT NULL DEFAULT '';
)sql";

// Links between cards, and the links of candidates.
extern const std::string_view kScriptV07 = R"sql(
CREATE TABLE entity_links (
  id INTEGER PRIMARY KEY,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  field TEXT NOT NULL,
  target_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  label TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL
);
CREATE INDEX idx_entity_links_entity ON entity_links(entity_id);
CREATE INDEX idx_entity_links_target ON entity_links(target_id);
ALTER TABLE ai_candidates ADD COLUMN links TEXT NOT NULL DEFAULT '[]';
)sql";

// Card and candidate types lose their CHECK: the application validates them.
extern const std::string_view kScriptV08 = R"sql(
CREATE TABLE entities_new (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT,
  parent_id INTEGER REFERENCES entities(id) ON DELETE SET NULL
);
INSERT INTO entities_new (id, type, name, notes, source, created_at, deleted_at, parent_id)
  SELECT id, type, name, notes, source, created_at, deleted_at, parent_id FROM entities;
DROP TABLE entities;
ALTER TABLE entities_new RENAME TO entities;
CREATE INDEX idx_entities_parent ON entities(parent_id);
CREATE TABLE ai_candidates_new (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '[]',
  brief TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected')),
  same_group INTEGER,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  fields TEXT NOT NULL DEFAULT '[]',
  parent_name TEXT NOT NULL DEFAULT '',
  links TEXT NOT NULL DEFAULT '[]'
);
INSERT INTO ai_candidates_new (id, type, name, aliases, brief, status, same_group, created_at,
                               fields, parent_name, links)
  SELECT id, type, name, aliases, brief, status, same_group, created_at,
         fields, parent_name, links FROM ai_candidates;
DROP TABLE ai_candidates;
ALTER TABLE ai_candidates_new RENAME TO ai_candidates;
CREATE INDEX idx_ai_candidates_status ON ai_candidates(status);
)sql";

// Story arcs and the arc columns of chapters.
extern const std::string_view kScriptV09 = R"sql(
CREATE TABLE arcs (
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES arcs(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  color INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT
);
CREATE INDEX idx_arcs_parent ON arcs(parent_id);
ALTER TABLE chapters ADD COLUMN arc_id INTEGER REFERENCES arcs(id) ON DELETE SET NULL;
ALTER TABLE chapters ADD COLUMN arc_by_author INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chapters ADD COLUMN arc_ai_tried INTEGER NOT NULL DEFAULT 0;
)sql";

// Arc proposals of the AI.
extern const std::string_view kScriptV10 = R"sql(
CREATE TABLE arc_proposals (
  id INTEGER PRIMARY KEY,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  from_arc INTEGER,
  top_title TEXT NOT NULL,
  sub_title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX idx_arc_proposals_status ON arc_proposals(status);
)sql";

// Chapter-dated fields and links, AI observations and detected changes.
extern const std::string_view kScriptV11 = R"sql(
ALTER TABLE entity_fields ADD COLUMN from_chapter INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
ALTER TABLE entity_links ADD COLUMN from_chapter INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
CREATE TABLE ai_observations (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  field TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  value TEXT NOT NULL DEFAULT '',
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  quote TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX idx_ai_observations_chapter ON ai_observations(chapter_id);
CREATE TABLE ai_changes (
  id INTEGER PRIMARY KEY,
  entity_id INTEGER REFERENCES entities(id) ON DELETE SET NULL,
  candidate_id INTEGER REFERENCES ai_candidates(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  field TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  old_value TEXT NOT NULL,
  new_value TEXT NOT NULL,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  old_quote TEXT NOT NULL DEFAULT '',
  new_quote TEXT NOT NULL DEFAULT '',
  verdict TEXT CHECK (verdict IN ('changed', 'false', 'unsure')),
  reason TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX idx_ai_changes_status ON ai_changes(status);
)sql";

// The renaming of first items '谁会' in one JSON column of the ability
// candidates, '@' standing for the column: version 12 runs it on links, then
// on fields.
constexpr char kCandidateRenameText[] = R"sql(UPDATE ai_candidates SET @ = (
    SELECT json_group_array(
             CASE e.type
               WHEN 'array' THEN
                 CASE WHEN json_extract(e.value, '$[0]') = '谁会'
                      THEN json_set(e.value, '$[0]', '拥有者') ELSE json(e.value) END
               WHEN 'object' THEN json(e.value)
               WHEN 'true' THEN json('true')
               WHEN 'false' THEN json('false')
               WHEN 'null' THEN json('null')
               ELSE e.value
             END)
      FROM (SELECT * FROM json_each(ai_candidates.@) ORDER BY key) AS e)
  WHERE type = 'ability' AND json_valid(@)
    AND EXISTS (SELECT 1 FROM json_each(ai_candidates.@) AS x
                 WHERE x.type = 'array' AND json_extract(x.value, '$[0]') = '谁会');
)sql";
// A named array because fill takes its word by reference as a template argument, which a string
// literal cannot be. The template has four '@', so this copy is 4 * 5 - 4 = 16 bytes longer than
// the template. In the filled statement an element ["谁会","甲"] becomes ["拥有者","甲"]. The CASE on
// e.type is needed because json_each returns arrays and objects as text and true and false as 1
// and 0: without json() they would be written back as strings and numbers. ORDER BY key keeps the
// elements in their old order.
constexpr char kLinks[] = "links";
// Fills the same four holes for the second column, 4 * 6 - 4 = 20 bytes more than the template.
// One filled statement writes a single column, so the rename needs both copies. The EXISTS test
// keeps rows without the old name out of the UPDATE: a candidate with the default '[]' in this
// column has no elements and is not touched. The word goes into the SQL as it stands, without
// quoting, so it has to be a plain column name of ai_candidates.
constexpr char kFields[] = "fields";

// Hidden cards, colourless sub-arcs, and the ability field '谁会' renamed
// '拥有者' wherever it is stored. Candidates keep their JSON as it was except
// for the renamed first items; text that is not valid JSON is left alone.
constexpr auto kScriptV12Text =
    join(R"sql(
ALTER TABLE entities ADD COLUMN overview_hidden INTEGER NOT NULL DEFAULT 0;
UPDATE arcs SET color = -1 WHERE parent_id IS NOT NULL;
UPDATE entity_links SET field = '拥有者'
  WHERE field = '谁会' AND entity_id IN (SELECT id FROM entities WHERE type = 'ability');
UPDATE entity_fields SET key = '拥有者'
  WHERE key = '谁会' AND entity_id IN (SELECT id FROM entities WHERE type = 'ability');
UPDATE ai_observations SET field = '拥有者' WHERE kind = 'ability' AND field = '谁会';
UPDATE ai_changes SET field = '拥有者' WHERE kind = 'ability' AND field = '谁会';
)sql",
         fill<kCandidateRenameText, kLinks>(), fill<kCandidateRenameText, kFields>());
// The joined text is the literal followed by the links statement and the fields statement, so the
// batch adds the column and renames the stored fields before it reaches the candidates. Each part
// loses its own NUL in join, which adds a single one at the end, and text_view leaves that one
// out; a NUL between the parts would end the SQL early. The view does not own the characters: it
// points into kScriptV12Text, which has to stay a namespace-scope array and not become a
// temporary. Both are constants worked out at compile time, so the view does not depend on
// initialization order across source files.
extern const std::string_view kScriptV12 = text_view(kScriptV12Text);

// The analysed source texts of AI results, candidate sources, chapter
// structures, analysed arcs per chapter, and superseded arc proposals.
extern const std::string_view kScriptV13 = R"sql(
ALTER TABLE ai_chapters ADD COLUMN source_text TEXT;
ALTER TABLE ai_observations ADD COLUMN source_start INTEGER;
CREATE TABLE ai_candidate_sources (
  id INTEGER PRIMARY KEY,
  candidate_id INTEGER NOT NULL REFERENCES ai_candidates(id) ON DELETE CASCADE,
  chapter_id INTEGER REFERENCES chapters(id) ON DELETE CASCADE,
  source_start INTEGER NOT NULL DEFAULT 0,
  source_end INTEGER NOT NULL DEFAULT 0,
  payload TEXT NOT NULL
);
CREATE INDEX idx_ai_candidate_sources_chapter ON ai_candidate_sources(chapter_id);
CREATE INDEX idx_ai_candidate_sources_candidate ON ai_candidate_sources(candidate_id);
CREATE TABLE ai_chapter_structures (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_text TEXT NOT NULL,
  stages TEXT NOT NULL
);
CREATE TABLE ai_chapter_arcs (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_text TEXT NOT NULL
);
-- Older files kept no analysed text; an edit had already cleared the mark, so
-- the marks that remain stand for the current text.
INSERT INTO ai_chapter_arcs (chapter_id, source_text)
  SELECT id, content FROM chapters WHERE arc_ai_tried = 1;
ALTER TABLE arc_proposals ADD COLUMN source_text TEXT;
ALTER TABLE arc_proposals ADD COLUMN superseded INTEGER NOT NULL DEFAULT 0;
UPDATE arc_proposals SET source_text = (
    SELECT CASE WHEN c.updated_at <= arc_proposals.created_at THEN c.content END
      FROM chapters c WHERE c.id = arc_proposals.chapter_id);
CREATE INDEX idx_arc_proposals_chapter ON arc_proposals(chapter_id)
  WHERE status = 'pending' AND superseded = 0;
)sql";

// Chapter change status, ignore baselines and verification retries.
extern const std::string_view kScriptV14 = R"sql(
ALTER TABLE chapters ADD COLUMN change_status TEXT NOT NULL DEFAULT 'new'
  CHECK(change_status IN ('new', 'modified', 'clean'));
CREATE TABLE ai_chapter_ignores (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_text TEXT,
  generation INTEGER NOT NULL DEFAULT 1 CHECK(generation > 0)
);
ALTER TABLE ai_chapters ADD COLUMN ignore_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN ignore_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN manual INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN edit_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_arcs ADD COLUMN ignore_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_changes ADD COLUMN old_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
ALTER TABLE ai_changes ADD COLUMN verify_retry INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_ai_changes_retry ON ai_changes(chapter_id, old_chapter_id)
  WHERE verify_retry = 1 AND status = 'pending' AND verdict IS NULL;
CREATE INDEX idx_ai_changes_retry_old ON ai_changes(old_chapter_id)
  WHERE verify_retry = 1 AND status = 'pending' AND verdict IS NULL;
-- A quote observed in exactly one chapter tells which chapter a change's old
-- value came from.
UPDATE ai_changes SET old_chapter_id = (
    SELECT g.chapter_id
      FROM (SELECT name, field, quote, MIN(chapter_id) AS chapter_id
              FROM ai_observations
             WHERE quote != ''
             GROUP BY name, field, quote
            HAVING MIN(chapter_id) = MAX(chapter_id)) AS g
     WHERE g.name = ai_changes.name AND g.field = ai_changes.field
       AND g.quote = ai_changes.old_quote);
UPDATE ai_changes SET verify_retry = 1
  WHERE status = 'pending' AND verdict IS NULL
    AND EXISTS (SELECT 1 FROM meta WHERE key = 'ai_checks_retry');
DELETE FROM meta WHERE key = 'ai_checks_retry';
)sql";

// The text on which a chapter's stored structure was analysed. A manual
// structure of a clean chapter takes the accepted current text.
extern const std::string_view kScriptV15 = R"sql(
ALTER TABLE ai_chapter_structures ADD COLUMN analysis_source TEXT;
UPDATE ai_chapter_structures SET analysis_source = CASE
    WHEN manual != 0 AND (SELECT c.change_status FROM chapters c
                           WHERE c.id = ai_chapter_structures.chapter_id) = 'clean'
      THEN (SELECT c.content FROM chapters c WHERE c.id = ai_chapter_structures.chapter_id)
    ELSE source_text
  END
  WHERE stages != 'null';
)sql";

// Primary-analysis columns, mood retries and backfill marks, and retries per
// analysis part.
extern const std::string_view kScriptV16 = R"sql(
ALTER TABLE ai_chapter_structures ADD COLUMN primary_analysis_source TEXT;
ALTER TABLE ai_chapter_structures ADD COLUMN primary_ignore_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN primary_retry INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN mood_retry INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_chapter_structures ADD COLUMN mood_backfill INTEGER NOT NULL DEFAULT 0;
UPDATE ai_chapter_structures SET primary_analysis_source = analysis_source,
                                 primary_ignore_generation = ignore_generation;
CREATE TABLE ai_chapter_part_retries (
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  part TEXT NOT NULL CHECK(part IN ('settings', 'arcs')),
  source_text TEXT NOT NULL,
  ignore_generation INTEGER NOT NULL,
  PRIMARY KEY(chapter_id, part)
);
)sql";

// Structures holding a mood span the author did not mark need a refresh.
extern const std::string_view kScriptV17 = R"sql(
ALTER TABLE ai_chapter_structures ADD COLUMN mood_refresh_pending INTEGER NOT NULL DEFAULT 0;
UPDATE ai_chapter_structures SET mood_refresh_pending = 1
  WHERE EXISTS (
    SELECT 1
      FROM json_tree(CASE WHEN json_valid(ai_chapter_structures.stages)
                          THEN ai_chapter_structures.stages ELSE '[]' END) AS t
     WHERE t.path LIKE '$[%].moods'
       AND t.type = 'object'
       AND json_type(t.value, '$.mood') = 'text'
       AND json_type(t.value, '$.manual') IS NULL);
)sql";

// The foreshadow scan report: the report, its scenes and its clue passages.
extern const std::string_view kScriptV18 = R"sql(
CREATE TABLE foreshadow_report (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  chapter_ids TEXT NOT NULL,
  fingerprint TEXT NOT NULL
);
CREATE TABLE foreshadow_scenes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  chapter_title TEXT NOT NULL,
  quote TEXT NOT NULL,
  start_offset INTEGER NOT NULL CHECK(start_offset >= 0),
  end_offset INTEGER NOT NULL CHECK(end_offset > start_offset),
  source_hash TEXT NOT NULL,
  unique_quote INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('twist', 'reveal', 'payoff')),
  title TEXT NOT NULL,
  suggestion TEXT NOT NULL,
  position INTEGER,
  UNIQUE(chapter_id, quote, source_hash, start_offset)
);
CREATE TABLE foreshadow_clues (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scene_id INTEGER NOT NULL REFERENCES foreshadow_scenes(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  chapter_title TEXT NOT NULL,
  quote TEXT NOT NULL,
  start_offset INTEGER NOT NULL CHECK(start_offset >= 0),
  end_offset INTEGER NOT NULL CHECK(end_offset > start_offset),
  source_hash TEXT NOT NULL,
  unique_quote INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('direct', 'possible', 'manual')),
  reason TEXT NOT NULL,
  selected INTEGER CHECK(selected IN (0, 1)),
  position INTEGER,
  UNIQUE(scene_id, chapter_id, quote, source_hash, start_offset)
);
)sql";

// The foreshadow registry: anchors, clues, reveals and their links.
extern const std::string_view kScriptV19 = R"sql(
CREATE TABLE foreshadow_registry_anchors (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chapter_ref INTEGER REFERENCES chapters(id) ON DELETE SET NULL,
  chapter_id INTEGER NOT NULL,
  chapter_title TEXT NOT NULL,
  quote TEXT NOT NULL,
  start_offset INTEGER NOT NULL CHECK(start_offset >= 0),
  end_offset INTEGER NOT NULL CHECK(end_offset > start_offset),
  source_hash TEXT NOT NULL,
  unique_quote INTEGER NOT NULL,
  UNIQUE(chapter_ref, quote, source_hash, start_offset)
);
CREATE TABLE foreshadow_registry_clues (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  anchor_id INTEGER NOT NULL UNIQUE REFERENCES foreshadow_registry_anchors(id)
);
CREATE TABLE foreshadow_registry_reveals (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL CHECK(length(trim(title)) > 0),
  kind TEXT NOT NULL CHECK(kind IN ('twist', 'reveal', 'payoff')),
  anchor_id INTEGER REFERENCES foreshadow_registry_anchors(id)
);
CREATE INDEX foreshadow_registry_reveals_anchor ON foreshadow_registry_reveals(anchor_id);
CREATE TABLE foreshadow_registry_links (
  clue_id INTEGER NOT NULL REFERENCES foreshadow_registry_clues(id) ON DELETE CASCADE,
  reveal_id INTEGER NOT NULL REFERENCES foreshadow_registry_reveals(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind IN ('direct', 'possible', 'manual')),
  reason TEXT NOT NULL,
  PRIMARY KEY(clue_id, reveal_id)
);
CREATE INDEX foreshadow_registry_links_reveal ON foreshadow_registry_links(reveal_id);
)sql";

// The foreshadow review state, seeded from the scan and the registry. A
// passage matches an anchor of its chapter with the same quote at the same
// place of the same text, or with a quote unique on both sides.
extern const std::string_view kScriptV20 = R"sql(
ALTER TABLE foreshadow_report ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
CREATE TABLE foreshadow_clue_choices (
  clue_id INTEGER PRIMARY KEY REFERENCES foreshadow_clues(id) ON DELETE CASCADE,
  selected INTEGER CHECK(selected IN (0, 1)),
  manual INTEGER NOT NULL CHECK(manual IN (0, 1))
);
INSERT INTO foreshadow_clue_choices (clue_id, selected, manual)
  SELECT id, selected, CASE WHEN kind = 'manual' THEN 1 ELSE 0 END
    FROM foreshadow_clues
   WHERE selected IS NOT NULL OR kind = 'manual';
CREATE TABLE foreshadow_reviewed_scenes (
  scene_id INTEGER PRIMARY KEY REFERENCES foreshadow_scenes(id) ON DELETE CASCADE,
  reviewed INTEGER NOT NULL CHECK(reviewed IN (0, 1)),
  reveal_id INTEGER REFERENCES foreshadow_registry_reveals(id) ON DELETE SET NULL
);
CREATE INDEX foreshadow_reviewed_scenes_reveal ON foreshadow_reviewed_scenes(reveal_id);
CREATE TABLE foreshadow_reviewed_clues (
  clue_id INTEGER PRIMARY KEY REFERENCES foreshadow_clues(id) ON DELETE CASCADE,
  reviewed INTEGER NOT NULL CHECK(reviewed IN (0, 1))
);
-- A scene counts as reviewed when it matches one reveal unambiguously: one
-- (anchor, reveal) pair in all, or one pair whose reveal has its title and kind.
INSERT INTO foreshadow_reviewed_scenes (scene_id, reviewed, reveal_id)
  SELECT m.scene_id, 1, COALESCE(MIN(CASE WHEN m.same THEN m.reveal_id END), MIN(m.reveal_id))
    FROM (SELECT s.id AS scene_id, r.id AS reveal_id,
                 (r.title = s.title AND r.kind = s.kind) AS same
            FROM foreshadow_scenes s
            JOIN foreshadow_registry_anchors a
              ON a.chapter_ref = s.chapter_id AND a.quote = s.quote
             AND ((a.source_hash = s.source_hash AND a.start_offset = s.start_offset)
                  OR (a.unique_quote != 0 AND s.unique_quote != 0))
            JOIN foreshadow_registry_reveals r ON r.anchor_id = a.id) AS m
   GROUP BY m.scene_id
  HAVING COUNT(*) = 1 OR SUM(m.same) = 1;
INSERT INTO foreshadow_reviewed_clues (clue_id, reviewed)
  SELECT c.id, 1
    FROM foreshadow_clues c
    JOIN foreshadow_reviewed_scenes rs ON rs.scene_id = c.scene_id
   WHERE c.selected = 0
      OR EXISTS (SELECT 1
                   FROM foreshadow_registry_anchors a
                   JOIN foreshadow_registry_clues rc ON rc.anchor_id = a.id
                   JOIN foreshadow_registry_links l ON l.clue_id = rc.id
                  WHERE l.reveal_id = rs.reveal_id
                    AND a.chapter_ref = c.chapter_id AND a.quote = c.quote
                    AND ((a.source_hash = c.source_hash AND a.start_offset = c.start_offset)
                         OR (a.unique_quote != 0 AND c.unique_quote != 0)));
)sql";

// Grouped clues, the view of clue sources and the positions of anchors.
extern const std::string_view kScriptV21 = R"sql(
CREATE TABLE foreshadow_registry_clue_members (
  member_id INTEGER PRIMARY KEY REFERENCES foreshadow_registry_clues(id) ON DELETE CASCADE,
  group_id INTEGER NOT NULL REFERENCES foreshadow_registry_clues(id) ON DELETE CASCADE,
  CHECK(member_id != group_id)
);
CREATE INDEX foreshadow_registry_clue_members_group ON foreshadow_registry_clue_members(group_id);
-- Every clue with the group it counts for (itself when it is not grouped).
CREATE VIEW foreshadow_registry_clue_sources AS
  SELECT COALESCE(m.group_id, c.id) AS clue_id, c.id AS member_id, c.anchor_id
    FROM foreshadow_registry_clues c
    LEFT JOIN foreshadow_registry_clue_members m ON m.member_id = c.id;
CREATE TABLE foreshadow_registry_anchor_positions (
  anchor_id INTEGER PRIMARY KEY REFERENCES foreshadow_registry_anchors(id) ON DELETE CASCADE,
  quote TEXT NOT NULL,
  start_offset INTEGER NOT NULL CHECK(start_offset >= 0),
  end_offset INTEGER NOT NULL CHECK(end_offset >= start_offset),
  source_hash TEXT NOT NULL
);
)sql";

// The author's own card categories.
extern const std::string_view kScriptV22 = R"sql(
CREATE TABLE custom_entity_types (
  sort INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL UNIQUE COLLATE NOCASE,
  CHECK(id = 'custom:' || label)
);
ALTER TABLE ai_chapters ADD COLUMN custom_entity_type_count INTEGER NOT NULL DEFAULT 0;
)sql";

// Relation scan state and relation observations.
extern const std::string_view kScriptV23 = R"sql(
CREATE TABLE relation_scan_chapters (
  chapter_id INTEGER PRIMARY KEY REFERENCES chapters(id) ON DELETE CASCADE,
  source_hash TEXT NOT NULL
);
CREATE TABLE relation_observations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  source_hash TEXT NOT NULL,
  start_offset INTEGER NOT NULL CHECK (start_offset >= 0),
  quote TEXT NOT NULL,
  payload TEXT NOT NULL,
  decision TEXT,
  observed INTEGER NOT NULL DEFAULT 1 CHECK (observed IN (0, 1))
);
CREATE INDEX relation_observations_chapter ON relation_observations(chapter_id, start_offset, id);
)sql";

// Relation plans.
extern const std::string_view kScriptV24 = R"sql(
CREATE TABLE relation_plans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actors TEXT NOT NULL CHECK (json_valid(actors)),
  target_ordinal INTEGER CHECK (target_ordinal BETWEEN 1 AND 99999),
  label TEXT NOT NULL,
  trigger TEXT NOT NULL DEFAULT ''
);
)sql";

// The story weave document, one row.
extern const std::string_view kScriptV25 = R"sql(
CREATE TABLE story_weave (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL CHECK (revision BETWEEN 1 AND 9007199254740991),
  document TEXT NOT NULL CHECK (json_valid(document))
);
)sql";

// The author's relation edits per chapter.
extern const std::string_view kScriptV26 = R"sql(
CREATE TABLE relation_edits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actors TEXT NOT NULL CHECK (json_valid(actors)),
  chapter_id INTEGER REFERENCES chapters(id) ON DELETE CASCADE,
  label TEXT NOT NULL CHECK (length(label) BETWEEN 1 AND 48)
);
CREATE INDEX relation_edits_chapter ON relation_edits(chapter_id);
)sql";

// Saved plan drafts for story weave facts. A plan goes when its fact leaves
// the document. Facts are looked up by path so that an element that is not an
// object reads as having no id instead of failing the author's save.
extern const std::string_view kScriptV27 = R"sql(
CREATE TABLE story_weave_plans (
  target_id TEXT PRIMARY KEY NOT NULL,
  draft TEXT NOT NULL CHECK (json_valid(draft)),
  updated_at INTEGER NOT NULL
);
CREATE TRIGGER story_weave_plans_prune
  AFTER UPDATE OF document ON story_weave
  WHEN EXISTS (SELECT 1 FROM story_weave_plans)
BEGIN
  DELETE FROM story_weave_plans
   WHERE EXISTS (SELECT 1 FROM json_each(OLD.document, '$.facts') AS o
                  WHERE json_extract(OLD.document, o.fullkey || '.id') = story_weave_plans.target_id)
     AND NOT EXISTS (SELECT 1 FROM json_each(NEW.document, '$.facts') AS n
                      WHERE json_extract(NEW.document, n.fullkey || '.id') = story_weave_plans.target_id);
END;
)sql";

// Affinity on relation edits and plans, and the chapter an edit replaces.
extern const std::string_view kScriptV28 = R"sql(
ALTER TABLE relation_edits ADD COLUMN affinity TEXT CHECK (affinity IS NULL OR affinity IN ('hostile', 'strained', 'neutral', 'friendly', 'close'));
ALTER TABLE relation_edits ADD COLUMN replaces_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL;
ALTER TABLE relation_plans ADD COLUMN affinity TEXT CHECK (affinity IS NULL OR affinity IN ('hostile', 'strained', 'neutral', 'friendly', 'close'));
)sql";

// The legacy screenplay tables; version 30 turns their rows into drafts.
extern const std::string_view kScriptV29 = R"sql(
CREATE TABLE scripts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  format TEXT NOT NULL DEFAULT 'screenplay' CHECK (format IN ('screenplay', 'short_drama', 'audio_drama')),
  fidelity TEXT NOT NULL DEFAULT 'balanced' CHECK (fidelity IN ('faithful', 'balanced', 'cinematic')),
  is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT
);
CREATE UNIQUE INDEX idx_scripts_default ON scripts(is_default) WHERE is_default = 1;
CREATE TABLE script_episodes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  script_id INTEGER NOT NULL REFERENCES scripts(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  sort INTEGER NOT NULL,
  format TEXT NOT NULL DEFAULT 'screenplay' CHECK (format IN ('screenplay', 'short_drama', 'audio_drama')),
  fidelity TEXT NOT NULL DEFAULT 'balanced' CHECK (fidelity IN ('faithful', 'balanced', 'cinematic')),
  source_chapter_id INTEGER REFERENCES chapters(id) ON DELETE SET NULL,
  source_start_offset INTEGER,
  source_end_offset INTEGER,
  source_chapters_json TEXT,
  source_hash TEXT NOT NULL DEFAULT '',
  source_snapshot TEXT NOT NULL DEFAULT '',
  outline_json TEXT,
  content_json TEXT NOT NULL DEFAULT '{"scenes":[]}',
  revision INTEGER NOT NULL DEFAULT 1,
  manual_edited INTEGER NOT NULL DEFAULT 0 CHECK (manual_edited IN (0, 1)),
  status TEXT NOT NULL DEFAULT 'ready' CHECK (status IN ('outline', 'generating', 'partial', 'ready', 'failed')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  deleted_at TEXT
);
CREATE INDEX idx_script_episodes_script ON script_episodes(script_id, sort);
CREATE INDEX idx_script_episodes_source ON script_episodes(source_chapter_id);
)sql";

}  // namespace quillstead::work::schema
