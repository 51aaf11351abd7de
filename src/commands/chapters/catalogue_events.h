// The event every window hears after a commit that changed the catalogue
// ("catalogue-changed": a chapter or volume made, renamed, moved, deleted or
// restored), so that another page showing the book's chapters reads them
// again instead of keeping the old titles and order.
#pragma once

#include <string_view>

#include "commands/events/book_events.h"

namespace quillstead::commands {

inline constexpr std::string_view kCatalogueChanged = "catalogue-changed";

template <lib::CommandFn F>
lib::CommandResult announcing_catalogue(lib::CommandContext& ctx) {
  return announcing<F, kCatalogueChanged>(ctx);
}

}  // namespace quillstead::commands
