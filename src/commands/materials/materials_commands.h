// The commands of the materials library: `materials_links`, which lists the
// saved materials linked to the open book's work, and the gated rest.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lib/dispatch.h"
#include "llm/metered_client.h"

namespace quillstead::commands {

void register_materials_commands(lib::CommandTable& table);

lib::CommandResult materials_links(lib::CommandContext& ctx);

// The store of the slot, opened on the folder "现实素材" of the configuration
// folder when the slot is still empty (a failed open leaves it empty). The
// caller holds slot.mutex. A damaged file set aside on the way is told to
// the page once.
std::expected<materials::MaterialsDb*, AppError> materials_store(platform::Shell& shell,
                                                                 ai::llm::MaterialsSlot& slot);

// The links of a work, newest saved material first, as the page receives
// them; only materials still saved are listed. Any column of the wrong type
// or a stored citation that does not read fails the whole list (a Database
// error; the command tells it as a failure of the materials file).
std::expected<json::OrderedJson, AppError> list_material_links(
    db::Connection& conn, std::string_view work_id, std::optional<std::string_view> target);

}  // namespace quillstead::commands
