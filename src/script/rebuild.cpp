/*
 * Walks the old lines once, writing new lines, their records and a map of offsets side by side.
 * Two running UTF-16 positions, one in the old text and one in the new, tie the three together, so
 * a line is opened, mapped and closed in that order and the old position moves on last. While a
 * heading is collecting, closing a speech line also adds its speaker to that heading's cast. The
 * finished map lets map_through_rebuild carry an old offset to the new text.
 */
#include "script/rebuild.h"

#include <algorithm>

#include "script/speech.h"
#include "text/utf8.h"

namespace quillstead::script {
namespace {

constexpr std::string_view kSlugSeparator = " \u00B7 ";

// The brackets must be of one style: a text that opens full-width and closes with an ASCII bracket
// does not count and is wrapped again.
bool already_enclosed(std::string_view s) {
  return (s.starts_with("（") && s.ends_with("）") && s.size() >= 6) ||
         (s.starts_with("(") && s.ends_with(")") && s.size() >= 2);
}

bool cast_has(const std::vector<CastRef>& cast, const CastRef& ref) {
  return std::ranges::find(cast, ref) != cast.end();
}

}  // namespace

// Takes the time first and gives it back first. ("夜", "内外") gives {"夜", "内/外"}; a time outside the
// three accepted ones gives none, however good the place is.
std::optional<std::pair<std::string, std::string>> parse_scene_slug(std::string_view time,
                                                                    std::string_view place) {
  std::string ie;
  if (place == "内" || place == "外" || place == "内/外") {
    ie = place;
  } else if (place == "内外") {
    ie = "内/外";
  } else {
    return std::nullopt;
  }
  if (time != "日" && time != "夜" && time != "晨") return std::nullopt;
  return std::pair{std::string(time), ie};
}

RebuiltScript rebuild_script_lines(std::string_view text, std::vector<ScriptLine> lines) {
  // The loop below reads lines[i] for text line i, so the records have to be in step with the text
  // before it starts.
  lines = sync_script_lines(text, std::move(lines));
  const auto old_lines = split_lines(text);
  RebuiltScript out;
  std::vector<std::string> new_lines;
  std::size_t old_pos = 0;             // UTF-16 start of the current old line
  std::size_t new_total = 0;           // UTF-16 length of the output so far
  std::optional<std::size_t> heading;  // output index of the collecting heading

  const auto begin_line = [&]() {
    // The 1 is the line break that will stand before this line. The test for the first line has to
    // come before the new line is added.
    const std::size_t start = new_lines.empty() ? 0 : new_total + 1;
    new_lines.emplace_back();
    return start;
  };
  const auto end_line = [&](ScriptLine record) {
    // Called once the body is complete, since its length is measured here. After a first line of 5
    // units the total is 5; a second line starts at 6 and, with 3 units, brings the total to 9.
    new_total = (new_lines.size() == 1 ? 0 : new_total + 1) + text::utf16_length(new_lines.back());
    if (record.k == LineKind::Speech && heading) {
      const auto speech = parse_speech_line(new_lines.back());
      if (!speech.name.empty()) {
        // A card id is preferred to the written name.
        CastRef ref = record.e ? CastRef(*record.e) : CastRef(speech.name);
        auto& cast = *out.lines[*heading].cs;
        if (!cast_has(cast, ref)) cast.push_back(std::move(ref));
      }
    }
    out.lines.push_back(std::move(record));
  };
  // Uses the start of the current old line, so it must run before advance_old for that line.
  const auto piece = [&](std::size_t dropped, std::string_view kept, std::size_t new_start) {
    out.map.push_back({old_pos, dropped, text::utf16_length(kept), new_start});
  };
  const auto advance_old = [&](std::string_view line) { old_pos += text::utf16_length(line) + 1; };

  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    const std::string_view line = old_lines[i];
    ScriptLine record = lines[i];
    switch (record.k) {
      case LineKind::Heading: {
        const std::size_t start = begin_line();
        // A heading that already has a cast, even an empty one, is left as it is and collects
        // nothing.
        const bool collects = record.detail && !record.cs;
        std::size_t dropped = 0;
        std::string_view kept = line;
        if (collects) {
          // Set even if nobody speaks, so that a second rebuild finds a cast and does not collect
          // again; end_line also relies on it being there.
          record.cs.emplace();
          const auto first = line.find(kSlugSeparator);
          const auto second = first == std::string_view::npos
                                  ? std::string_view::npos
                                  : line.find(kSlugSeparator, first + kSlugSeparator.size());
          if (!record.hf && second != std::string_view::npos) {
            const auto ie = line.substr(0, first);
            const auto middle =
                line.substr(first + kSlugSeparator.size(), second - first - kSlugSeparator.size());
            const auto time = line.substr(second + kSlugSeparator.size());
            const bool ie_ok = ie == "内" || ie == "外" || ie == "内/外";
            // "内 · 客厅 · 夜" splits into 内, 客厅 and 夜. With a blank middle the heading would lose its
            // whole text, so it stays uncut, as it does when a third separator leaves more than a
            // time at the end.
            const auto slug =
                ie_ok && !text::is_blank(middle) ? parse_scene_slug(time, ie) : std::nullopt;
            if (slug) {
              record.tm = slug->first;
              record.ie = slug->second;
              record.hf = 1;
              // Counts only what is cut from the front: 4 units for "内 · ". The cut tail is in
              // neither count, and offsets in it are clamped to the end of the kept part.
              dropped = text::utf16_length(line.substr(0, first + kSlugSeparator.size()));
              kept = middle;
            }
          }
        }
        new_lines.back() = std::string(kept);
        piece(dropped, kept, start);
        // The heading's record is pushed by end_line just below, so the present size is its index.
        // A heading that does not collect ends the collecting of the one before.
        heading = collects ? std::optional(out.lines.size()) : std::nullopt;
        end_line(std::move(record));
        break;
      }
      case LineKind::Cue: {
        const std::size_t start = begin_line();
        std::string& body = new_lines.back();
        // Cue "林", parenthetical "低声" and dialogue "走吧" become "林：（低声）走吧"; their pieces start at
        // 0, 3 and 6 in the new line, and at 0, 2 and 5 in the old text.
        body = std::string(line) + "：";
        piece(0, line, start);
        ScriptLine speech = ScriptLine::bare(LineKind::Speech);
        speech.e = record.e;
        auto src = record.src;
        advance_old(line);
        while (i + 1 < old_lines.size() && (lines[i + 1].k == LineKind::Parenthetical ||
                                            lines[i + 1].k == LineKind::Dialogue)) {
          ++i;
          const std::string_view next = old_lines[i];
          const bool wrap = lines[i].k == LineKind::Parenthetical && !already_enclosed(next);
          if (wrap) body += "（";
          // Measured after an opening bracket and before the text is added, so the piece points at
          // the text itself.
          piece(0, next, start + text::utf16_length(body));
          body += next;
          if (wrap) body += "）";
          if (const auto& s = lines[i].src) {
            // The merged line's source spans those of its parts: 10–14 and 12–20 give 10–20.
            src = src ? std::pair{std::min(src->first, s->first), std::max(src->second, s->second)}
                      : *s;
          }
          advance_old(next);
        }
        speech.src = src;
        speech.detail = speech.e || speech.src;
        end_line(std::move(speech));
        continue;  // the old position has already moved past every consumed line
      }
      // Reached only when no cue took the line in. It becomes an action that keeps the source but
      // not the card id.
      case LineKind::Parenthetical:
      case LineKind::Dialogue: {
        const std::size_t start = begin_line();
        const bool wrap = record.k == LineKind::Parenthetical && !already_enclosed(line);
        std::string& body = new_lines.back();
        if (wrap) body = "（";
        piece(0, line, start + text::utf16_length(body));
        body += line;
        if (wrap) body += "）";
        ScriptLine action = ScriptLine::bare(LineKind::Action);
        if (record.detail && record.src) {
          action.detail = true;
          action.src = record.src;
        }
        end_line(std::move(action));
        break;
      }
      default: {
        const std::size_t start = begin_line();
        new_lines.back() = std::string(line);
        piece(0, line, start);
        end_line(std::move(record));
        break;
      }
    }
    advance_old(line);
  }
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    if (i) out.text += '\n';
    out.text += new_lines[i];
  }
  return out;
}

std::optional<std::size_t> map_through_rebuild(const std::vector<RebuildPiece>& map,
                                               std::size_t offset) {
  // Needs the map sorted by old start, which the rebuild ensures as its old position only grows.
  // For the piece {0, 4, 2, 0} of the heading "内 · 客厅 · 夜", offset 2 gives 0, offset 5 gives 1 and
  // offset 8 is held at 2.
  const auto it = std::ranges::upper_bound(map, offset, {}, &RebuildPiece::old_start);
  if (it == map.begin()) return std::nullopt;
  const auto& p = *std::prev(it);
  const std::size_t into = offset - p.old_start;
  const std::size_t rel = into > p.dropped ? into - p.dropped : 0;
  return p.new_start + std::min(rel, p.kept);
}

}  // namespace quillstead::script
