#include "platform/builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "json/args.h"

namespace quillstead::platform {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void Shell::missing_state(const char* type) {
  std::fprintf(stderr, "state not managed: %s\n", type);
  std::abort();
}

std::uint64_t EventHub::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  map_[std::string(label)][std::string(event)].push_back(id);
  return id;
}

void EventHub::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto w = map_.find(std::string(label));
  if (w == map_.end()) return;
  auto e = w->second.find(std::string(event));
  if (e == w->second.end()) return;
  std::erase(e->second, id);
  if (e->second.empty()) w->second.erase(e);
}

void EventHub::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  map_.erase(std::string(label));
}

std::vector<std::string> EventHub::listeners_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [label, events] : map_) {
    auto it = events.find(std::string(event));
    if (it != events.end() && !it->second.empty()) out.push_back(label);
  }
  return out;
}

bool is_builtin_command(std::string_view name) { return name.starts_with("plugin:"); }

namespace {

std::optional<std::string> string_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool bool_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::vector<FileFilter> filters_from(const Json& options) {
  std::vector<FileFilter> out;
  if (!options.is_object()) return out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (auto& f : *it) {
    FileFilter filter;
    filter.name = string_member(f, "name").value_or("");
    if (f.is_object() && f.contains("extensions") && f["extensions"].is_array()) {
      for (auto& e : f["extensions"])
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

const Json& options_of(const Json& args) {
  static const Json empty = Json::object();
  if (args.is_object() && args.contains("options") && args["options"].is_object())
    return args["options"];
  return empty;
}

}  // namespace

OpenDialogOptions open_options_from(const Json& args) {
  const Json& o = options_of(args);
  OpenDialogOptions out;
  out.multiple = bool_member(o, "multiple");
  out.directory = bool_member(o, "directory");
  out.filters = filters_from(o);
  out.default_path = string_member(o, "defaultPath");
  out.title = string_member(o, "title");
  return out;
}

SaveDialogOptions save_options_from(const Json& args) {
  const Json& o = options_of(args);
  SaveDialogOptions out;
  out.filters = filters_from(o);
  out.default_path = string_member(o, "defaultPath");
  out.title = string_member(o, "title");
  return out;
}

MessageDialogOptions message_options_from(const Json& args) {
  MessageDialogOptions out;
  out.message = string_member(args, "message").value_or("");
  out.title = string_member(args, "title");
  out.kind = string_member(args, "kind").value_or("info");
  if (args.is_object() && args.contains("buttons") && args["buttons"].is_array()) {
    for (auto& b : args["buttons"])
      if (b.is_string()) out.buttons.push_back(b.get<std::string>());
  }
  return out;
}

void handle_builtin(Shell& shell, EventHub& hub, InvokeCall call) {
  const std::string& name = call.command;
  if (!shell.context().granted(name, call.window)) {
    call.reply->reject(name + " not allowed on window " + call.window);
    return;
  }
  const Json& args = call.args;
  auto event_name = [&]() -> std::optional<std::string> {
    auto e = string_member(args, "event");
    if (!e || e->empty()) return std::nullopt;
    return e;
  };

  if (name == "plugin:event|listen" && args.is_object() && args.contains("events")) {
    // Several names in one call (the page's start listens to a handful): all
    // checked before any is listened, one id each, in their order.
    constexpr std::size_t kMaxEvents = 64;
    const Json& events = args["events"];
    bool valid = events.is_array() && !events.empty() && events.size() <= kMaxEvents;
    for (std::size_t i = 0; valid && i < events.size(); ++i)
      valid = events[i].is_string() && !events[i].get<std::string>().empty();
    if (!valid)
      return call.reply->reject(name + ": \"events\" must list 1 to " + std::to_string(kMaxEvents) +
                                " event names");
    OrderedJson ids = OrderedJson::array();
    for (const auto& e : events) ids.push_back(hub.listen(call.window, e.get<std::string>()));
    call.reply->resolve(std::move(ids));
  } else if (name == "plugin:event|listen") {
    auto event = event_name();
    if (!event) return call.reply->reject(json::missing_key_text(name, "event"));
    call.reply->resolve(hub.listen(call.window, *event));
  } else if (name == "plugin:event|unlisten") {
    auto event = event_name();
    if (!event) return call.reply->reject(json::missing_key_text(name, "event"));
    if (!args.contains("eventId") || !args["eventId"].is_number_unsigned())
      return call.reply->reject(json::missing_key_text(name, "eventId"));
    hub.unlisten(call.window, *event, args["eventId"].get<std::uint64_t>());
    call.reply->resolve(nullptr);
  } else if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = event_name();
    if (!event) return call.reply->reject(json::missing_key_text(name, "event"));
    Json payload = args.value("payload", Json());
    std::expected<void, std::string> sent;
    if (name == "plugin:event|emit") {
      sent = shell.emit(*event, payload);
    } else {
      auto target = string_member(args, "target");
      if (!target) return call.reply->reject(json::missing_key_text(name, "target"));
      sent = shell.emit_to(*target, *event, payload);
    }
    if (!sent) return call.reply->reject(sent.error());
    call.reply->resolve(nullptr);
  } else if (name == "plugin:dialog|open" || name == "plugin:dialog|save" ||
             name == "plugin:dialog|message") {
    // The reply is shared with the dialog's callback, which may outlive this frame.
    auto reply = std::shared_ptr<Reply>(std::move(call.reply));
    DialogDone done = [reply](Json answer) { reply->resolve(std::move(answer)); };
    if (name == "plugin:dialog|open") {
      shell.open_dialog(call.window, open_options_from(args), std::move(done));
    } else if (name == "plugin:dialog|save") {
      shell.save_dialog(call.window, save_options_from(args), std::move(done));
    } else {
      shell.message_dialog(call.window, message_options_from(args), std::move(done));
    }
  } else if (name == "plugin:window|destroy") {
    auto label = string_member(args, "label").value_or(call.window);
    shell.destroy_window(label);
    call.reply->resolve(nullptr);
  } else if (name == "plugin:app|name") {
    call.reply->resolve(shell.context().identity.product_name);
  } else if (name == "plugin:app|version") {
    call.reply->resolve(shell.context().identity.version);
  } else if (name == "plugin:app|identifier") {
    call.reply->resolve(shell.context().identity.identifier);
  } else {
    call.reply->reject(name + " is not available in this build");
  }
}

}  // namespace quillstead::platform
