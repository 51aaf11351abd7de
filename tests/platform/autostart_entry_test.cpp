// The log-in entry as a real file in a folder of the test.
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace quillstead::platform {
namespace {

namespace fs = std::filesystem;

// Copies the stream's whole buffer into a string. A file that cannot be opened gives an empty
// string, so the searches on the text then fail.
std::string read(const fs::path& p) {
  std::ostringstream out;
  out << std::ifstream(p).rdbuf();
  return out.str();
}

TEST(AutostartEntry, EnablingWritesAnEntryThatStartsTheOrbAndDisablingRemovesIt) {
  testing::TempDir dir;
  // The "autostart" folder does not exist yet, so enable() has to make it before it can write the
  // entry.
  fs::path file = dir.path() / "autostart" / "quillstead.desktop";
  AutostartEntry entry(file, "/opt/砚川 app/quillstead", {"--orb"});
  EXPECT_EQ(entry.enabled(), false);
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(entry.enabled(), true);
  std::string text = read(file);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  // The space in the path forces quotes, while --orb stays bare. The newlines at both ends pin the
  // whole line.
  EXPECT_NE(text.find("\nExec=\"/opt/砚川 app/quillstead\" --orb\n"), std::string::npos) << text;
  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(entry.enabled(), false);
  EXPECT_TRUE(entry.disable());  // nothing to remove is no failure
}

TEST(AutostartEntry, AnEntryTheDesktopHidesCountsAsOff) {
  testing::TempDir dir;
  fs::path file = dir.path() / "quillstead.desktop";
  // The file exists and names a program, so enabled() has to read its content; a check for
  // existence would answer true.
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=quillstead --orb\nHidden=true\n";
  EXPECT_EQ(AutostartEntry(file, "quillstead", {"--orb"}).enabled(), false);
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsReported) {
  testing::TempDir dir;
  // A regular file stands where the folder is needed, so making the folder fails whatever the
  // permissions are.
  std::ofstream(dir.path() / "blocker") << "x";
  AutostartEntry entry(dir.path() / "blocker" / "quillstead.desktop", "quillstead", {"--orb"});
  EXPECT_FALSE(entry.enable());
}

TEST(QuoteExecArgument, QuotesWhatTheDesktopWouldSplitOrExpand) {
  // A percent sign is doubled without quotes, a dollar sign or quote gets a backslash inside
  // quotes, and an empty argument becomes a pair of quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"--orb", "--orb"},
      {"/usr/bin/quillstead", "/usr/bin/quillstead"},
      {"/a b/q", "\"/a b/q\""},
      {"100%", "100%%"},
      {"a$b", "\"a\\$b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"", "\"\""},
  };
  for (auto [arg, want] : cases) EXPECT_EQ(quote_exec_argument(arg), want) << arg;
}

}  // namespace
}  // namespace quillstead::platform
