/*
 * Checks a command's arguments against its table, then refuses the command with the gate text.
 * read_arguments yields the first problem or nothing, and gated_command turns a problem into a
 * failure before it reaches the preferences.
 */
#include "commands/materials/materials_gate.h"

#include "prefs/prefs.h"

namespace quillstead::commands {

static_assert(!kMaterialsAvailable,
              "the materials commands have no bodies behind the gate yet; give them theirs "
              "before switching the library on");

std::optional<std::string> read_arguments(const json::Json& args, std::string_view command,
                                          std::span<const ArgSpec> specs) {
  for (const auto& spec : specs) {
    const json::Json* v = nullptr;
    // Arguments that are not an object leave `v` null, so a required key is then told as missing.
    if (args.is_object())
      if (auto it = args.find(spec.key); it != args.end()) v = &*it;
    // A null for a required argument is not skipped; it goes on to the check.
    if (!v || (!spec.required && v->is_null())) {
      if (spec.required) return json::missing_key_text(command, spec.key);
      continue;
    }
    // The pointer is called untested, so a spec must set `check` although its default is nullptr.
    if (auto problem = spec.check(*v)) return json::invalid_args_text(command, spec.key, *problem);
  }
  return std::nullopt;
}

lib::CommandResult gated_command(lib::CommandContext& ctx, std::span<const ArgSpec> specs) {
  if (auto bad = read_arguments(ctx.args, ctx.name, specs)) return lib::fail_text(std::move(*bad));
  // Read as the library would read them; a broken file is still set aside.
  (void)prefs::load_prefs(ctx.shell.folders().config);
  return lib::fail(AppError::materials(std::string(kMaterialsGateText)));
}

}  // namespace quillstead::commands
