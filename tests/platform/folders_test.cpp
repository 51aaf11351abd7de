#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace quillstead::platform {
namespace {

TEST(Folders, ReadsTheDocumentsEntryOfUserDirs) {
  const std::filesystem::path home = "/home/writer";
  struct Case {
    const char* text;
    std::optional<std::filesystem::path> documents;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", home / "文档"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", std::filesystem::path("/srv/docs")},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", home / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEx/d\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=relative\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"unterminated\n", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parse_user_dirs_documents(c.text, home), c.documents) << c.text;
}

TEST(Folders, FollowTheEnvironment) {
  testing::TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_RUNTIME_DIR", "relative/ignored", 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");
  std::filesystem::create_directories(dir.path() / "cfg");
  {
    std::FILE* f = std::fopen((dir.path() / "cfg/user-dirs.dirs").c_str(), "w");
    std::fputs("XDG_DOCUMENTS_DIR=\"$HOME/写作\"\n", f);
    std::fclose(f);
  }
  Folders f = resolve_folders("com.quillstead.desktop");
  EXPECT_EQ(f.config, dir.path() / "cfg/com.quillstead.desktop");
  EXPECT_EQ(f.data, dir.path() / ".local/share/com.quillstead.desktop");
  EXPECT_EQ(f.documents, dir.path() / "写作");
  EXPECT_TRUE(f.runtime.is_absolute());
  EXPECT_NE(f.runtime.string().find("quillstead-"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::platform
