/*
 * Carries the stored ranges of an episode's scenes and blocks from the snapshot they refer to into
 * the novel's current text, and grades the outcome with a status. map_episode_sources has
 * current_episode_source read the source chapter, or join the part chapters, then passes that text
 * to map_scene_sources, which diffs it against the snapshot and carries each range through the
 * edit. Ranges count UTF-16 units while the strings are UTF-8, so a range becomes byte offsets
 * before text is cut. Passages are compared by letters and digits, so a change of punctuation
 * alone leaves a scene fresh.
 */
#include "screenplay/scene_sources.h"

#include <algorithm>

#include "script/text_helpers.h"
#include "structure/chapter_analysis.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::screenplay {
namespace {

// The passage of a range, empty when the range does not fit the text.
std::string_view passage(std::string_view text, const Utf16Range& range) {
  const auto bytes = char_limit_offset(text, range.first, range.second);
  if (!bytes) return {};
  return text.substr(bytes->start.value, bytes->end.value - bytes->start.value);
}

// Pairs a scene's range in the snapshot with its range in the current text. `scene` points into
// the caller's vector, which has to outlive the entry.
struct Entry {
  const script::Scene* scene;
  Utf16Range old_range;
  Utf16Range new_range;
};

// Text the author wrote where the old text had none joins the scene beside it.
void absorb_gaps(std::vector<Entry>& entries, std::string_view old_text, std::string_view new_text,
                 const StoredSource& stored, const std::optional<Utf16Range>& selection) {
  // A gap without letters in the old text that has some now goes to the earlier scene. Old ranges
  // 0-10 and 10-20 carried to 0-10 and 14-24, with letters typed at 10-14, stretch the first scene
  // to 0-14. A gap that already held letters belonged to neither scene and stays out; overlapping
  // old ranges are passed over.
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    auto& p = entries[i];
    const auto& n = entries[i + 1];
    if (n.old_range.first >= p.old_range.second &&
        !span_has_letters(old_text, p.old_range.second, n.old_range.first) &&
        span_has_letters(new_text, p.new_range.second, n.new_range.first))
      p.new_range.second = n.new_range.first;
  }
  if (entries.empty()) return;
  auto& f = entries.front();
  // The outer edges follow the same rule: the first scene may grow back to the start of the
  // selection and the last one forward to its end, with the ends of the whole text standing in
  // where there is no range.
  const std::uint64_t low = stored.range ? stored.range->first : 0;
  const std::uint64_t new_low = selection ? selection->first : 0;
  if (f.old_range.first >= low && !span_has_letters(old_text, low, f.old_range.first) &&
      span_has_letters(new_text, new_low, f.new_range.first))
    f.new_range.first = new_low;
  auto& l = entries.back();
  const std::uint64_t high = stored.range ? stored.range->second : text::utf16_length(old_text);
  const std::uint64_t new_high = selection ? selection->second : text::utf16_length(new_text);
  if (high >= l.old_range.second && !span_has_letters(old_text, l.old_range.second, high) &&
      span_has_letters(new_text, l.new_range.second, new_high))
    l.new_range.second = new_high;
}

bool scene_changed(const Entry& e, std::string_view old_text, std::string_view new_text) {
  // Without a stored hash, the snapshot's passage is what the new one is measured against. With a
  // hash the snapshot is not consulted, and a new range that does not fit the text counts as
  // changed.
  if (!e.scene->source_prose_hash)
    return !text::same_alphanumeric(passage(old_text, e.old_range), passage(new_text, e.new_range));
  const auto bytes = char_limit_offset(new_text, e.new_range.first, e.new_range.second);
  if (!bytes) return true;
  const auto now = new_text.substr(bytes->start.value, bytes->end.value - bytes->start.value);
  return text::text_fingerprint(text::keep_alphanumeric(now)) != *e.scene->source_prose_hash;
}

}  // namespace

bool span_has_letters(std::string_view text, std::uint64_t start, std::uint64_t end) {
  const auto bytes = char_limit_offset(text, start, end);
  if (!bytes) return false;
  // decode_utf8 moves `at` past the character it reads, so the loop has no step of its own.
  for (std::size_t at = bytes->start.value; at < bytes->end.value;)
    if (text::is_letter_or_digit(text::decode_utf8(text, at))) return true;
  return false;
}

SourceMapping map_scene_sources(const StoredSource& stored,
                                const std::vector<script::Scene>& scenes,
                                const std::optional<FoundSource>& found, bool connected) {
  const std::string_view old_text = stored.snapshot;
  const std::string_view new_text = found ? std::string_view(found->text) : old_text;
  // When nothing was found, new_text is the snapshot itself, so there is no diff to carry ranges
  // through and absorb_gaps is skipped.
  const bool same_bytes = old_text == new_text;
  std::optional<text::TextDelta> delta;
  if (!same_bytes) delta = text::text_delta(old_text, new_text, true);
  std::optional<SourceEdit> edit;
  if (delta) edit.emplace(SourceEdit{old_text, new_text, *delta});
  const auto carry = [&](const Utf16Range& r) {
    return map_line_source(edit ? &*edit : nullptr, r.first, r.second);
  };

  SourceMapping out;
  out.chapter_id = stored.chapter_id;
  out.text = std::string(new_text);
  if (stored.range) out.selection = carry(*stored.range);

  std::vector<Entry> entries;
  for (const auto& scene : scenes) {
    if (!scene.source) continue;
    if (auto now = carry(*scene.source)) entries.push_back({&scene, *scene.source, *now});
  }
  // absorb_gaps compares neighbours, so the entries must be in snapshot order first. Scenes with
  // the same start keep their script order.
  std::ranges::stable_sort(entries, {}, [](const Entry& e) { return e.old_range.first; });
  if (!same_bytes) absorb_gaps(entries, old_text, new_text, stored, out.selection);
  for (const auto& e : entries) {
    if (found && scene_changed(e, old_text, new_text)) out.stale_scene_ids.push_back(e.scene->id);
    out.scenes[e.scene->id] = e.new_range;
  }
  for (const auto& scene : scenes)
    for (const auto& block : scene.blocks) {
      if (!block.source) continue;
      // Keyed by the stored range, as in "12:40", so blocks that share a range share one anchor. A
      // block whose range cannot be carried gets none.
      if (auto now = carry(*block.source))
        out.anchors[std::to_string(block.source->first) + ":" +
                    std::to_string(block.source->second)] = *now;
    }

  // Looks at the selected passage when both its ranges are known, otherwise at the whole text.
  // This catches edits that fall outside the scenes, which would leave stale_scene_ids empty.
  const bool same_text = stored.range && out.selection
                             ? text::same_alphanumeric(passage(old_text, *stored.range),
                                                       passage(new_text, *out.selection))
                             : text::same_alphanumeric(old_text, new_text);
  if (found) {
    out.status = same_text && out.stale_scene_ids.empty() ? "fresh" : "stale";
    out.title = found->title;
    out.changed_chapters = found->changed_chapters;
    out.parts = found->parts;
  } else {
    out.status = "deleted";
  }
  // Set last because it overrides the status chosen above: a detached source stays "detached"
  // whether or not the novel could be reached, and "missing" replaces "deleted" when there was no
  // novel to ask.
  if (stored.detached) {
    out.status = "detached";
    out.title =
        stored.detached->second.empty() ? std::nullopt : std::optional(stored.detached->second);
    out.detached_work = stored.detached->first;
  } else if (!connected && stored.chapter_id) {
    out.status = "missing";
  }
  return out;
}

std::expected<std::optional<FoundSource>, AppError> current_episode_source(
    const ScriptEpisode& episode, db::Connection& novel) {
  using Loaded = std::expected<std::optional<ai::structure::ChapterAnalysis>, AppError>;
  // A chapter that is gone or no longer the novel's ends the search quietly.
  const auto load = [&](std::int64_t id) -> Loaded {
    auto chapter = ai::structure::load_chapter_analysis(novel, id);
    if (!chapter) {
      if (chapter.error().kind() == AppError::Kind::ChapterNotFound) return std::nullopt;
      return std::unexpected(std::move(chapter.error()));
    }
    // A chapter outside draft 1 is reported like one that does not exist, as an empty result and
    // not as an error.
    if (chapter->draft_id != 1) return std::nullopt;
    return std::move(*chapter);
  };
  if (episode.detached_source) return std::nullopt;
  if (!episode.source_parts.empty()) {
    std::vector<ai::structure::ChapterAnalysis> chapters;
    FoundSource found;
    for (const auto& part : episode.source_parts) {
      auto chapter = load(part.id);
      if (!chapter) return std::unexpected(std::move(chapter.error()));
      // One absent part gives up the whole source; a join of the remaining parts is never
      // returned.
      if (!*chapter) return std::nullopt;
      // The text is compared by the fingerprint of its letters and digits, the title exactly.
      // Either difference lists the chapter under its current title, which must be copied before
      // the chapter is moved below.
      if (text::text_fingerprint(text::keep_alphanumeric((*chapter)->content)) != part.hash ||
          (*chapter)->title != part.title)
        found.changed_chapters.push_back((*chapter)->title);
      chapters.push_back(std::move(**chapter));
    }
    auto [joined, parts] = ai::structure::join_chapters_text(chapters);
    found.title = std::move(joined.title);
    found.text = std::move(joined.content);
    for (auto& p : parts)
      found.parts.push_back({p.chapter_id, std::move(p.title), static_cast<std::int64_t>(p.start),
                             static_cast<std::int64_t>(p.end), std::move(p.fingerprint)});
    return found;
  }
  if (!episode.source_chapter_id) return std::nullopt;
  auto chapter = load(*episode.source_chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::nullopt;
  return FoundSource{std::move((*chapter)->title), std::move((*chapter)->content), {}, {}};
}

std::expected<SourceMapping, AppError> map_episode_sources(const ScriptEpisode& episode,
                                                           db::Connection* novel) {
  std::optional<FoundSource> found;
  // A null connection is no error: `found` stays empty and map_scene_sources is told that it was
  // not connected.
  if (novel) {
    auto current = current_episode_source(episode, *novel);
    if (!current) return std::unexpected(std::move(current.error()));
    found = std::move(*current);
  }
  const StoredSource stored{episode.source_chapter_id, episode.source_range,
                            episode.source_snapshot, episode.detached_source};
  return map_scene_sources(stored, episode.scenes, found, novel != nullptr);
}

}  // namespace quillstead::screenplay
