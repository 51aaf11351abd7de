#include "chapters/catalogue_columns.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "json/packed_numbers.h"
#include "json/value.h"
#include "text/utf8.h"

namespace quillstead::chapters {

namespace {

std::int64_t status_code(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::New:
      return 0;
    case ChangeStatus::Modified:
      return 1;
    case ChangeStatus::Clean:
      return 2;
  }
  return 0;
}

// The title as the page reads it from catalogue_json: bytes that are not
// UTF-8 replaced as that text replaces them, so that the lengths count what
// the page is given.
std::string shown_title(std::string_view title) {
  if (text::is_valid_utf8(title)) return std::string(title);
  return json::Json::parse(json::compact_text(json::OrderedJson(std::string(title))))
      .get<std::string>();
}

void scene_lists(json::TextWriter& out, const std::vector<CatalogueVolume>& volumes) {
  out.begin_array();
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) {
      out.begin_array();
      for (const auto& s : c.script_scenes.value_or(std::vector<ScriptSceneRef>{})) {
        out.begin_object();
        out.key("id");
        out.string(s.id);
        out.key("title");
        out.string(s.title);
        out.end_object();
      }
      out.end_array();
    }
  out.end_array();
}

}  // namespace

void write_catalogue_columns(const std::vector<CatalogueVolume>& volumes, json::TextWriter& out) {
  std::size_t count = 0;
  for (const auto& v : volumes) count += v.chapters.size();
  std::vector<std::int64_t> ids, lengths, words, statuses, arcs, adapted;
  for (auto* column : {&ids, &lengths, &words, &statuses, &arcs}) column->reserve(count);
  std::string titles;
  titles.reserve(count * 12);
  bool script = false;
  std::int64_t last_id = 0, last_adapted = 0, index = 0;
  out.begin_object();
  out.key("volumes");
  out.begin_array();
  for (const auto& v : volumes) {
    out.begin_object();
    out.key("id");
    if (v.id)
      out.integer(*v.id);
    else
      out.null();
    out.key("title");
    out.string(v.title);
    out.key("count");
    out.integer(static_cast<std::int64_t>(v.chapters.size()));
    out.end_object();
  }
  out.end_array();
  out.key("strays");
  out.begin_array();
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) {
      ids.push_back(c.id - last_id);
      last_id = c.id;
      const std::string title = shown_title(c.title);
      lengths.push_back(static_cast<std::int64_t>(text::utf16_length(title)));
      titles += title;
      words.push_back(c.word_count);
      statuses.push_back(status_code(c.change_status));
      arcs.push_back(c.arc_id ? *c.arc_id + 1 : 0);
      if (c.has_adaptations) {
        adapted.push_back(index - last_adapted);
        last_adapted = index;
      }
      script = script || c.script_scenes.has_value();
      if (c.volume_id != v.id) {
        out.begin_array();
        out.integer(index);
        if (c.volume_id)
          out.integer(*c.volume_id);
        else
          out.null();
        out.end_array();
      }
      ++index;
    }
  out.end_array();
  out.key("ids");
  out.string(json::pack_numbers(ids));
  out.key("titles");
  out.string(titles);
  out.key("titleLengths");
  out.string(json::pack_numbers(lengths));
  out.key("wordCounts");
  out.string(json::pack_numbers(words));
  out.key("statuses");
  out.string(json::pack_bounded(statuses, 3));
  out.key("arcIds");
  out.string(json::pack_numbers(arcs));
  out.key("adapted");
  out.string(json::pack_numbers(adapted));
  out.key("scenes");
  if (script)
    scene_lists(out, volumes);
  else
    out.null();
  out.end_object();
}

}  // namespace quillstead::chapters
