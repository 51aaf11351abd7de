/*
 * Reads the `passage` argument by handing foreshadow::read_source_input to lib::read_record_arg as
 * the record's reader.
 */
#include "commands/foreshadow/registry/passage_args.h"

#include "commands/foreshadow/registry/frame.h"

namespace quillstead::commands {

std::expected<foreshadow::SourceInput, std::string> read_passage_arg(
    const lib::CommandContext& ctx) {
  return lib::read_record_arg(ctx, "passage", foreshadow::read_source_input);
}

}  // namespace quillstead::commands
