// Whole sync runs against the fake wiki, with the gate's clock replaced so
// that the spacing between pages is recorded, not slept.
#include "memes/sync/run.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "memes/db/live.h"
#include "runtime/wall_clock.h"
#include "servers/fake_model_server.h"
#include "support/temp_dir.h"

namespace quillstead::memes::run_test {
namespace {

using json::Json;

Json wiki_entry(const std::string& slug, const std::string& updated,
                const std::string& title = "梗") {
  return {{"slug", slug}, {"title", title}, {"updated_at", updated}};
}

Json page(std::uint64_t offset, Json items, bool more) {
  return {{"route", "wikiList"},
          {"json",
           {{"schema_version", 1},
            {"items", std::move(items)},
            {"offset", offset},
            {"has_more", more}}}};
}

// 30 entries "<prefix>0" … "<prefix>29", all at one time.
Json thirty(const std::string& prefix, const std::string& updated) {
  Json items = Json::array();
  for (int i = 0; i < 30; ++i) items.push_back(wiki_entry(prefix + std::to_string(i), updated));
  return items;
}

class SyncRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(dir.path() / "ca.pem"));
    memes.wiki.address = {server->base_url(), (dir.path() / "ca.pem").string()};
    memes.wiki.clock.sleep = [](std::chrono::steady_clock::duration) {};
    memes.wiki.clock.now = [this] { return now += std::chrono::seconds(1); };
  }
  std::expected<SyncOutcome, AppError> run(bool full = false) {
    return run_meme_sync(memes, config(), full);
  }
  std::filesystem::path config() { return dir.path() / "config"; }
  template <class Fn>
  auto in_store(Fn&& fn) {
    return with_meme_store(memes.store, memes_folder(config()), std::forward<Fn>(fn));
  }
  void set_meta(const std::string& key, const std::string& value) {
    ASSERT_TRUE(in_store([&](MemeStore& s) { return write_meme_meta(s.conn, key, value); }));
  }
  std::vector<std::string> slugs() {
    auto rows = in_store([](MemeStore& s) { return load_live_memes(s.conn); });
    std::vector<std::string> out;
    for (const auto& e : rows.value()) out.push_back(e.site->slug + "@" + e.site->updated_at);
    std::ranges::sort(out);
    return out;
  }
  std::vector<std::string> offsets() {
    std::vector<std::string> out;
    for (const auto& r : server->requests())
      out.push_back(r.target.substr(r.target.find("offset=") + 7));
    return out;
  }

  testing::TempDir dir;
  std::unique_ptr<testing::FakeModelServer> server;
  MemeSlots memes;
  SteadyTime now = SteadyTime{} + std::chrono::hours(1000);
};

TEST_F(SyncRun, AnIncrementalRunStopsAtThePageThatEndsBeforeTheCutoff) {
  // Watermark 2024-05-10; the cutoff is a day before it.
  set_meta("watermark", "1715299200000000");
  set_meta("last_full_scan_at", std::to_string(runtime::wall_clock_seconds() - 2591000));
  Json second = thirty("b", "2024-05-09T12:00:00Z");
  second[29] = wiki_entry("b29", "2024-05-01T00:00:00Z");
  Json first = thirty("a", "2024-05-20T00:00:00Z");
  first[0] = wiki_entry("a0", "2024-01-01T00:00:00Z");  // earlier entries do not stop it
  first[1] = wiki_entry("dup", "2024-05-20T00:00:00Z", "旧");
  second[0] = wiki_entry("dup", "2024-05-21T00:00:00Z", "新");
  ASSERT_TRUE(server->script(Json::array({page(0, first, true), page(30, second, true)})));
  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(offsets(), (std::vector<std::string>{"0", "30"}));
  EXPECT_EQ(std::get<BatchCounts>(*outcome).added, 59u);  // "dup" twice, kept once
  auto stored = slugs();
  EXPECT_NE(std::ranges::find(stored, "dup@2024-05-21T00:00:00Z"), stored.end());
}

TEST_F(SyncRun, ThirtyDaysSinceTheLastFullScanMakesTheNextOneFull) {
  // The run reads the real clock after the stamp is set: the day-short case
  // keeps a minute in hand so that a slow machine cannot tip it over.
  const struct {
    std::int64_t age;
    bool full;
  } cases[] = {{2592000 - 60, false}, {2592000, true}};
  for (const auto& c : cases) {
    server->reset();
    set_meta("last_full_scan_at", std::to_string(runtime::wall_clock_seconds() - c.age));
    set_meta("list_etag", "\"old\"");
    ASSERT_TRUE(
        server->script(page(0, Json::array({wiki_entry("a", "2024-05-01T00:00:00Z")}), false)));
    ASSERT_TRUE(run());
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    // Only an incremental run asks conditionally.
    EXPECT_EQ(seen[0].header("If-None-Match").empty(), c.full) << c.age;
  }
}

TEST_F(SyncRun, TheBodiesOfOneRunAreBoundedAsAWhole) {
  // 33 pages of just under 2 MiB each: every page is fine, the run is not.
  const std::string long_text(69000, 'x');
  Json entries = Json::array();
  for (int i = 0; i < 33 * 30; ++i) {
    Json e = wiki_entry("s" + std::to_string(100000 + i), "2024-05-01T00:00:00Z");
    e["summary"] = long_text;
    entries.push_back(e);
  }
  ASSERT_TRUE(server->set_wiki({{"entries", entries}}));
  auto outcome = run(true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), kWikiTooLarge);
  EXPECT_TRUE(slugs().empty());
}

TEST_F(SyncRun, ACatalogueBeyondTheLastOffsetIsRefusedWhole) {
  // The wiki claims more after every page.
  memes.wiki.clock.now = [this] { return now; };
  Json script = Json::array();
  for (std::uint64_t offset = 0; offset <= 99990; offset += 30)
    script.push_back(
        page(offset, thirty("p" + std::to_string(offset) + "-", "2024-05-01T00:00:00Z"), true));
  ASSERT_TRUE(server->script(script));
  auto outcome = run(true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), kCatalogueTooLong);
  EXPECT_EQ(server->pending(), 0u);
  EXPECT_TRUE(slugs().empty());
}

}  // namespace
}  // namespace quillstead::memes::run_test
