/*
 * Writes chapter records as JSON objects and reads lists of them back, the text reader parsing
 * strictly before it hands over to the reader of parsed values.
 */
#include "script/chapter_info.h"

#include "json/fields.h"
#include "json/parse.h"

namespace quillstead::script {

void write_chapter_info(const ChapterInfo& info, json::TextWriter& out) {
  out.begin_object();
  out.key("id");
  out.integer(info.id);
  out.key("title");
  out.string(info.title);
  out.key("hash");
  out.string(info.hash);
  out.key("paragraphs");
  // Decimal digits are valid JSON as they stand, so the unsigned counts go in unquoted.
  out.raw(std::to_string(info.paragraphs));
  out.key("startPara");
  out.raw(std::to_string(info.start_para));
  out.end_object();
}

std::expected<std::vector<ChapterInfo>, std::string> read_chapter_infos(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_chapter_info_list(*value);
}

std::expected<std::vector<ChapterInfo>, std::string> read_chapter_info_list(
    const json::Json& value) {
  // The keys must match those write_chapter_info puts out. The order counts as well, because an
  // element given as an array has no keys and is read by position.
  static const json::Field<ChapterInfo> kFields[] = {
      json::field<&ChapterInfo::id>("id"),
      json::field<&ChapterInfo::title>("title"),
      json::field<&ChapterInfo::hash>("hash"),
      json::field<&ChapterInfo::paragraphs>("paragraphs"),
      json::field<&ChapterInfo::start_para>("startPara"),
  };
  return json::read_records<ChapterInfo>(value, "struct ChapterInfo", kFields,
                                         {.closed = false, .sequence = true});
}

}  // namespace quillstead::script
