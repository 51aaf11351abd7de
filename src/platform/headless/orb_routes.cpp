/*
 * Lets tests set the monitors and cursor of the shell's fake orb window and read back where the
 * orb is. serve_orb_route() leaves other paths to the caller and answers its own through `done`,
 * once per request.
 */
#include "platform/headless/orb_routes.h"

#include "platform/bridge_json.h"
#include "platform/headless/route_values.h"

namespace quillstead::platform::headless {

namespace {

constexpr std::string_view kMonitorsPath = "/ipc/test/monitors";
constexpr std::string_view kOrbPath = "/ipc/test/orb";

// Bounds are required; a missing key becomes "", a missing scale 1.0, and a missing work area the
// full bounds.
std::optional<Monitor> read_monitor(const Json& v, bool first) {
  if (!v.is_object()) return std::nullopt;
  Monitor m;
  auto key = v.value("key", Json(""));
  auto bounds = read_screen_rect(v.value("bounds", Json()));
  if (!key.is_string() || !bounds) return std::nullopt;
  m.name = key.get<std::string>();
  m.bounds = *bounds;
  auto work = v.contains("work") ? read_screen_rect(v["work"]) : bounds;
  if (!work) return std::nullopt;
  m.work = *work;
  auto scale = v.value("scale", Json(1.0));
  // Written as a negation so that NaN is refused along with zero and negative scales.
  if (!scale.is_number() || !(scale.get<double>() > 0)) return std::nullopt;
  m.scale = scale.get<double>();
  // The first monitor in the list is the primary one, whatever its position.
  m.primary = first;
  return m;
}

}  // namespace

bool is_orb_route(std::string_view path) { return path == kMonitorsPath || path == kOrbPath; }

bool serve_orb_route(HeadlessShell& shell, bool post, const std::string& path,
                     const std::string& body, RouteDone done) {
  if (!is_orb_route(path)) return false;
  auto& fake = shell.fake_orb_window();
  if (path == kOrbPath) {
    auto g = fake.geometry("orb");
    OrderedJson out = OrderedJson::object();
    out["visible"] = shell.has_window("orb") && fake.shown("orb");
    if (g) {
      const auto& w = g->window;
      // Sent as edges, not sizes: x 100 and width 56 give a right edge of 156. Widening to 64 bits
      // keeps the sum from overflowing.
      out["bounds"] =
          OrderedJson::array({w.x, w.y, std::int64_t{w.x} + w.width, std::int64_t{w.y} + w.height});
    } else {
      out["bounds"] = nullptr;
    }
    done(200, bridge_json(out));
    return true;
  }
  Json v = parse_bridge_json(body);
  if (!post) {
    done(405, route_failure("expected POST"));
    return true;
  }
  if (v.is_object() && v.contains("cursor")) {
    const Json& c = v["cursor"];
    if (!c.is_array() || c.size() != 2 || !c[0].is_number() || !c[1].is_number()) {
      done(400, route_failure("cursor: expected [x, y]"));
      return true;
    }
    fake.set_cursor(c[0].get<double>(), c[1].get<double>());
  } else if (v.is_array()) {
    // Collected in full before set_monitors(), so one bad entry leaves the earlier monitors
    // unchanged. An empty list is accepted.
    std::vector<Monitor> monitors;
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto m = read_monitor(v[i], i == 0);
      if (!m) {
        done(400,
             route_failure("expected {\"key\", \"bounds\": [l, t, r, b], \"work\", \"scale\"}"));
        return true;
      }
      monitors.push_back(std::move(*m));
    }
    fake.set_monitors(std::move(monitors));
  } else {
    done(400, route_failure("expected a list of monitors or {\"cursor\": [x, y]}"));
    return true;
  }
  done(200, R"({"ok":true})");
  return true;
}

}  // namespace quillstead::platform::headless
