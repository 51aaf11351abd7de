// The record of one novel chapter that a screenplay plan or episode was made
// from, as plan documents and the episode write-back store it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/writer.h"

namespace quillstead::script {

struct ChapterInfo {
  std::int64_t id = 0;
  std::string title;
  std::string hash;
  std::uint64_t paragraphs = 0;
  std::uint64_t start_para = 0;
  friend bool operator==(const ChapterInfo&, const ChapterInfo&) = default;
};

// One element of an array being written: every key, in its order.
void write_chapter_info(const ChapterInfo& info, json::TextWriter& out);

// A JSON array of objects (unknown keys skipped) or five-value arrays; any
// fault refuses the whole list with the reader's text.
std::expected<std::vector<ChapterInfo>, std::string> read_chapter_infos(std::string_view text);
std::expected<std::vector<ChapterInfo>, std::string> read_chapter_info_list(
    const json::Json& value);

}  // namespace quillstead::script
