/*
 * Recognizes bracketed marker lines and writes a scene's slug and cast as JSON. The parser cuts
 * out the label between the brackets, strips colons behind them and tries the label forms in turn,
 * from a caption with inline text to a numbered flashback. It copies nothing, so the caller's line
 * must outlive the result.
 */
#include "script/heading.h"

#include <array>

namespace quillstead::script {
namespace {

constexpr std::string_view kCaption = "字幕";
constexpr std::string_view kFlashback = "闪回";
constexpr std::string_view kFullColon = "：";

bool all_digits(std::string_view s) {
  // An empty part is refused, so 闪回-3 and 闪回2- are not scene references.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<digits>-<digits>" and nothing else; the first "-" splits.
bool is_scene_reference(std::string_view s) {
  const auto dash = s.find('-');
  // The npos test has to come first, since npos + 1 wraps to 0. In 2-3-4 the rest behind the first
  // dash is 3-4, which is not all digits.
  return dash != std::string_view::npos && all_digits(s.substr(0, dash)) &&
         all_digits(s.substr(dash + 1));
}

std::string_view drop_leading_colons(std::string_view s) {
  // Takes off any run of colons, ASCII and full-width mixed.
  while (true) {
    if (s.starts_with(':')) {
      s.remove_prefix(1);
    } else if (s.starts_with(kFullColon)) {
      s.remove_prefix(kFullColon.size());
    } else {
      return s;
    }
  }
}

}  // namespace

std::optional<MarkerLine> parse_marker_line(std::string_view line) {
  std::string_view close;
  if (line.starts_with("[")) {
    line.remove_prefix(1);
    close = "]";
  } else if (line.starts_with("【")) {
    line.remove_prefix(std::string_view("【").size());
    close = "】";
  } else {
    return std::nullopt;
  }
  // Only the bracket of the same style closes the label, so [闪回】 is no marker.
  const auto end = line.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view label = line.substr(0, end);
  const std::string_view behind = drop_leading_colons(line.substr(end + close.size()));
  // 【字幕：三年后】 gives 字幕 and 三年后, and text behind the bracket is dropped. A bare 字幕 goes on to the
  // word list.
  if (label.starts_with(kCaption) && label.size() > kCaption.size()) {
    const std::string_view after = label.substr(kCaption.size());
    if (after.starts_with(':')) return MarkerLine{kCaption, after.substr(1)};
    if (after.starts_with(kFullColon)) return MarkerLine{kCaption, after.substr(kFullColon.size())};
  }
  static constexpr auto kWords =
      std::to_array<std::string_view>({"字幕", "画面", "闪出", "切回", "闪回"});
  for (const auto word : kWords)
    if (label == word) return MarkerLine{word, behind};
  if (label == "视频画面") return MarkerLine{"画面", behind};
  if (label.starts_with(kFlashback) && is_scene_reference(label.substr(kFlashback.size())))
    return MarkerLine{label, behind};
  return std::nullopt;
}

void write_scene_slug(json::TextWriter& out,
                      const std::optional<std::pair<std::string, std::string>>& slug) {
  if (!slug) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("time");
  out.string(slug->first);
  out.key("place");
  out.string(slug->second);
  out.end_object();
}

void write_cast_refs(json::TextWriter& out, const std::vector<CastRef>& cast) {
  out.begin_array();
  for (const auto& ref : cast) {
    if (const auto* id = std::get_if<std::int64_t>(&ref)) {
      out.integer(*id);
    } else {
      out.string(std::get<std::string>(ref));
    }
  }
  out.end_array();
}

}  // namespace quillstead::script
