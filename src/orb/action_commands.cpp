/*
 * Answers the two commands that start an orb action and fetch the request left for the main
 * window. orb_action checks all of its arguments before acting, then takes one of three paths:
 * hide and show change the stored settings directly, three settings shortcuts open the main window
 * directly, and everything else goes to run_orb_action. The direct paths report a failure as the
 * command's error, while run_orb_action returns nothing, so its failures do not show in the
 * answer.
 */
#include "orb/action_commands.h"

#include "json/args.h"
#include "orb/actions.h"

namespace quillstead::orb {

namespace {

using json::optional_arg;
using lib::CommandContext;
using lib::CommandResult;

std::string unknown_action_text(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  // Walks the codes from 0 to Quit, so Quit has to stay the last enumerator and the codes must
  // have no gaps; code 0 alone gets no comma before it.
  for (int code = 0; code <= static_cast<int>(OrbAction::Quit); ++code)
    text += (code ? ", `" : "`") + std::string(orb_action_name(static_cast<OrbAction>(code))) + "`";
  return text;
}

// A name, or an object whose one key is the name with null as its value.
std::expected<OrbAction, std::string> read_action(const CommandContext& ctx) {
  const json::Json* given = nullptr;
  if (ctx.args.is_object()) {
    auto it = ctx.args.find("action");
    if (it != ctx.args.end()) given = &*it;
  }
  if (!given) return std::unexpected(json::missing_key_text(ctx.name, "action"));
  std::string name;
  if (given->is_string()) {
    name = given->get<std::string>();
  } else if (given->is_object() && given->size() == 1 && given->begin()->is_null()) {
    // For example {"note": null} reads as "note", while {"note": 1} or an object with two keys
    // ends in the error below.
    name = given->begin().key();
  } else {
    return std::unexpected(json::invalid_args_text(
        ctx.name, "action", json::unexpected_value_text(*given, "enum OrbAction", false)));
  }
  auto action = orb_action_named(name);
  if (!action)
    return std::unexpected(json::invalid_args_text(ctx.name, "action", unknown_action_text(name)));
  return *action;
}

bool settings_shortcut(const std::string& name) {
  return name == "inspirationNote" || name == "inspirationScreen" || name == "inspirationClipboard";
}

json::OrderedJson request_json(const MainRequest& request) {
  json::OrderedJson out = json::OrderedJson::object();
  out["route"] = main_route_name(request.route);
  out["shortcut"] =
      request.shortcut ? json::OrderedJson(*request.shortcut) : json::OrderedJson(nullptr);
  out["id"] = request.id ? json::OrderedJson(*request.id) : json::OrderedJson(nullptr);
  out["sequence"] = request.sequence;
  return out;
}

}  // namespace

void register_action_commands(lib::CommandTable& table) {
  table.add("orb_action", &orb_action);
  table.add("orb_main_request", &orb_main_request);
}

CommandResult orb_action(CommandContext& ctx) {
  auto action = read_action(ctx);
  if (!action) return lib::fail_text(action.error());
  auto id = optional_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto shortcut = optional_arg<std::string>(ctx.args, ctx.name, "shortcut");
  if (!shortcut) return lib::fail_text(shortcut.error());

  if (*action == OrbAction::Hide || *action == OrbAction::Show) {
    auto done = emit_inspiration_prefs(ctx.shell, *action == OrbAction::Show);
    if (!done) return lib::fail(std::move(done.error()));
    return nullptr;
  }
  // Any other shortcut is dropped: the call falls through to run_orb_action, which opens the
  // settings without it and only while the module is on. This branch has no such check.
  if (*action == OrbAction::Settings && *shortcut && settings_shortcut(**shortcut)) {
    auto opened = open_main_at(ctx.shell, MainRoute::Settings, std::nullopt, std::move(*shortcut));
    if (!opened) return lib::fail_text(opened.error());
    return nullptr;
  }
  run_orb_action(ctx.shell, *action, *id);
  return nullptr;
}

CommandResult orb_main_request(CommandContext& ctx) {
  auto acknowledged = optional_arg<std::uint64_t>(ctx.args, ctx.name, "acknowledged");
  if (!acknowledged) return lib::fail_text(acknowledged.error());
  auto& rt = ctx.shell.state<Runtime>();
  // Without a number this only reads. With one, the matching request is cleared first, and a
  // request that remains, say 6 after 5 was acknowledged, comes back in the same answer.
  auto request =
      *acknowledged ? acknowledge_main_request(rt, **acknowledged) : pending_main_request(rt);
  if (!request) return nullptr;
  return request_json(*request);
}

}  // namespace quillstead::orb
