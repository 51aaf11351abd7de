/*
 * Sorts the scenes of each event by time, reports neighbours that collide, and re-times old
 * documents until they no longer do. Grouping yields positions into `facts`, and both the check
 * and the upgrade walk those groups pairwise, so they depend on the sorted order. The upgrade
 * first works backwards to find how late each scene may start, then forwards to place it as near
 * its old time as the limits allow. Scenes keep their order and length, and the list of facts
 * itself is never reordered.
 */
#include "weave/order.h"

#include <algorithm>

#include "weave/messages.h"

namespace quillstead::weave {

namespace {

// Rounds towards negative infinity, where C++ division rounds towards zero. Second -1 over 60
// gives minute -1, which leaves second 59 in retime; plain division would give minute 0 and second
// -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Span {
  std::int64_t start;
  std::int64_t end;
  bool point() const { return start == end; }
  auto operator<=>(const Span&) const = default;
};

// Comparing neighbours is enough only because the group is in scene order and as long as no scene
// ends before it starts: a scene that reaches a later one then also reaches the one in between.
bool group_collides(const Document& doc, const std::vector<std::size_t>& group) {
  for (std::size_t i = 1; i < group.size(); ++i) {
    const Fact& a = doc.facts[group[i - 1]];
    const Fact& b = doc.facts[group[i]];
    if (scenes_collide(a.start_seconds(), a.end_seconds(), b.start_seconds(), b.end_seconds()))
      return true;
  }
  return false;
}

// The spans the scene must stay clear of on its own story line: every other
// fact there outside its event, except those it already overlaps.
std::vector<Span> obstacles_of(const Document& doc, const Fact& scene) {
  std::vector<Span> out;
  const std::int64_t s = scene.start_seconds();
  const std::int64_t e = scene.end_seconds();
  for (const Fact& f : doc.facts) {
    if (f.track != scene.track) continue;
    // Skips the siblings, which the two passes of the upgrade keep apart themselves, and also the
    // scene itself.
    if (f.parent_id && f.parent_id == scene.parent_id) continue;
    Span span{f.start_seconds(), f.end_seconds()};
    // An overlap that is already there is left out, since counting it could make a document
    // impossible to tidy.
    if (scenes_collide(s, e, span.start, span.end)) continue;
    out.push_back(span);
  }
  // The upgrade reads this list from the back when it pushes a scene earlier and from the front
  // when it pushes one later, so it must be sorted.
  std::sort(out.begin(), out.end());
  return out;
}

void retime(Fact& f, std::int64_t start, std::int64_t end) {
  f.start = floor_div(start, 60);
  f.start_second = static_cast<std::uint8_t>(start - f.start * 60);
  f.end = floor_div(end, 60);
  f.end_second = static_cast<std::uint8_t>(end - f.end * 60);
  // A time off midnight needs its clock flag. At exact midnight the flag stays as it was: 90061 is
  // minute 1501, second 1 and sets it, 86400 does not touch it.
  if (start - floor_div(start, 86400) * 86400 != 0) f.start_clock = true;
  if (f.end == kAfterLastMinute) {
    f.end_clock = false;
  } else if (end - floor_div(end, 86400) * 86400 != 0) {
    f.end_clock = true;
  }
}

}  // namespace

bool scene_before(const Fact& a, const Fact& b) {
  const std::int64_t sa = a.start_seconds(), sb = b.start_seconds();
  if (sa != sb) return sa < sb;
  const std::int64_t ea = a.end_seconds(), eb = b.end_seconds();
  if (ea != eb) return ea < eb;
  // The id settles equal times, so the order does not depend on where the facts stand in the
  // document.
  return a.id < b.id;
}

bool scenes_collide(std::int64_t sa, std::int64_t ea, std::int64_t sb, std::int64_t eb) {
  if (sa == ea && sb == eb) return sa == sb;
  // A point on the edge of a span is allowed: against 100 to 200, a point at 100 or 200 is clear
  // and one at 150 collides.
  return sb < ea && sa < eb;
}

SceneGroups group_scenes_by_event(const Document& doc) {
  SceneGroups groups;
  for (std::size_t i = 0; i < doc.facts.size(); ++i) {
    const auto& parent = doc.facts[i].parent_id;
    if (!parent) continue;
    auto it = groups.find(*parent);
    if (it == groups.end()) it = groups.emplace(*parent, std::vector<std::size_t>{}).first;
    it->second.push_back(i);
  }
  for (auto& [parent, positions] : groups) {
    std::stable_sort(positions.begin(), positions.end(), [&doc](std::size_t a, std::size_t b) {
      return scene_before(doc.facts[a], doc.facts[b]);
    });
  }
  return groups;
}

std::expected<void, AppError> check_scene_overlaps(const Document& doc) {
  for (const auto& [parent, group] : group_scenes_by_event(doc)) {
    for (std::size_t i = 1; i < group.size(); ++i) {
      const Fact& a = doc.facts[group[i - 1]];
      const Fact& b = doc.facts[group[i]];
      if (scenes_collide(a.start_seconds(), a.end_seconds(), b.start_seconds(), b.end_seconds()))
        return std::unexpected(msg::error(msg::scene_collision(a.title, b.title)));
    }
  }
  return {};
}

// For an event from 0 to 100 with scenes 0–40 and 20–50, the backward pass gives latest starts 30
// and 70. The forward pass leaves the first at 0 and moves the second to 40–70, so one move is
// counted.
std::expected<std::uint64_t, AppError> upgrade_weave_layout(Document& doc) {
  std::uint64_t moved = 0;
  const SceneGroups groups = group_scenes_by_event(doc);
  for (const auto& [parent, group] : groups) {
    // An event whose scenes are already clear is left alone, even if its parent fact is missing;
    // kMissingEvent arises only for a group that must be moved.
    if (!group_collides(doc, group)) continue;
    auto event_it = std::find_if(doc.facts.begin(), doc.facts.end(),
                                 [&parent](const Fact& f) { return f.id == parent; });
    if (event_it == doc.facts.end()) return std::unexpected(msg::error(msg::kMissingEvent));
    const Fact& event = *event_it;
    const std::int64_t p0 = event.start_seconds();
    const std::int64_t p1 = event.end_seconds();
    auto no_room = [&event] { return std::unexpected(msg::error(msg::no_room(event.title))); };

    const std::size_t n = group.size();
    std::vector<std::int64_t> latest(n);
    std::vector<std::vector<Span>> obstacles(n);

    std::int64_t bound = p1;
    bool next_point = false;
    for (std::size_t k = n; k-- > 0;) {
      const Fact& scene = doc.facts[group[k]];
      const std::int64_t d = scene.end_seconds() - scene.start_seconds();
      const bool point = d == 0;
      // Spans may touch end to start, but two points in a row need a second between them, or they
      // would share one.
      std::int64_t at = bound - d - (point && next_point ? 1 : 0);
      at = std::min(at, kLatestSecond);
      // A scene on the event's own story line gets no obstacles and is held only by the event's
      // bounds and its siblings.
      if (scene.track != event.track) {
        obstacles[k] = obstacles_of(doc, scene);
        for (auto it = obstacles[k].rbegin(); it != obstacles[k].rend(); ++it) {
          if (scenes_collide(at, at + d, it->start, it->end))
            at = it->start - d - (point && it->point() ? 1 : 0);
        }
      }
      if (at < p0) return no_room();
      latest[k] = at;
      bound = at;
      next_point = point;
    }

    std::int64_t earliest = p0;
    bool prev_point = false;
    for (std::size_t k = 0; k < n; ++k) {
      Fact& scene = doc.facts[group[k]];
      const std::int64_t start = scene.start_seconds();
      const std::int64_t d = scene.end_seconds() - start;
      const bool point = d == 0;
      const std::int64_t lower = earliest + (point && prev_point ? 1 : 0);
      if (lower > latest[k]) return no_room();
      // The latest start can also pull a scene earlier: with 60–100 and 80–100 in an event ending
      // at 100, the first moves to 40–80 and the second stays.
      std::int64_t at = std::min(std::max(start, lower), latest[k]);
      for (const Span& o : obstacles[k]) {
        if (scenes_collide(at, at + d, o.start, o.end)) at = o.end + (point && o.point() ? 1 : 0);
      }
      // Jumping past an obstacle may use up the slack; going on would push the later scenes out of
      // the event.
      if (at > latest[k]) return no_room();
      earliest = at + d;
      prev_point = point;
      if (at != start) {
        retime(scene, at, at + d);
        ++moved;
      }
    }
  }
  return moved;
}

}  // namespace quillstead::weave
