// world_patch: a save of what one step changed. The page sends the shapes
// and ties it put (replaced in place by id, or added at the end), the ids it
// removed and, when it changed, the whole map record, with the same stamps
// as world_save and the cards the step makes or takes back; the host applies them to the stored
// document, then checks, bounds and writes the result exactly as a whole save of it would.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/world/world_edit.h"
#include "error/app_error.h"
#include "json/args.h"
#include "json/value.h"

namespace quillstead::world {

// At most this many records put or removed per list: a step moves a few.
inline constexpr std::size_t kMaxPatchRecords = 600;

struct PatchEdit {
  std::uint64_t revision = 0;
  std::string stamp;
  std::string draft_stamp;
  // {"features": {"put": [...], "remove": [ids]}, "ties": {...}, "map": {...}}
  json::Json patch;
  json::Json sim;  // the whole draft, as world_save takes it
  // Cards the step creates (a new place) or an undo or redo of such a step
  // takes back or brings back, checked as world_save checks them.
  std::vector<NewCard> create;
  std::vector<NewCard> remove;
  std::vector<NewCard> restore;
};

std::expected<PatchEdit, std::string> read_patch_edit(const json::Json& value);

// `document` with the patch applied, answering whether anything changed, or
// kWorldFormatText for a patch that is not of that form or names a record the
// document lacks (or one twice); then `document` may be half patched.
std::expected<bool, AppError> apply_world_patch(json::Json& document, const json::Json& patch);

}  // namespace quillstead::world

namespace quillstead::json {

template <>
struct Kind<world::PatchEdit> {
  static constexpr std::string_view expected = "struct PatchEdit";
  static std::optional<std::string> read(const Json& v, world::PatchEdit& out) {
    auto edit = world::read_patch_edit(v);
    if (!edit) return std::move(edit.error());
    out = std::move(*edit);
    return std::nullopt;
  }
};

}  // namespace quillstead::json
