/*
 * Adds eight `materials_framework_*` entries to the command table and states, as constant tables,
 * which arguments they take. A handler passes its table to gated_command, which checks the
 * arguments in table order and then answers with the gate text, so no framework is read or changed
 * here. The records that the checks build along the way are dropped; what comes back from a check
 * is a problem text or nothing.
 */
#include "commands/materials/materials_framework_commands.h"

#include "commands/materials/materials_gate.h"
#include "commands/materials/materials_records.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;

constexpr ArgSpec kBookPath{"bookPath", true, &check_kind<std::string>};
constexpr ArgSpec kDraftId{"activeDraftId", true, &check_kind<std::int64_t>};
// The spec holds a view of the key and not a copy, so the key needs static storage, as the
// literals below have.
constexpr ArgSpec signed_id(std::string_view key) { return {key, true, &check_kind<std::int64_t>}; }
constexpr ArgSpec unsigned_id(std::string_view key) {
  return {key, true, &check_kind<std::uint64_t>};
}

constexpr ArgSpec kRead[] = {signed_id("id")};
// The order decides which problem is told: with `id` missing and `edit` malformed, the answer
// names `id`.
constexpr ArgSpec kEdit[] = {
    signed_id("id"),
    signed_id("revision"),
    {"edit", true, &check_record<read_framework_edit>},
};
constexpr ArgSpec kEstimate[] = {
    kBookPath,
    {"request", true, &check_record<read_framework_ai_request>},
};
constexpr ArgSpec kFind[] = {{"input", true, &check_record<read_direction>}};
constexpr ArgSpec kRun[] = {kBookPath, unsigned_id("id"), unsigned_id("permit")};
constexpr ArgSpec kImport[] = {
    kBookPath,
    kDraftId,
    {"selection", true, &check_record<read_node_selection>},
    {"destination", true, &check_record<read_import_destination>},
};
constexpr ArgSpec kUndoImport[] = {kBookPath, kDraftId, unsigned_id("token")};

}  // namespace

void register_materials_framework_commands(lib::CommandTable& t) {
  // With an empty table there is nothing to check, so the arguments are accepted whatever their
  // shape.
  t.add("materials_framework_list", [](CommandContext& c) { return gated_command(c, {}); });
  t.add("materials_framework_read", [](CommandContext& c) { return gated_command(c, kRead); });
  t.add("materials_framework_edit", [](CommandContext& c) { return gated_command(c, kEdit); });
  t.add("materials_framework_estimate",
        [](CommandContext& c) { return gated_command(c, kEstimate); });
  t.add("materials_framework_find", [](CommandContext& c) { return gated_command(c, kFind); });
  t.add("materials_framework_run", [](CommandContext& c) { return gated_command(c, kRun); });
  t.add("materials_framework_import", [](CommandContext& c) { return gated_command(c, kImport); });
  t.add("materials_framework_undo_import",
        [](CommandContext& c) { return gated_command(c, kUndoImport); });
}

}  // namespace quillstead::commands
