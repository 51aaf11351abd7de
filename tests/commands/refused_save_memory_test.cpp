// The real host program given a whole document past its bound: the save is
// refused, and the memory its message took goes back to the system instead
// of staying with the process.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "json/value.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "weave/messages.h"
#include "world/world_state.h"

namespace quillstead::commands {
namespace refused_save_memory_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::HostProcess;

// The resident size of `pid` in bytes, from /proc; none when unreadable.
std::optional<std::size_t> resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}

// A weave of 200,000 story lines: far past the 1,000 a document may hold.
Json many_tracks() {
  Json tracks = Json::array();
  for (int i = 0; i < 200'000; ++i)
    tracks.push_back({{"id", "t-" + std::to_string(i)},
                      {"title", "故事线" + std::to_string(i)},
                      {"color", "#5b7fa6"},
                      {"note", ""}});
  return {{"version", 1}, {"tracks", std::move(tracks)}, {"facts", Json::array()}};
}

// A world document whose compact text is past its 16,000,000 bytes, made of
// many small records.
Json huge_world() {
  Json places = Json::array();
  for (int i = 0; i < 500'000; ++i)
    places.push_back({{"id", "p-" + std::to_string(i)}, {"x", i % 997}, {"y", i % 991}});
  return {{"places", std::move(places)}};
}

class RefusedSaveMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' allocator holds freed blocks in quarantine and gives
    // nothing back on request: the figure is the system allocator's.
    GTEST_SKIP() << "the resident size under the sanitizers' allocator says nothing of ours";
#endif
    ASSERT_TRUE(host.started());
    auto made = host.call("create_book", {{"path", book.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value;
  }
  Json with_book(Json args) {
    args["bookPath"] = book.string();
    args["activeDraftId"] = 1;
    return args;
  }
  // What a refused save leaves the host holding, beside what it held before.
  void expect_given_back(const std::string& what, const std::string& command, const Json& args,
                         const std::string& refusal) {
    const auto before = resident_bytes(host.pid());
    ASSERT_TRUE(before) << what;
    auto answer = host.call(command, args);
    ASSERT_TRUE(answer.reached) << what;
    EXPECT_FALSE(answer.ok) << what;
    EXPECT_EQ(answer.value, refusal) << what;
    const auto after = resident_bytes(host.pid());
    ASSERT_TRUE(after) << what;
    // The message alone takes far more than this while it is read.
    EXPECT_LT(*after, *before + kKept) << what << ": " << *before / 1'000'000 << " MB before, "
                                       << *after / 1'000'000 << " MB after";
  }

  static constexpr std::size_t kKept = 48'000'000;
  testing::TempDir dir;
  fs::path book = dir.path() / "长夜.dirad";
  HostProcess host{dir.path() / "user"};
};

TEST_F(RefusedSaveMemory, AWeaveSavePastItsBoundGivesItsMemoryBack) {
  expect_given_back("weave", "story_weave_save",
                    with_book({{"expectedRevision", 0}, {"document", many_tracks()}}),
                    std::string(weave::msg::kTooLarge));
}

TEST_F(RefusedSaveMemory, AWorldSavePastItsBoundGivesItsMemoryBack) {
  auto state = host.call("world_read", with_book({{"editor", true}}));
  ASSERT_TRUE(state.ok) << state.value;
  Json edit{{"revision", state.value["revision"]},
            {"stamp", state.value["stamp"]},
            {"draftStamp", state.value["draftStamp"]},
            {"world", huge_world()},
            {"sim", nullptr}};
  expect_given_back("world", "world_save", with_book({{"edit", std::move(edit)}}),
                    std::string(world::kWorldInvalidText));
}

}  // namespace
}  // namespace refused_save_memory_test
}  // namespace quillstead::commands
