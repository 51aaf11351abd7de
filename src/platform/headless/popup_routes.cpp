#include "platform/headless/popup_routes.h"

#include "platform/bridge_json.h"
#include "platform/headless/route_values.h"

namespace quillstead::platform::headless {

namespace {

constexpr std::string_view kPopupsPath = "/ipc/test/popups";

// What the body asks for, or the reason it cannot be done; changes nothing
// until all of it reads.
std::optional<std::string> apply_setup(FakePopups& popups, const Json& v) {
  if (!v.is_object()) return "expected a JSON object";
  Json bounds = v.value("bounds", Json::object());
  Json hidden = v.value("hidden", Json::object());
  Json faults = v.value("faults", Json::object());
  if (!bounds.is_object() || !hidden.is_object() || !faults.is_object())
    return "bounds, hidden and faults: expected objects";
  for (auto& [label, rect] : bounds.items())
    if (!rect.is_null() && !read_screen_rect(rect))
      return "bounds." + label + ": expected [l, t, r, b]";
  for (auto& [label, flag] : hidden.items())
    if (!flag.is_boolean()) return "hidden." + label + ": expected a boolean";
  for (const char* key : {"make", "present"})
    if (faults.contains(key) && !faults[key].is_boolean())
      return std::string("faults.") + key + ": expected a boolean";
  for (auto& [label, rect] : bounds.items()) popups.set_bounds(label, read_screen_rect(rect));
  for (auto& [label, flag] : hidden.items()) popups.set_hidden(label, flag.get<bool>());
  if (!faults.empty())
    popups.set_spark_faults(faults.value("make", false), faults.value("present", false));
  return std::nullopt;
}

}  // namespace

bool is_popup_route(std::string_view path) { return path == kPopupsPath; }

bool serve_popup_route(HeadlessShell& shell, bool post, const std::string& path,
                       const std::string& body, RouteDone done) {
  if (!is_popup_route(path)) return false;
  FakePopups& popups = shell.fake_popups();
  if (!post) {
    done(200, bridge_json(popups.snapshot()));
    return true;
  }
  if (auto problem = apply_setup(popups, parse_bridge_json(body))) {
    done(400, route_failure(*problem));
    return true;
  }
  done(200, R"({"ok":true})");
  return true;
}

}  // namespace quillstead::platform::headless
