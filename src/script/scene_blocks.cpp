/*
 * Converts between a list of scenes and an episode's text with one record per line. Writing
 * flattens headings and blocks into lines; reading starts a scene at a heading record that carries
 * a scene id and adds the other lines to the latest scene. Text and records are matched by index
 * in both directions, which is why breaks inside a heading or block are folded before writing.
 * Ordering by id is a separate step that neither direction performs.
 */
#include "script/scene_blocks.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "script/rebuild.h"
#include "script/text_helpers.h"

namespace quillstead::script {

namespace {

constexpr std::string_view kUnheaded = "unheaded";

// A CR LF pair becomes one space, every other CR or LF one space each, so a
// text always yields exactly one line.
std::string fold_line_breaks(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair is joined first because flatten_line_breaks would otherwise meet two breaks:
    // "a\r\nb" has to give one space.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += text[i];
    }
  }
  return flatten_line_breaks(joined);
}

// The reverse of block_type for the five block types.
LineKind line_kind(BlockType type) {
  switch (type) {
    case BlockType::Plain:
      return LineKind::Plain;
    case BlockType::Speech:
      return LineKind::Speech;
    case BlockType::Flash:
      return LineKind::Flash;
    case BlockType::Transition:
      return LineKind::Transition;
    case BlockType::Action:
      break;
  }
  return LineKind::Action;
}

ScriptLine heading_record(const Scene& scene) {
  ScriptLine line = ScriptLine::object(LineKind::Heading);
  // The scene id is what lets record_opens_scene recognise this line when the text is read back.
  line.sid = scene.id;
  line.src = scene.source;
  line.ph = scene.source_prose_hash;
  if (scene.manual_edited) line.m = 1;
  if (scene.slug) {
    line.hf = 1;
    line.tm = scene.slug->time;
    line.ie = scene.slug->place;
  }
  // Set even when the cast is empty, so rebuild_script_lines does not collect one for this
  // heading.
  line.cs = scene.cast;
  return line;
}

ScriptLine block_record(const Block& block) {
  const LineKind kind = line_kind(block.type);
  // With neither card nor source there is nothing to keep but the kind.
  if (!block.entity_id && !block.source) return ScriptLine::bare(kind);
  ScriptLine line = ScriptLine::object(kind);
  line.e = block.entity_id;
  line.src = block.source;
  return line;
}

}  // namespace

// A heading record without a scene id opens nothing; its line is read as an action block of the
// scene before it.
bool record_opens_scene(const ScriptLine& line) {
  return line.detail && line.k == LineKind::Heading && line.sid.has_value();
}

BlockType block_type(LineKind kind) {
  switch (kind) {
    case LineKind::Plain:
      return BlockType::Plain;
    case LineKind::Speech:
      return BlockType::Speech;
    case LineKind::Flash:
      return BlockType::Flash;
    case LineKind::Transition:
      return BlockType::Transition;
    default:
      break;
  }
  return BlockType::Action;
}

EpisodeText script_lines_text(const std::vector<Scene>& scenes) {
  std::vector<std::string> texts;
  std::vector<ScriptLine> lines;
  for (const auto& scene : scenes) {
    // Both conditions are needed to leave the line out. A numbered scene with an empty heading
    // still gets an empty line, since its id and source live in that line's record.
    if (!(scene.id.starts_with(kUnheaded) && scene.heading.empty())) {
      texts.push_back(fold_line_breaks(scene.heading));
      lines.push_back(heading_record(scene));
    }
    for (const auto& block : scene.blocks) {
      texts.push_back(fold_line_breaks(block.text));
      lines.push_back(block_record(block));
    }
  }
  EpisodeText out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Goes by index and not by whether the text is empty, as the first line may be empty: "" and
    // "a" give "\na".
    if (i > 0) out.text += '\n';
    out.text += texts[i];
  }
  out.lines = sync_script_lines(out.text, std::move(lines));
  return out;
}

std::optional<std::uint64_t> scene_order_key(std::string_view id) {
  constexpr std::string_view kPrefix = "scene-";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = id.substr(kPrefix.size());
  // from_chars accepts no plus sign, so it is taken off first: "scene-+12" gives 12 and
  // "scene-007" gives 7.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: "scene-18446744073709551616" is one beyond 64 bits and gives
  // none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void sort_scenes_by_id(std::vector<Scene>& scenes) {
  // Compares numbers and not text, so scene-2 comes before scene-10, and "unheaded" before both.
  std::ranges::stable_sort(scenes, [](const Scene& a, const Scene& b) {
    return scene_order_key(a.id) < scene_order_key(b.id);  // none orders first
  });
}

std::vector<Scene> script_scene_blocks(std::string_view text,
                                       const std::vector<ScriptLine>& lines) {
  std::vector<Scene> scenes;
  const bool any_heading = std::ranges::any_of(lines, record_opens_scene);
  // A fresh episode is an empty text with one plain record; reading it as a
  // scene with one empty line would put a blank line before its first scene.
  if (text.empty() && !any_heading) return scenes;

  const auto texts = split_lines(text);
  // Stands in for the record of a text line beyond the end of the records, which is then read as
  // an action without card or source.
  static const ScriptLine kMissing = ScriptLine::bare(LineKind::Action);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const ScriptLine& line = i < lines.size() ? lines[i] : kMissing;
    if (record_opens_scene(line)) {
      Scene scene;
      scene.id = *line.sid;
      scene.heading = std::string(texts[i]);
      scene.source = line.src;
      scene.source_prose_hash = line.ph;
      scene.manual_edited = line.m && *line.m != 0;
      if (line.hf && *line.hf == 1) {
        // A missing time counts as 日 and a missing place as 内. Stored values that parse_scene_slug
        // refuses leave the scene without a slug.
        if (auto slug = parse_scene_slug(line.tm.value_or("日"), line.ie.value_or("内")))
          scene.slug = HeadingSlug{slug->first, slug->second};
      }
      if (line.cs) scene.cast = *line.cs;
      // Room for its lines up to the next heading: a grown vector would move
      // every block it holds.
      std::size_t end = i + 1;
      while (end < texts.size() && !(end < lines.size() && record_opens_scene(lines[end]))) ++end;
      scene.blocks.reserve(end - i - 1);
      scenes.push_back(std::move(scene));
      continue;
    }
    // Happens at most once, for lines ahead of the first heading. If headings use "unheaded" and
    // "unheaded-", the id becomes "unheaded--"; it still begins with the prefix and the heading is
    // empty, so script_lines_text writes no heading line for it.
    if (scenes.empty()) {
      std::set<std::string_view> used;
      for (const auto& l : lines)
        if (record_opens_scene(l)) used.insert(*l.sid);
      std::string id(kUnheaded);
      while (used.contains(id)) id += '-';
      Scene unheaded;
      unheaded.id = std::move(id);
      scenes.push_back(std::move(unheaded));
    }
    scenes.back().blocks.emplace_back(block_type(line.k), std::string(texts[i]), line.e, line.src);
  }
  return scenes;
}

}  // namespace quillstead::script
