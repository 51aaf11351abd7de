/*
 * Turns a loaded catalogue into one JSON object of parallel columns, written straight to the
 * caller's writer. The volumes are walked anew for almost every column, in the same nested order,
 * so position i means the same chapter in each dense column. Sparse columns carry that position as
 * a number instead. Nothing is sorted or checked here; the order is the one the caller's vector
 * has.
 */
#include "chapters/catalogue_columns.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillstead::chapters {

namespace {

// A value outside the three enumerators falls through to '0' and reads as new.
char status_digit(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::New:
      return '0';
    case ChangeStatus::Modified:
      return '1';
    case ChangeStatus::Clean:
      return '2';
  }
  return '0';
}

// Writes `column(chapter, index)` for every chapter in catalogue order, as one array.
template <class Column>
void chapter_column(json::TextWriter& out, std::string_view name,
                    const std::vector<CatalogueVolume>& volumes, Column&& column) {
  out.key(name);
  out.begin_array();
  // The index runs on across volumes and is not reset: with volumes of 3 and 2 chapters, the
  // second volume's first chapter has index 3.
  std::int64_t index = 0;
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) column(v, c, index++);
  out.end_array();
}

void write_volumes(json::TextWriter& out, const std::vector<CatalogueVolume>& volumes) {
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
}

void write_scenes(json::TextWriter& out, const std::vector<CatalogueVolume>& volumes) {
  bool script = false;
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) script = script || c.script_scenes.has_value();
  if (!script) {
    out.key("scenes");
    out.null();
    return;
  }
  // A chapter without a scene list still writes an empty array here, since skipping it would shift
  // every later chapter's scenes by one.
  chapter_column(out, "scenes", volumes, [&](const auto&, const CatalogueChapter& c, auto) {
    out.begin_array();
    if (c.script_scenes)
      for (const auto& s : *c.script_scenes) {
        out.begin_object();
        out.key("id");
        out.string(s.id);
        out.key("title");
        out.string(s.title);
        out.end_object();
      }
    out.end_array();
  });
}

}  // namespace

void write_catalogue_columns(const std::vector<CatalogueVolume>& volumes, json::TextWriter& out) {
  out.begin_object();
  write_volumes(out, volumes);
  // Carried across volume borders too, so a reader keeps one running sum. Ids 10, 12, 11 are
  // written as 10, 2, -1.
  std::int64_t last_id = 0;
  chapter_column(out, "ids", volumes, [&](const auto&, const CatalogueChapter& c, auto) {
    out.integer(c.id - last_id);
    last_id = c.id;
  });
  chapter_column(out, "titles", volumes,
                 [&](const auto&, const CatalogueChapter& c, auto) { out.string(c.title); });
  chapter_column(out, "wordCounts", volumes,
                 [&](const auto&, const CatalogueChapter& c, auto) { out.integer(c.word_count); });
  std::string statuses;
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) statuses += status_digit(c.change_status);
  out.key("statuses");
  out.string(statuses);
  chapter_column(out, "arcIds", volumes, [&](const auto&, const CatalogueChapter& c, auto) {
    out.integer(c.arc_id.value_or(0));
  });
  out.key("strays");
  out.begin_array();
  std::int64_t index = 0;
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) {
      // Both sides are optionals: two empty ones are equal, so a chapter that never had a volume
      // is no stray. One at index 7 with volume_id 4 in the group without an id gives [7,4].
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
  out.key("adapted");
  out.begin_array();
  index = 0;
  for (const auto& v : volumes)
    for (const auto& c : v.chapters) {
      if (c.has_adaptations) out.integer(index);
      ++index;
    }
  out.end_array();
  write_scenes(out, volumes);
  out.end_object();
}

}  // namespace quillstead::chapters
