#include "platform/headless/resident_routes.h"

#include "platform/bridge_json.h"
#include "platform/headless/route_values.h"

namespace quillstead::platform::headless {

namespace {

constexpr std::string_view kTrayPath = "/ipc/test/tray";
constexpr std::string_view kHotkeysPath = "/ipc/test/hotkeys";

std::string ok(bool done) { return bridge_json(OrderedJson{{"ok", done}}); }

void serve_tray(FakeResident& fake, bool post, const Json& v, RouteDone& done) {
  if (!post) {
    auto tray = fake.tray();
    OrderedJson menu = OrderedJson::array();
    for (auto& item : tray.menu) menu.push_back(item.id.empty() ? std::string("-") : item.text);
    done(200, bridge_json(OrderedJson{{"visible", tray.visible}, {"menu", std::move(menu)}}));
    return;
  }
  if (!v.is_object() || !v.contains("click") || !(v["click"].is_string() || v["click"].is_null())) {
    done(400, route_failure("expected {\"click\": item text or null}"));
    return;
  }
  if (v["click"].is_null()) {
    fake.click_tray_icon();
    done(200, ok(true));
    return;
  }
  bool clicked = fake.click_tray_item(v["click"].get<std::string>());
  done(clicked ? 200 : 404, clicked ? ok(true) : route_failure("the tray menu has no such item"));
}

void serve_hotkeys(FakeResident& fake, const Json& v, RouteDone& done) {
  auto parse = [&](const Json& text) -> std::optional<HotKey> {
    if (!text.is_string()) return std::nullopt;
    return parse_hotkey(text.get<std::string>());
  };
  if (v.is_object() && v.contains("taken") && v["taken"].is_array()) {
    std::vector<HotKey> keys;
    for (auto& text : v["taken"]) {
      auto key = parse(text);
      if (!key) {
        done(400, route_failure("taken: expected shortcut texts"));
        return;
      }
      keys.push_back(*key);
    }
    fake.set_taken(std::move(keys));
    done(200, ok(true));
    return;
  }
  if (v.is_object() && v.contains("press")) {
    auto key = parse(v["press"]);
    if (!key) {
      done(400, route_failure("press: expected a shortcut text"));
      return;
    }
    // {"ok": false}: nothing holds that combination, as a press then does nothing.
    done(200, ok(fake.press(*key)));
    return;
  }
  done(400, route_failure("expected {\"taken\": [texts]} or {\"press\": text}"));
}

}  // namespace

bool is_resident_route(std::string_view path) { return path == kTrayPath || path == kHotkeysPath; }

bool serve_resident_route(HeadlessShell& shell, bool post, const std::string& path,
                          const std::string& body, RouteDone done) {
  if (!is_resident_route(path)) return false;
  Json v = post ? parse_bridge_json(body) : Json();
  if (path == kTrayPath) {
    serve_tray(shell.fake_resident(), post, v, done);
  } else if (post) {
    serve_hotkeys(shell.fake_resident(), v, done);
  } else {
    done(405, route_failure("method not allowed"));
  }
  return true;
}

}  // namespace quillstead::platform::headless
