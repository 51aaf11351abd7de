// What the meme benches share: their way of giving up, a fresh temporary
// folder, and Chinese text of a given length that a salt makes differ.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillstead::bench {

[[noreturn]] inline void give_up(std::string_view bench, const std::string& why) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(bench.size()), bench.data(), why.c_str());
  std::abort();
}

// A new folder under the temporary folder whose name starts with `stem`.
inline std::filesystem::path fresh_folder(std::string_view bench, std::string_view stem) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) give_up(bench, "no temporary folder");
  return tmpl;
}

// n CJK characters, the same for the same salt.
inline std::string cjk(int n, int salt) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const char32_t cp = 0x4E00 + static_cast<char32_t>((salt * 31 + i * 7919) % 20000);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace quillstead::bench
