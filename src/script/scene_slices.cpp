#include "script/scene_slices.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "script/script_line.h"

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

}  // namespace

std::optional<SlicedScenes> read_scene_slices(std::string_view text, std::string_view records,
                                              const SceneSlices* kept) {
  const auto spans = stored_record_spans(records);
  if (!spans || spans->empty()) return std::nullopt;
  const auto lines = split_lines(text);
  if (lines.size() != spans->size()) return std::nullopt;
  const std::size_t kept_count = kept ? kept->size() : 0;
  std::vector<bool> taken(kept_count, false);
  // By their texts' sizes (hashing the texts costs more than comparing the
  // few of one size); built on the first slice not found where the last one was.
  std::unordered_multimap<std::size_t, std::size_t> by_size;
  const auto same = [&](std::size_t k, std::string_view own_text, std::string_view own_records,
                        bool headed) {
    const auto& slice = *(*kept)[k];
    return !taken[k] && slice.headed == headed && slice.text == own_text &&
           slice.records == own_records;
  };
  SlicedScenes out;
  bool any_heading = false;
  std::size_t next = 0;  // where the next slice of `kept` is looked for first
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
        for (std::size_t k = 0; k < kept_count; ++k) by_size.emplace((*kept)[k]->text.size(), k);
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
  if (!any_heading) return std::nullopt;
  return out;
}

std::vector<std::string> scene_slice_ids(const SceneSlices& slices) {
  // As sync_script_lines names the headings, then the lines before the first.
  std::vector<std::string> ids(slices.size());
  // Views of ids[] and the slices' own ids, which stay where they are.
  std::unordered_set<std::string_view> used;
  used.reserve(slices.size());
  std::size_t line = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto& slice = *slices[i];
    if (slice.headed) {
      if (slice.own_id && !used.contains(*slice.own_id)) {
        ids[i] = *slice.own_id;
        used.insert(*slice.own_id);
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
