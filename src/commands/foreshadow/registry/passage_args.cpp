#include "commands/foreshadow/registry/passage_args.h"

#include "json/args.h"

namespace quillstead::commands {

std::expected<foreshadow::SourceInput, std::string> read_passage_arg(
    const lib::CommandContext& ctx) {
  auto raw = json::required_arg<json::Json>(ctx.args, ctx.name, "passage");
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto passage = foreshadow::read_source_input(*raw);
  if (!passage)
    return std::unexpected(json::invalid_args_text(ctx.name, "passage", passage.error()));
  return std::move(*passage);
}

}  // namespace quillstead::commands
