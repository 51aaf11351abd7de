/*
 * Decides which anchor a reveal rests on and keeps its clue links and the anchor rows consistent
 * with that. A JSON source is first parsed into one of three variants without touching the
 * database; binding then resolves the variant to an anchor id and a text position, checks the
 * linked clues against that position, and only then moves the reveal. Both writing entry points
 * work inside run_in_transaction, and a change to the reveal is followed by a sweep of unused
 * anchors, which has to come after the reveal lets go of its old one.
 */
#include "foreshadow/reveal_binding.h"

#include <vector>

#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"
#include "json/parse.h"

namespace quillstead::foreshadow {

namespace {

constexpr std::string_view kRevealSourceMismatch =
    "data did not match any variant of untagged enum RevealSource";

// What a source resolves to. Both fields are empty for a cleared passage and both are set
// otherwise, so place doubles as the signal that the clue order needs checking.
struct NewAnchor {
  std::optional<std::int64_t> anchor_id;
  std::optional<RevealPosition> place;  // none when the passage is cleared
};

// An anchor the registry already holds, as long as it still stands in a
// live chapter's current text.
std::expected<NewAnchor, AppError> existing_anchor(db::Connection& conn, ChapterCache& cache,
                                                   std::int64_t anchor_id) {
  auto row = load_registry_anchor(conn, anchor_id);
  if (!row) return std::unexpected(std::move(row.error()));
  auto located = locate_registry_anchor(*row, cache);
  if (!located) return std::unexpected(std::move(located.error()));
  // Locating can succeed and still find nothing; that is a refusal of its own, since an anchor
  // without a current position cannot be compared with the clues.
  if (!*located) return std::unexpected(text_error(kPassageChanged));
  return NewAnchor{anchor_id, RevealPosition{(*located)->chapter_id, (*located)->start_offset}};
}

std::expected<NewAnchor, AppError> selected_anchor(db::Connection& conn, ChapterCache& cache,
                                                   const SourceInput& input) {
  auto checked = check_selected_passage(cache, input);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // The anchor row is written before the clue order is known to hold, so this must run inside the
  // caller's transaction.
  auto id = insert_registry_anchor(conn, *checked);
  if (!id) return std::unexpected(std::move(id.error()));
  return NewAnchor{*id, RevealPosition{checked->chapter_id, checked->start_offset}};
}

std::expected<std::vector<std::int64_t>, AppError> linked_clues(db::Connection& conn,
                                                                std::int64_t reveal_id) {
  return db::query_all(
      conn, "SELECT clue_id FROM foreshadow_registry_links WHERE reveal_id = ?1",
      [](const db::Statement& row) { return row.int64(0); }, reveal_id);
}

}  // namespace

std::expected<RevealRow, AppError> load_registry_reveal(db::Connection& conn,
                                                        std::int64_t reveal_id) {
  auto row = db::query_one(
      conn, "SELECT id, title, kind, anchor_id FROM foreshadow_registry_reveals WHERE id = ?1",
      [](const db::Statement& r) {
        return RevealRow{r.int64(0), r.text(1), r.text(2), r.optional_int64(3)};
      },
      reveal_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(text_error(kRegistryStale));
  return std::move(**row);
}

std::expected<RevealSource, std::string> read_reveal_source(const json::Json& value) {
  auto mismatch = [] { return std::unexpected(std::string(kRevealSourceMismatch)); };
  if (!value.is_object() || value.size() != 1) return mismatch();
  // With exactly one entry, begin() is that entry, and an object naming two sources at once, such
  // as anchorId and none, has already been turned away.
  const auto only = value.begin();
  const std::string& key = only.key();
  const json::Json& inner = only.value();
  if (key == "anchorId") {
    auto id = json::strict_integer<std::int64_t>(inner);
    if (!id) return mismatch();
    return ExistingAnchor{*id};
  }
  if (key == "passage") {
    auto input = read_source_input(inner);
    // The nested reader's problem text is dropped: a bad passage gets the same mismatch message as
    // any other bad shape.
    if (!input) return mismatch();
    return *std::move(input);
  }
  // {"none": false} parses here and is refused later by bind_reveal_source; {"none": 1} is a
  // mismatch at once.
  if (key == "none" && inner.is_boolean()) return UnboundSource{inner.get<bool>()};
  return mismatch();
}

std::expected<void, AppError> bind_reveal_source(db::Connection& conn, std::int64_t reveal_id,
                                                 const RevealSource& source) {
  return run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    auto reveal = load_registry_reveal(conn, reveal_id);
    if (!reveal) return std::unexpected(std::move(reveal.error()));
    auto positions = load_chapter_positions(conn, false);
    if (!positions) return std::unexpected(std::move(positions.error()));
    auto cache = new_chapter_cache(conn, std::move(*positions));

    // The default value, with neither id nor place, is the answer for clearing, so that case needs
    // no assignment below.
    std::expected<NewAnchor, AppError> next = NewAnchor{};
    if (const auto* existing = std::get_if<ExistingAnchor>(&source)) {
      next = existing_anchor(conn, cache, existing->anchor_id);
    } else if (const auto* input = std::get_if<SourceInput>(&source)) {
      next = selected_anchor(conn, cache, *input);
    } else if (!std::get<UnboundSource>(source).none) {
      return std::unexpected(text_error(kRegistryStale));
    }
    if (!next) return std::unexpected(std::move(next.error()));

    if (next->place) {
      // A linked clue must still lie before the passage, also when the
      // reveal is bound again to the passage it has.
      auto clues = linked_clues(conn, reveal_id);
      if (!clues) return std::unexpected(std::move(clues.error()));
      auto ordered = check_clues_before_reveal(conn, cache, *clues, *next->place, std::nullopt);
      if (!ordered) return ordered;
    }
    // Comparing optionals also covers clearing a reveal that has no passage: none equals none, and
    // neither update nor sweep runs.
    if (next->anchor_id == reveal->anchor_id) return {};
    if (auto r =
            db::execute(conn, "UPDATE foreshadow_registry_reveals SET anchor_id = ?1 WHERE id = ?2",
                        next->anchor_id, reveal_id);
        !r)
      return r;
    auto swept = delete_orphan_anchors(conn);
    if (!swept) return std::unexpected(std::move(swept.error()));
    return {};
  });
}

std::expected<void, AppError> remove_registry_reveal(db::Connection& conn, std::int64_t reveal_id) {
  return run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    if (auto r =
            db::execute(conn, "DELETE FROM foreshadow_registry_reveals WHERE id = ?1", reveal_id);
        !r)
      return r;
    auto swept = delete_orphan_anchors(conn);
    if (!swept) return std::unexpected(std::move(swept.error()));
    return {};
  });
}

}  // namespace quillstead::foreshadow
