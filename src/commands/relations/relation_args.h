// What the relation commands of the relations page share: reading an
// affinity that may be absent, null or a word; a trimmed text of bounded
// length; and the pair a token from the last relations read stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "lib/dispatch.h"
#include "relations/roster.h"
#include "relations/words.h"
#include "work/open_book.h"

namespace quillstead::commands::relations_page {

// An affinity argument: absent (not given), null (given as none) or a word.
struct AffinityArg {
  bool given = false;
  std::optional<relations::Affinity> value;
};

// An unknown word or another JSON type is the shell's argument text.
std::expected<AffinityArg, std::string> read_affinity_arg(const lib::CommandContext& ctx,
                                                          std::string_view key);

// The affinity's word, or none for SQL NULL.
std::optional<std::string_view> affinity_text(std::optional<relations::Affinity> affinity);

// The text trimmed of White_Space at both ends when it then holds `min` to
// `max` characters; none otherwise.
std::optional<std::string> trimmed_within(std::string_view text, std::size_t min, std::size_t max);

// The two people of a pair token of the last relations read; BookChanged for
// a token the open book did not hand out.
std::expected<relations::RelationActors, AppError> registered_pair(const work::OpenBook& book,
                                                                   std::string_view token);

// The row id behind a public evidence id of the last relations read;
// BookChanged for an id the open book did not hand out.
std::expected<std::int64_t, AppError> registered_evidence(const work::OpenBook& book,
                                                          std::int64_t evidence_id);

}  // namespace quillstead::commands::relations_page
