// Book files for the tests of the work layer: companions of a book, and
// files and trees compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/fixture_book.h"

namespace quillstead::testing {

// A companion file of `work_id` for `draft_id`: a book file whose meta names
// the main book and the draft.
inline void make_companion(const std::filesystem::path& path, const std::string& work_id,
                           const std::string& draft_id) {
  std::filesystem::create_directories(path.parent_path());
  auto conn = make_book(path, "剧本");
  exec_ok(conn, "UPDATE meta SET value='" + work_id + "' WHERE key='work_id'");
  exec_ok(conn, "INSERT INTO meta(key,value) VALUES('draft_id','" + draft_id + "')");
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file and folder under `root`, relative, with file contents.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    auto rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_regular_file() ? file_bytes(e.path()) : std::string("<dir>");
  }
  return out;
}

}  // namespace quillstead::testing
