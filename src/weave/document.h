// The story weave document: events on a time axis with their story lines,
// scenes, beats, plot slots and relations, and the reading order (parts,
// units, tellings). Records hold each other by value and refer to one another
// by id texts only. Times are whole minutes since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstead::weave {

inline constexpr std::uint32_t kWeaveVersion = 1;
inline constexpr std::int64_t kFirstMinute = -1035593280;     // 0001-01-01 00:00
inline constexpr std::int64_t kAfterLastMinute = 4223371680;  // 10000-01-01 00:00
inline constexpr std::int64_t kMinutesPerDay = 1440;
inline constexpr std::uint32_t kMaxPlannedChapters = 17543;

struct AxisRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

struct TimeFold {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool collapsed = false;
  friend bool operator==(const TimeFold&, const TimeFold&) = default;
};

struct Track {
  std::string id;
  std::string title;
  std::uint32_t color = 0;
  bool hidden = false;
  friend bool operator==(const Track&, const Track&) = default;
};

struct Beat {
  std::string id;
  std::string text;
  friend bool operator==(const Beat&, const Beat&) = default;
};

struct PlotSlot {
  std::string id;
  std::string title;
  std::optional<std::string> summary;
  friend bool operator==(const PlotSlot&, const PlotSlot&) = default;
};

// An event, or a scene of the event `parent_id` names.
struct Fact {
  std::string id;
  std::optional<std::string> parent_id;
  std::string title;
  std::string track;
  std::optional<std::string> color;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint8_t start_second = 0;
  std::uint8_t end_second = 0;
  std::optional<std::string> scene_opening;
  std::optional<std::string> scene_ending;
  bool start_clock = false;
  bool end_clock = false;
  std::string note;
  std::vector<Beat> beats;
  std::optional<std::vector<PlotSlot>> plot_slots;
  std::optional<std::string> opening;
  std::optional<std::string> ending;

  bool is_scene() const { return parent_id.has_value(); }
  std::int64_t start_seconds() const { return start * 60 + start_second; }
  std::int64_t end_seconds() const { return end * 60 + end_second; }
  friend bool operator==(const Fact&, const Fact&) = default;
};

// One end of a relation; no scene: a pending target in the event `event`.
struct BeatEndpoint {
  std::string event;
  std::optional<std::string> scene;
  std::string beat;
  friend bool operator==(const BeatEndpoint&, const BeatEndpoint&) = default;
};

struct BeatLink {
  std::string id;
  BeatEndpoint from;
  BeatEndpoint to;
  friend bool operator==(const BeatLink&, const BeatLink&) = default;
};

struct Unit {
  std::string id;
  std::string title;
  friend bool operator==(const Unit&, const Unit&) = default;
};

// A telling of an event or a scene over chapters [from, from + span) of its part.
struct Occurrence {
  std::string id;
  std::string fact_id;
  std::optional<std::string> unit_id;
  std::uint32_t from = 0;
  std::uint32_t span = 1;
  std::string note;
  std::vector<Beat> beats;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

struct Part {
  std::string id;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::uint32_t> chapters;
  std::vector<Unit> units;
  std::vector<Occurrence> occurrences;
  friend bool operator==(const Part&, const Part&) = default;
};

struct Document {
  std::uint32_t version = kWeaveVersion;
  std::optional<AxisRange> axis_range;
  std::vector<TimeFold> time_folds;
  std::vector<Track> tracks;
  std::vector<Fact> facts;
  std::vector<BeatLink> beat_links;
  std::vector<Part> parts;
  friend bool operator==(const Document&, const Document&) = default;
};

}  // namespace quillstead::weave
