/*
 * Helpers that turn raw command arguments into checked values for relation commands. Parsing
 * helpers report a bad affinity or an unfit text length, and the lookups resolve tokens and ids
 * against registries held by the open book. An entry missing there is answered as a changed book.
 */
#include "commands/relations/relation_args.h"

#include "json/args.h"
#include "relations/registries.h"
#include "text/utf8.h"

namespace quillstead::commands::relations_page {

// Keeps an absent key apart from one that was sent: absent leaves given false, while a key that is
// present sets it whatever its value parses to.
std::expected<AffinityArg, std::string> read_affinity_arg(const lib::CommandContext& ctx,
                                                          std::string_view key) {
  AffinityArg arg;
  if (!ctx.args.is_object()) return arg;
  auto it = ctx.args.find(key);
  if (it == ctx.args.end()) return arg;
  arg.given = true;
  auto read = relations::deserialize_optional_affinity(*it);
  if (!read) return std::unexpected(json::invalid_args_text(ctx.name, key, read.error()));
  arg.value = *read;
  return arg;
}

std::optional<std::string_view> affinity_text(std::optional<relations::Affinity> affinity) {
  if (!affinity) return std::nullopt;
  return relations::word_of(*affinity);
}

// Both bounds are inclusive and count characters after trimming, not bytes: "  ab " with bounds 1
// and 2 gives "ab".
std::optional<std::string> trimmed_within(std::string_view text, std::size_t min, std::size_t max) {
  const auto trimmed = text::trim_white(text);
  const auto n = text::char_count(trimmed);
  if (n < min || n > max) return std::nullopt;
  return std::string(trimmed);
}

std::expected<relations::RelationActors, AppError> registered_pair(const work::OpenBook& book,
                                                                   std::string_view token) {
  auto actors = relations::lookup_registered_pair(book.relation_registries, token);
  if (!actors) return std::unexpected(AppError::book_changed());
  return *actors;
}

std::expected<std::int64_t, AppError> registered_evidence(const work::OpenBook& book,
                                                          std::int64_t evidence_id) {
  const auto& rows = book.relation_registries.row_of;
  auto it = rows.find(evidence_id);
  if (it == rows.end()) return std::unexpected(AppError::book_changed());
  return it->second;
}

}  // namespace quillstead::commands::relations_page
