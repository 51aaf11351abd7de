/*
 * Writes the author's relation_edits rows into entity_links, one keyframe at a time in id order.
 * align_relation_links reads them all, resolves the two people, and for each pair with two cards
 * captures its rows, folds the keyframe, deletes it and captures the rows again. A keyframe with
 * wordings goes through fold_wordings, which has update_link_from_edit fill or create one link per
 * side; any other goes through fold_plain, which has a single label for the pair. Where a link
 * already has a different label, that label stays and the keyframe's goes into timeline_note
 * behind kNotePrefix.
 */
#include "relations/fold.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "relations/columns.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

constexpr std::string_view kNotePrefix = "关系页曾记为：";
// Counted in characters after trimming, not in bytes: 48 common Chinese characters pass although
// they take 144 bytes in UTF-8.
constexpr std::size_t kMaxWording = 48;

struct Keyframe {
  std::int64_t id = 0;
  std::array<RelationPersonRef, 2> actors;
  std::optional<std::int64_t> chapter_id;
  std::string label;
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> replaces_chapter;
  std::optional<RelationWordings> wordings;
};

// One unreadable row fails the whole read, so nothing has been folded by then. Ascending id makes
// the keyframe with the highest id the last to be applied.
db::Result<std::vector<Keyframe>> read_keyframes(db::Connection& conn) {
  return db::query_all(
      conn,
      "SELECT id,actors,chapter_id,label,affinity,replaces_chapter_id,wordings FROM "
      "relation_edits ORDER BY id",
      [](const db::Statement& row) -> db::Result<Keyframe> {
        Keyframe k;
        k.id = row.int64(0);
        // SQLite converts a number to text when asked for text, so the stored type is tested
        // before the value is parsed.
        if (row.column_type(1) != SQLITE_TEXT)
          return std::unexpected(
              conversion_failure(1, column_type_name(row, 1), "invalid type, expected a text"));
        auto actors = parse_relation_actors(1, row.text_view(1));
        if (!actors) return std::unexpected(std::move(actors.error()));
        k.actors = std::move(*actors);
        k.chapter_id = row.optional_int64(2);
        k.label = row.text(3);
        auto affinity = affinity_from_sql(row, 4);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        k.affinity = *affinity;
        k.replaces_chapter = row.optional_int64(5);
        auto wordings = read_relation_wordings(row, 6);
        if (!wordings) return std::unexpected(std::move(wordings.error()));
        k.wordings = std::move(*wordings);
        return k;
      });
}

db::Result<void> fold_plain(db::Connection& conn, const Keyframe& k, std::int64_t first,
                            std::int64_t second, const std::vector<LinkRow>& links) {
  // With no link at this chapter a single one is created, and choose_link_owner picks which card
  // holds it. Existing links are only updated, never added to.
  if (links.empty()) {
    auto owner = choose_link_owner(conn, first, second, false, 0);
    if (!owner) return std::unexpected(std::move(owner.error()));
    return insert_relation_link(conn, owner->first, owner->second, k.chapter_id, k.label,
                                k.affinity, k.replaces_chapter, std::nullopt);
  }
  // A note is needed only when the label would otherwise be lost: if the links say "friend" and
  // the keyframe "rival", "rival" is noted; if one of the links already says "rival", or the label
  // is blank, there is none.
  std::optional<std::string> note;
  if (!text::is_blank(k.label) &&
      std::ranges::none_of(links, [&](const LinkRow& l) { return l.label == k.label; }))
    note = std::string(kNotePrefix) + k.label;
  for (std::size_t i = 0; i < links.size(); ++i) {
    // A null parameter leaves its column as it was, through COALESCE or the CASE. A new note goes
    // on its own line after an existing one, and an empty note counts as none, so no blank line
    // comes first.
    auto st = conn.cached(
        "UPDATE entity_links SET affinity=COALESCE(?2,affinity), "
        "replaces_chapter=COALESCE(?3,replaces_chapter),\n"
        "                        timeline_note=CASE WHEN ?4 IS NULL THEN timeline_note\n"
        "                            WHEN COALESCE(timeline_note,'')='' THEN ?4 ELSE "
        "timeline_note||char(10)||?4 END\n"
        "                     WHERE id=?1");
    if (!st) return std::unexpected(std::move(st.error()));
    st->bind(1, links[i].id);
    // SQLite keeps bound values when a statement is reset, so null is bound explicitly rather than
    // leaving the parameter out.
    if (k.affinity)
      st->bind(2, affinity_word(*k.affinity));
    else
      st->bind(2, nullptr);
    st->bind(3, k.replaces_chapter);
    // Only the first link carries the note, so that it shows once.
    st->bind(4, i == 0 ? note : std::nullopt);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

db::Result<void> fold_wordings(db::Connection& conn, const Keyframe& k, std::int64_t first,
                               std::int64_t second, const std::vector<LinkRow>& links) {
  // update_link_from_edit writes the affinity as given, an empty one as NULL. Without this
  // fallback a keyframe that has none would clear what the links hold. The first affinity found
  // serves both sides.
  std::optional<Affinity> affinity = k.affinity;
  if (!affinity) {
    const auto with =
        std::ranges::find_if(links, [](const LinkRow& l) { return l.affinity.has_value(); });
    if (with != links.end()) affinity = with->affinity;
  }
  if (auto r = update_link_from_edit(conn, first, second, k.chapter_id, *k.wordings, links,
                                     affinity, k.replaces_chapter);
      !r)
    return r;
  // Without earlier links both were just created from the wordings, so no older label can differ.
  if (links.empty()) return {};
  for (const auto& [owner, wording] :
       {std::pair{first, &k.wordings->from}, std::pair{second, &k.wordings->to}}) {
    // `links` still shows the labels from before the update. A blank label that was just filled is
    // therefore skipped, and the note goes to a link that kept a label of its own.
    const auto differing = std::ranges::find_if(links, [&](const LinkRow& l) {
      return l.entity_id == owner && !text::is_blank(l.label) && l.label != wording->label;
    });
    if (differing == links.end() || text::is_blank(wording->label)) continue;
    // NULL joined with a line break stays NULL, so an empty note becomes just the new text, while
    // "x" becomes "x", a line break and the new text.
    if (auto r = db::execute(conn,
                             "UPDATE entity_links SET "
                             "timeline_note=COALESCE(NULLIF(timeline_note,'')||char(10),'')||?2 "
                             "WHERE id=?1",
                             differing->id, std::string(kNotePrefix) + wording->label);
        !r)
      return r;
  }
  // Tests the keyframe's own affinity, not the borrowed one, which must not spread to every link.
  // The pass is still needed after the update above: that one sets replaces_chapter only on links
  // it creates and touches one link per card.
  if (!k.affinity && !k.replaces_chapter) return {};
  for (const auto& l : links) {
    auto st = conn.cached(
        "UPDATE entity_links SET "
        "affinity=COALESCE(?2,affinity),replaces_chapter=COALESCE(?3,replaces_chapter) WHERE "
        "id=?1");
    if (!st) return std::unexpected(std::move(st.error()));
    st->bind(1, l.id);
    if (k.affinity)
      st->bind(2, affinity_word(*k.affinity));
    else
      st->bind(2, nullptr);
    st->bind(3, k.replaces_chapter);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

std::optional<std::string> sql_word(std::optional<Affinity> affinity) {
  if (!affinity) return std::nullopt;
  return std::string(affinity_word(*affinity));
}

std::optional<std::string> sql_word(std::optional<RelationBasis> basis) {
  if (!basis) return std::nullopt;
  return std::string(word_of(*basis));
}

}  // namespace

db::Result<void> update_link_from_edit(db::Connection& conn, std::int64_t first,
                                       std::int64_t second, std::optional<std::int64_t> chapter,
                                       const RelationWordings& wordings,
                                       const std::vector<LinkRow>& links,
                                       std::optional<Affinity> affinity,
                                       std::optional<std::int64_t> replaces_chapter) {
  const std::string from_label(text::trim_white(wordings.from.label));
  const std::string to_label(text::trim_white(wordings.to.label));
  if (text::char_count(from_label) > kMaxWording || text::char_count(to_label) > kMaxWording)
    return std::unexpected(AppError::lore("关系说法最多 48 字"));
  // Each card owns the link that carries its own wording and points at the other card, hence the
  // swapped ids in the second row.
  const struct {
    std::int64_t owner, target;
    const std::string& label;
    const RelationWording& wording;
  } sides[] = {{first, second, from_label, wordings.from}, {second, first, to_label, wordings.to}};
  for (const auto& side : sides) {
    const auto link = std::ranges::find(links, side.owner, &LinkRow::entity_id);
    if (link == links.end()) {
      // A side with an empty label gets its link too, but without a basis, since there is no
      // wording for it to support.
      auto r = insert_relation_link(conn, side.owner, side.target, chapter, side.label, affinity,
                                    replaces_chapter,
                                    side.label.empty() ? std::nullopt : side.wording.basis);
      if (!r) return r;
    } else if (side.label.empty() || !text::is_blank(link->label)) {
      // An existing label is never overwritten; only the affinity follows.
      if (link->affinity == affinity) continue;
      if (auto r = db::execute(conn, "UPDATE entity_links SET affinity=?1 WHERE id=?2",
                               sql_word(affinity), link->id);
          !r)
        return r;
    } else {
      // Reached only when the link's label is blank and the wording's is not. Label and basis are
      // written together so that the basis belongs to the label it stands beside.
      if (auto r = db::execute(
              conn, "UPDATE entity_links SET label=?1,relation_basis=?2,affinity=?3 WHERE id=?4",
              side.label, sql_word(side.wording.basis), sql_word(affinity), link->id);
          !r)
        return r;
    }
  }
  return {};
}

db::Result<std::vector<RelationChange>> align_relation_links(db::Connection& conn,
                                                             const PersonRoster& roster) {
  // Every keyframe is read before the first write, so the deletes below do
  // not disturb the walk.
  auto keyframes = read_keyframes(conn);
  if (!keyframes) return std::unexpected(std::move(keyframes.error()));
  std::vector<RelationChange> changes;
  for (const auto& k : *keyframes) {
    auto persons = resolve_edit_actors(roster, k.actors[0], k.actors[1]);
    // A person can resolve without having a card, so the ids are tested as well; the keyframe is
    // then left in its table.
    if (!persons || !(*persons)[0].entity_id || !(*persons)[1].entity_id) continue;
    // These keep the keyframe's order of actors, which its from and to wordings depend on. `pair`
    // serves the lookups, the captures and the change record.
    const std::int64_t first = *(*persons)[0].entity_id;
    const std::int64_t second = *(*persons)[1].entity_id;
    const RelationPair pair = make_relation_pair((*persons)[0], (*persons)[1]);
    auto before = capture_pair_rows(conn, roster, pair, k.chapter_id);
    if (!before) return std::unexpected(std::move(before.error()));
    // Read anew for each keyframe, so a later one sees what an earlier one wrote: if the first
    // creates a link "friend", a second for the same pair and chapter saying "rival" becomes a
    // note on it.
    auto links = find_pair_link_at_chapter(conn, pair, k.chapter_id);
    if (!links) return std::unexpected(std::move(links.error()));
    auto folded = k.wordings ? fold_wordings(conn, k, first, second, *links)
                             : fold_plain(conn, k, first, second, *links);
    if (!folded) return std::unexpected(std::move(folded.error()));
    // Comes after the fold has succeeded and before the second capture, which must no longer list
    // this keyframe.
    if (auto r = db::execute(conn, "DELETE FROM relation_edits WHERE id=?1", k.id); !r)
      return std::unexpected(std::move(r.error()));
    auto after = capture_pair_rows(conn, roster, pair, k.chapter_id);
    if (!after) return std::unexpected(std::move(after.error()));
    changes.push_back({{RelationPersonRef{pair.a.name, pair.a.entity_id},
                        RelationPersonRef{pair.b.name, pair.b.entity_id}},
                       {std::move(*before)},
                       {std::move(*after)}});
  }
  return changes;
}

}  // namespace quillstead::relations
