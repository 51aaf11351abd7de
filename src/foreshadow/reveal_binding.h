// A reveal's passage: binding it to a selected passage or to an anchor the
// registry holds, clearing it, and deleting the reveal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"
#include "json/value.h"

namespace quillstead::foreshadow {

struct RevealRow {
  std::int64_t id = 0;
  std::string title;
  std::string kind;
  std::optional<std::int64_t> anchor_id;  // none while the reveal waits for its passage
};

// The reveal, or the stale-view refusal when it is gone.
std::expected<RevealRow, AppError> load_registry_reveal(db::Connection& conn,
                                                        std::int64_t reveal_id);

// Where a reveal's passage comes from, decided by the one key of the object.
struct ExistingAnchor {
  std::int64_t anchor_id = 0;
};
struct UnboundSource {
  bool none = false;  // only true clears the passage
};
using RevealSource = std::variant<ExistingAnchor, SourceInput, UnboundSource>;

// An object with exactly one of `anchorId`, `passage` or `none`, of the right
// type; anything else is the reader's problem text.
std::expected<RevealSource, std::string> read_reveal_source(const json::Json& value);

// Binds, moves or clears the reveal's passage after checking it against the
// current text and the clues linked to the reveal; writes nothing when the
// reveal already rests where it would go.
std::expected<void, AppError> bind_reveal_source(db::Connection& conn, std::int64_t reveal_id,
                                                 const RevealSource& source);

// Deletes the reveal (its links go with it; a reveal already gone is no
// failure), then every anchor that nothing uses any more.
std::expected<void, AppError> remove_registry_reveal(db::Connection& conn, std::int64_t reveal_id);

}  // namespace quillstead::foreshadow
