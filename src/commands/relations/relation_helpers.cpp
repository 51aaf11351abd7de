/*
 * Checks relation words, lists the written chapters of a draft and writes a pair's relation links.
 * The link update creates one link when the caller hands in none, and otherwise rewrites the given
 * links row by row. Nothing here opens a transaction, so a failure on a later link leaves earlier
 * rows changed unless the caller rolls back.
 */
#include "commands/relations/relation_helpers.h"

#include "chapters/chapter_span.h"
#include "text/utf8.h"

namespace quillstead::commands::continuity {

namespace {

// Counted in characters, not bytes. The message kLabelTooLong names the same 48, so the two change
// together.
constexpr std::size_t kMaxLabel = 48;

std::optional<std::string_view> affinity_text(std::optional<relations::Affinity> a) {
  if (!a) return std::nullopt;
  return relations::word_of(*a);
}

}  // namespace

std::expected<std::string, AppError> check_relation_label(std::string_view text) {
  auto trimmed = text::trim_white(text);
  if (text::char_count(trimmed) > kMaxLabel)
    return std::unexpected(AppError::lore(std::string(kLabelTooLong)));
  return std::string(trimmed);
}

db::Result<std::vector<std::int64_t>> written_chapter_ids(db::Connection& conn,
                                                          std::int64_t draft_id) {
  std::vector<std::int64_t> ids;
  std::size_t written = 0;
  // Chapters whose volume has no sort value, or that have no volume, come after the others; the
  // ids at the end settle ties so the order is stable.
  auto walked = db::for_each_row(
      conn,
      "SELECT c.id, c.content FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE c.draft_id = ?1 ORDER BY v.sort IS NULL, v.sort, v.id, c.sort, c.id",
      [&](const db::Statement& row) -> db::Result<void> {
        ids.push_back(row.int64(0));
        // Blank chapters between written ones keep their place and only the blank tail is cut:
        // text, blank, text, blank leaves written at 3, so three ids are returned.
        if (!text::is_blank(row.text_view(1))) written = ids.size();
        return {};
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  ids.resize(written);
  return ids;
}

void write_actor_pair(json::TextWriter& w, const relations::RelationPersonRef& first,
                      const relations::RelationPersonRef& second) {
  w.begin_array();
  relations::write_person_ref(w, first);
  relations::write_person_ref(w, second);
  w.end_array();
}

std::expected<void, AppError> update_relation_link(
    db::Connection& conn, const relations::RelationPair& pair, std::optional<std::int64_t> chapter,
    const std::vector<relations::LinkRow>& links, std::optional<std::string_view> label,
    std::optional<relations::Affinity> affinity, const LinkUpdateOptions& options) {
  // A new link needs a card on both sides, so a person without an entity id is refused before
  // anything is written.
  if (links.empty()) {
    if (!pair.a.entity_id || !pair.b.entity_id)
      return std::unexpected(AppError::entity_not_found());
    auto owner = relations::choose_link_owner(conn, *pair.a.entity_id, *pair.b.entity_id,
                                              options.owner_hint.has_value(),
                                              options.owner_hint.value_or(0));
    if (!owner) return std::unexpected(std::move(owner.error()));
    auto word = check_relation_label(label.value_or(""));
    if (!word) return std::unexpected(std::move(word.error()));
    return relations::insert_relation_link(conn, owner->first, owner->second, chapter, *word,
                                           affinity, options.replaces_chapter, std::nullopt);
  }

  // Every id is checked before the first UPDATE, so one unknown id refuses the call with no row
  // changed.
  for (const auto& [word, id] : options.labels) {
    bool known = false;
    for (const auto& l : links) known = known || l.id == id;
    if (!known) return std::unexpected(AppError::lore(std::string(kLinkChangedOnCard)));
  }
  for (std::size_t i = 0; i < links.size(); ++i) {
    const auto& link = links[i];
    std::optional<std::string_view> taken;
    for (const auto& [word, id] : options.labels)
      if (!taken && id == link.id) taken = word;
    // The single word goes to the first link alone, and only when no words per link are given; the
    // other links keep theirs.
    if (!taken && i == 0 && options.labels.empty() && label) taken = *label;
    std::string new_label = link.label;
    if (taken) {
      new_label = std::string(text::trim_white(*taken));
      // Only a changed word is measured, so a stored label above the limit does not block a change
      // of chapter or affinity.
      if (new_label != link.label && text::char_count(new_label) > kMaxLabel)
        return std::unexpected(AppError::lore(std::string(kLabelTooLong)));
    }
    if (chapter != link.from_chapter)
      if (auto span = chapters::check_chapter_span(conn, chapter, link.until_chapter); !span)
        return span;
    // The right-hand sides see the row as it was, so the CASE compares the stored label with the
    // new one and yields NULL when they differ. Affinity has no such fallback: none clears the
    // stored value.
    auto run =
        db::execute(conn,
                    "UPDATE entity_links SET relation_basis=CASE WHEN label=?1 THEN "
                    "relation_basis END,\nlabel=?1,from_chapter=?2,affinity=?3,\n"
                    "replaces_chapter=COALESCE(?4,replaces_chapter) WHERE id=?5",
                    new_label, chapter, affinity_text(affinity), options.replaces_chapter, link.id);
    if (!run) return std::unexpected(std::move(run.error()));
  }
  return {};
}

}  // namespace quillstead::commands::continuity
