#include "script/scene_slices.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "script/script_line.h"
#include "text/hash.h"

namespace quillstead::script {

namespace {

// One slice read on its own; nullopt when its records do not read as one
// scene in step with its lines.
std::optional<std::pair<SceneSlice, Scene>> read_slice(std::string_view text,
                                                       std::string_view records, bool headed,
                                                       std::size_t count) {
  std::string column(records.size() + 2, '[');
  records.copy(column.data() + 1, records.size());
  column.back() = ']';
  auto parsed = parse_script_lines(column);
  if (!parsed || parsed->size() != count) return std::nullopt;
  for (std::size_t i = 0; i < parsed->size(); ++i)
    if (((*parsed)[i].k == LineKind::Heading) != (headed && i == 0)) return std::nullopt;
  SceneSlice slice;
  slice.text = std::string(text);
  slice.records = std::string(records);
  slice.headed = headed;
  slice.lines = count;
  std::string lines_text;
  if (headed) {
    auto& heading = parsed->front();
    if (heading.detail && heading.sid && !heading.sid->empty()) slice.own_id = heading.sid;
  } else {
    // Read under a stand-in heading, whose fields the scene then drops.
    parsed->insert(parsed->begin(), ScriptLine::object(LineKind::Heading));
    lines_text.push_back('\n');
  }
  auto& heading = parsed->front();
  heading.detail = true;
  heading.sid.emplace(1, '-');
  lines_text += text;
  auto scenes = script_scene_blocks(lines_text, *parsed);
  if (scenes.size() != 1) return std::nullopt;
  if (headed) return std::pair{std::move(slice), std::move(scenes.front())};
  Scene unheaded;
  unheaded.blocks = std::move(scenes.front().blocks);
  return std::pair{std::move(slice), std::move(unheaded)};
}

// How many slices of `kept` the column starts with, byte for byte, each
// followed by a line and a record; `text_at`, `records_at`: where what
// follows the last of them starts.
std::size_t kept_prefix(std::string_view text, std::string_view records, const SceneSlices& kept,
                        std::size_t& text_at, std::size_t& records_at) {
  text_at = 0;
  records_at = 1;
  std::size_t matched = 0;
  for (const auto& slice : kept) {
    const auto t = text_at + slice->text.size();
    const auto r = records_at + slice->records.size();
    if (t >= text.size() || r >= records.size() || text[t] != '\n' || records[r] != ',' ||
        text.compare(text_at, slice->text.size(), slice->text) != 0 ||
        records.compare(records_at, slice->records.size(), slice->records) != 0)
      break;
    ++matched;
    text_at = t + 1;
    records_at = r + 1;
  }
  return matched;
}

}  // namespace

// How many of the slices of `kept` after the first `from` the column ends
// with, byte for byte, each after a line and a record that stay before them
// past `text_at`, `records_at`; `text_end`, `records_end`: where what comes
// before the first of them ends (its line break and comma).
std::size_t kept_suffix(std::string_view text, std::string_view records, const SceneSlices& kept,
                        std::size_t from, std::size_t text_at, std::size_t records_at,
                        std::size_t& text_end, std::size_t& records_end) {
  text_end = text.size();
  records_end = records.size() - 1;
  std::size_t matched = 0;
  for (std::size_t j = kept.size(); j-- > from;) {
    const auto& slice = *kept[j];
    if (slice.text.size() + 1 > text_end - text_at ||
        slice.records.size() + 2 > records_end - records_at)
      break;
    const auto t = text_end - slice.text.size();
    const auto r = records_end - slice.records.size();
    if (text[t - 1] != '\n' || records[r - 1] != ',' ||
        text.compare(t, slice.text.size(), slice.text) != 0 ||
        records.compare(r, slice.records.size(), slice.records) != 0)
      break;
    ++matched;
    text_end = t - 1;
    records_end = r - 1;
  }
  return matched;
}

std::optional<SlicedScenes> read_scene_slices(std::string_view whole_text,
                                              std::string_view whole_records,
                                              const SceneSlices* kept) {
  std::string_view text = whole_text;
  std::string_view records = whole_records;
  std::string rest_records;
  SlicedScenes out;
  const std::size_t kept_count = kept ? kept->size() : 0;
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  if (kept_count && whole_records.size() >= 2 && whole_records.front() == '[' &&
      whole_records.back() == ']') {
    std::size_t text_at = 0, records_at = 0;
    const auto matched = kept_prefix(whole_text, whole_records, *kept, text_at, records_at);
    // Each matched slice after the first starts with a heading, so the one
    // before it ends where it ended; the last one matched is read again, as
    // what follows it may not be a heading.
    if (matched >= 2) {
      prefix = matched - 1;
      const auto& last = *(*kept)[prefix];
      text_at -= last.text.size() + 1;
      records_at -= last.records.size() + 1;
    } else {
      text_at = 0;
      records_at = 1;
    }
    // Those at the end each start with a heading and end where the next
    // does; the rest between is read record by record, and reads only if
    // its records end right before the first of them.
    std::size_t text_end = 0, records_end = 0;
    suffix = kept_suffix(whole_text, whole_records, *kept, std::max<std::size_t>(prefix, 1),
                         text_at, records_at, text_end, records_end);
    if (prefix || suffix) {
      text = whole_text.substr(text_at, text_end - text_at);
      rest_records.reserve(records_end - records_at + 2);
      rest_records.push_back('[');
      rest_records.append(whole_records.substr(records_at, records_end - records_at));
      rest_records.push_back(']');
      records = rest_records;
    }
  }
  const auto spans = stored_record_spans(records);
  if (!spans || spans->empty()) return std::nullopt;
  const auto lines = split_lines(text);
  if (lines.size() != spans->size()) return std::nullopt;
  // Grown once: a scene moved on each growth costs more than its reading.
  const auto slice_count = prefix + suffix + 1 +
                           static_cast<std::size_t>(std::ranges::count_if(
                               *spans, [](const auto& s) { return s.heading; }));
  out.slices.reserve(slice_count);
  out.kept_at.reserve(slice_count);
  out.fresh.reserve(slice_count);
  for (std::size_t k = 0; k < prefix; ++k) {
    out.slices.push_back((*kept)[k]);
    out.kept_at.emplace_back(k);
    out.fresh.emplace_back();
  }
  std::vector<bool> taken(kept_count, false);
  std::fill_n(taken.begin(), prefix, true);
  std::fill_n(taken.end() - static_cast<std::ptrdiff_t>(suffix), suffix, true);
  // By their texts' sizes (hashing the texts costs more than comparing the
  // few of one size); built on the first slice not found where the last one
  // was, of the slices between those already taken at both ends.
  std::unordered_multimap<std::size_t, std::size_t> by_size;
  const auto same = [&](std::size_t k, std::string_view own_text, std::string_view own_records,
                        bool headed) {
    const auto& slice = *(*kept)[k];
    return !taken[k] && slice.headed == headed && slice.text == own_text &&
           slice.records == own_records;
  };
  // A slice after the first is headed.
  bool any_heading = prefix > 0 || suffix > 0;
  std::size_t next = prefix;  // where the next slice of `kept` is looked for first
  for (std::size_t first = 0; first < spans->size();) {
    std::size_t past = first + 1;
    while (past < spans->size() && !(*spans)[past].heading) ++past;
    const bool headed = (*spans)[first].heading;
    any_heading = any_heading || headed;
    const auto text_at = static_cast<std::size_t>(lines[first].data() - text.data());
    const auto own_text =
        text.substr(text_at, static_cast<std::size_t>(lines[past - 1].data() - text.data()) +
                                 lines[past - 1].size() - text_at);
    const auto& last = (*spans)[past - 1];
    const auto own_records =
        records.substr((*spans)[first].at, last.at + last.length - (*spans)[first].at);
    std::optional<std::size_t> found;
    if (next < kept_count && same(next, own_text, own_records, headed)) {
      found = next;
    } else if (kept_count) {
      if (by_size.empty())
        for (std::size_t k = prefix; k < kept_count - suffix; ++k)
          by_size.emplace((*kept)[k]->text.size(), k);
      for (auto [it, end] = by_size.equal_range(own_text.size()); it != end && !found; ++it)
        if (same(it->second, own_text, own_records, headed)) found = it->second;
    }
    if (found) {
      taken[*found] = true;
      next = *found + 1;
      out.slices.push_back((*kept)[*found]);
      out.fresh.emplace_back();
    } else {
      auto read = read_slice(own_text, own_records, headed, past - first);
      if (!read) return std::nullopt;
      out.slices.push_back(std::make_shared<const SceneSlice>(std::move(read->first)));
      out.fresh.push_back(std::move(read->second));
    }
    out.kept_at.push_back(found);
    first = past;
  }
  for (auto k = kept_count - suffix; k < kept_count; ++k) {
    out.slices.push_back((*kept)[k]);
    out.kept_at.emplace_back(k);
    out.fresh.emplace_back();
  }
  if (!any_heading) return std::nullopt;
  return out;
}

namespace {

// The ids taken so far, as views of strings that stay where they are: one
// open table of a few hundred short ids, each looked up once or twice.
class TakenIds {
 public:
  explicit TakenIds(std::size_t most) {
    std::size_t size = 16;
    while (size < 2 * most + 2) size <<= 1;
    slots_.assign(size, std::string_view());
    mask_ = size - 1;
  }
  bool insert(std::string_view id) {
    auto& slot = find(id);
    if (slot.data()) return false;
    slot = id;
    return true;
  }
  bool contains(std::string_view id) { return find(id).data() != nullptr; }

 private:
  // Its slot, else the empty one where it would go (an id is never empty:
  // a view with no data marks an empty slot).
  std::string_view& find(std::string_view id) {
    for (auto i = text::fnv1a64(id) & mask_;; i = (i + 1) & mask_)
      if (!slots_[i].data() || slots_[i] == id) return slots_[i];
  }
  std::vector<std::string_view> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

std::vector<std::string> scene_slice_ids(const SceneSlices& slices) {
  // As sync_script_lines names the headings, then the lines before the first.
  std::vector<std::string> ids(slices.size());
  TakenIds used(slices.size());
  std::size_t line = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto& slice = *slices[i];
    if (slice.headed) {
      if (slice.own_id && used.insert(*slice.own_id)) {
        ids[i] = *slice.own_id;
      } else {
        ids[i] = "line-" + std::to_string(line + 1);
        while (used.contains(ids[i])) ids[i] += '-';
        used.insert(ids[i]);
      }
    }
    line += slice.lines;
  }
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (slices[i]->headed) continue;
    ids[i] = "unheaded";
    while (used.contains(ids[i])) ids[i] += '-';
  }
  return ids;
}

}  // namespace quillstead::script
