// Small story weave documents for the weave's tests.
#pragma once

#include <string>

#include "weave/document.h"

namespace quillstead::weave::docs_testing {

inline constexpr std::int64_t kDay = 1440;
// 2025-01-01 00:00 in weave minutes.
inline constexpr std::int64_t k2025 = 28928160;

inline Fact event(std::string id, std::string track, std::int64_t start, std::int64_t end) {
  Fact f;
  f.id = std::move(id);
  f.title = f.id;
  f.track = std::move(track);
  f.start = start;
  f.end = end;
  f.start_clock = start % kDay != 0;
  f.end_clock = end % kDay != 0;
  return f;
}

inline Fact scene(std::string id, std::string parent, std::string track, std::int64_t start,
                  std::int64_t end) {
  Fact f = event(std::move(id), std::move(track), start, end);
  f.parent_id = std::move(parent);
  if (start == end) f.start_clock = f.end_clock = true;
  return f;
}

// One line, an event of one day with two scenes, a relation between them,
// one part of 10 chapters with a unit and two tellings.
inline Document small_weave() {
  Document d;
  d.axis_range = AxisRange{0, 2 * kDay};
  d.tracks = {{"t1", "主线", 0, false}, {"t2", "支线", 1, false}};
  Fact e = event("e1", "t1", 0, kDay);
  e.color = "#4275A4";
  Fact a = scene("s1", "e1", "t1", 480, 600);
  a.beats = {{"b1", "起"}};
  a.plot_slots = std::vector<PlotSlot>{{"ps1", "起", std::nullopt}};
  Fact b = scene("s2", "e1", "t1", 600, 720);
  b.beats = {{"b1", "承"}};
  d.facts = {e, a, b, event("e2", "t2", kDay, 2 * kDay)};
  d.beat_links = {{"l1", {"e1", "s1", "b1"}, {"e1", "s2", "b1"}}};
  Part p;
  p.id = "p1";
  p.title = "上篇";
  p.chapters = 10;
  p.units = {{"u1", "开端"}};
  p.occurrences = {{"o1", "e1", "u1", 0, 3, "", {}}, {"o2", "s2", std::nullopt, 2, 1, "", {}}};
  d.parts = {p};
  return d;
}

}  // namespace quillstead::weave::docs_testing
