/*
 * Fills an already open book database with weave facts, clues, reveals and relation plans for
 * benchmarks to read. The chapters of draft 1 and the entity rows must be there beforehand, since
 * passages are cut from the chapters and plans are paired from the entities. The order of steps
 * matters: clues are selected from the stored anchors, and reveals and links from the stored
 * clues. A failed step ends the process before COMMIT.
 */
#include "bench/story_books.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "weave/store.h"

namespace quillstead::bench {
namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "story material: %s failed\n", what);
  std::abort();
}

}  // namespace

// The connection must not be inside a transaction already, because SQLite refuses a nested BEGIN.
void add_story_material(db::Connection& conn, StoryShape shape) {
  check(conn.exec("BEGIN IMMEDIATE").has_value(), "begin");
  auto doc = weave::default_weave_document(conn);
  check(doc.has_value() && !doc->tracks.empty(), "default weave");
  weave::Part part;
  part.id = "part-1";
  part.title = "一";
  part.chapters = static_cast<std::uint32_t>(shape.chapters);
  // Rounds down, so leftover chapters at the end get no telling: 100 chapters with 30 tellings
  // give a span of 3, covering positions 0 to 89.
  const int span = shape.chapters / shape.tellings;
  for (int i = 0; i < shape.tellings; ++i) {
    weave::Fact fact;
    fact.id = "e" + std::to_string(i);
    fact.title = "事件" + std::to_string(i);
    fact.track = doc->tracks.front().id;
    fact.start = std::int64_t{i} * 1440;  // whole days
    fact.end = fact.start + 1440;
    fact.note = "注";
    fact.beats = {{"b1", "节拍一"}, {"b2", "节拍二"}};
    doc->facts.push_back(fact);
    weave::Occurrence t;
    t.id = "t" + std::to_string(i);
    t.fact_id = fact.id;
    t.from = static_cast<std::uint32_t>(i * span);
    t.span = static_cast<std::uint32_t>(span);
    part.occurrences.push_back(t);
  }
  doc->parts.push_back(part);
  auto saved = weave::save_story_weave(conn, 0, *doc, true);
  if (!saved) std::fprintf(stderr, "%s\n", saved.error().debug().c_str());
  // A save can return a value and still not have stored the weave, so the status is checked too.
  check(saved.has_value() && saved->status == weave::WeaveSaveOutcome::Status::Saved, "weave save");
  // Clue passages spread over the book, each on a chapter of its own while
  // there are chapters enough; after that, further along the same ones.
  std::vector<std::int64_t> order;
  check(db::for_each_row(conn, "SELECT id FROM chapters WHERE draft_id = 1 ORDER BY sort, id",
                         [&](const db::Statement& r) { order.push_back(r.int64(0)); })
            .has_value(),
        "chapter order");
  // Keeps the modulo index into order below in range.
  check(order.size() == static_cast<std::size_t>(shape.chapters), "chapter count");
  // Clues step 16 chapters at a time and wrap round, each lap moving the passage 10 characters on
  // so that the 6-character quotes never overlap. With 160 chapters, clue 3 takes position 48 at
  // offset 100, and clue 13 the same chapter at offset 110.
  for (int i = 1; i <= shape.clues; ++i) {
    auto r = db::execute(
        conn,
        "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
        "quote, start_offset, end_offset, source_hash, unique_quote) "
        "SELECT ?1, id, id, '章', substr(content, ?3 + 1, 6), ?3, ?3 + 6, 'h', 0 FROM chapters "
        "WHERE id = ?2",
        std::int64_t{i}, order[static_cast<std::size_t>(i * 16 % shape.chapters)],
        std::int64_t{100 + 10 * (i * 16 / shape.chapters)});
    if (!r) std::fprintf(stderr, "%s\n", r.error().debug().c_str());
    check(r.has_value(), "clue passages");
  }
  // Without an ELSE, the other clues get NULL for both due columns. With 160 chapters, clue 3 is
  // due at 51.
  auto clues =
      db::execute(conn,
                  "INSERT INTO foreshadow_registry_clues (id, anchor_id, due_ordinal, due_source) "
                  "SELECT id, id, CASE WHEN id % 3 = 0 THEN (id * 16) % ?1 + 3 END, "
                  "CASE WHEN id % 3 = 0 THEN 'author' END FROM foreshadow_registry_anchors",
                  std::int64_t{shape.chapters});
  check(clues.has_value(), "clues");
  check(conn.exec("INSERT INTO foreshadow_registry_reveals (id, title, kind) "
                  "SELECT id, '揭示' || id, 'reveal' FROM foreshadow_registry_clues "
                  "WHERE id % 10 = 0;"
                  "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                  "SELECT id, id, 'manual', '' FROM foreshadow_registry_clues WHERE id % 10 = 0;")
            .has_value(),
        "reveals");
  // Cards pair by consecutive id, so a gap in the ids yields no plan. Card 1 gets target 2410.
  check(conn.exec("INSERT INTO relation_plans (actors, target_ordinal, label, draft_id) "
                  "SELECT json_array(json_object('name', a.name, 'entityId', a.id), "
                  "json_object('name', b.name, 'entityId', b.id)), 2400 + a.id * 10, '和好', 1 "
                  "FROM entities a JOIN entities b ON b.id = a.id + 1 WHERE a.type = 'person';"
                  "COMMIT")
            .has_value(),
        "plans");
}

}  // namespace quillstead::bench
