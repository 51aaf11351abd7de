// The sync commands and meme_get through the whole application, against the
// fake wiki on 127.0.0.1 over real TLS.
#include "commands/memes/sync_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>

#include "json/value.h"
#include "memes/db/backups.h"
#include "memes/db/batch.h"
#include "memes/db/store.h"
#include "servers/fake_model_server.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

// The index determines slug, title and summary, so the same i describes the same entry in any
// catalogue. Passing another updated time is how a test makes the wiki revise an entry.
Json wiki_entry(int i, const std::string& updated = "2024-05-01T12:00:00Z") {
  const std::string n = std::to_string(i);
  return {{"slug", "s" + n},
          {"title", "梗" + n},
          {"summary", "释义" + n},
          {"tags", {"2019"}},
          {"updated_at", updated}};
}

Json catalogue(int count) {
  Json entries = Json::array();
  for (int i = 0; i < count; ++i) entries.push_back(wiki_entry(i));
  return {{"entries", entries}};
}

// Builds one scripted list reply by hand, for cases the fake wiki would not serve itself. Items
// are numbered from the offset, so the page at 30 holds s30 to s59 and does not repeat slugs of
// the page before it.
Json list_page(std::uint64_t offset, int count, bool more) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) items.push_back(wiki_entry(static_cast<int>(offset) + i));
  return {
      {"route", "wikiList"},
      {"json", {{"schema_version", 1}, {"items", items}, {"offset", offset}, {"has_more", more}}}};
}

class SyncCommands : public ::testing::Test {
 protected:
  // The server has to be running and its CA certificate saved before fresh_app, which hands both
  // the address and the certificate path to the application.
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(ca.path() / "ca.pem"));
    fresh_app();
  }
  void fresh_app() {
    // The old application must be gone before the next one starts on the same folders. Assigning
    // directly would construct the new one first and leave both alive for a moment.
    app.reset();
    // The same folders each time: only the process's state starts over.
    app =
        std::make_unique<testing::RunningApp>(std::vector<std::string>{"quillstead"}, root.path());
    // Set after each start because the address lives in process state, which does not survive from
    // one application to the next.
    app->shell().state<session::AppState>().meme_state.wiki.address = {
        server->base_url(), (ca.path() / "ca.pem").string()};
  }
  testing::Answer call(const std::string& cmd, Json args = Json::object()) {
    return app->call("main", cmd, std::move(args));
  }
  Json status() { return call("meme_sync_status").value; }
  // Runs one sync to its end. A refused start is reported here, yet the current status is still
  // returned, so callers can go on to their own checks.
  Json sync(const std::string& mode = "auto") {
    auto started = call("meme_sync_start", {{"mode", mode}});
    EXPECT_TRUE(started.ok) << started.value.dump();
    return wait_idle();
  }
  // Polls until the phase leaves "list". After 60 seconds it gives up and returns the last status
  // as it is, so a hanging run shows up in the caller's checks instead of blocking the test.
  Json wait_idle() {
    const auto until = std::chrono::steady_clock::now() + 60s;
    Json s = status();
    while (s["phase"] == "list" && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      s = status();
    }
    return s;
  }
  fs::path db_file() { return memes::memes_folder(app->shell().folders().config) / "memes.db"; }
  // Every row and meta value, for "nothing was written".
  std::string snapshot() {
    // Reads through a connection of its own, bypassing the application. A missing file gives "<no
    // file>", while a database with nothing to list gives "#", so the two cannot be confused.
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadOnly);
    if (!c) return "<no file>";
    auto rows =
        db::query_text(*c,
                       "SELECT COALESCE(group_concat(id || site_slug || fields || site || gone, "
                       "'|'), '') FROM memes");
    // The time of the last sync is left out, so that a new time stamp alone does not count as a
    // difference.
    auto meta = db::query_text(*c,
                               "SELECT COALESCE(group_concat(key || '=' || value, '|'), '') FROM "
                               "meta WHERE key<>'last_sync_at'");
    return rows.value().value_or("") + "#" + meta.value().value_or("");
  }
  // Ids are assigned by the local database, so tests look them up by slug. The result is 0 when no
  // row has that slug.
  std::int64_t id_of(const std::string& slug) {
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadOnly);
    auto id = db::query_int64(*c, "SELECT id FROM memes WHERE site_slug=?1", slug);
    return id.value().value_or(0);
  }
  // The row's cached detail as stored, "<null>" without one.
  std::string detail_column(std::int64_t id) {
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadOnly);
    auto d = db::query_text(*c, "SELECT COALESCE(detail, '<null>') FROM memes WHERE id=?1", id);
    return d.value().value_or("<no row>");
  }
  template <class Fn>
  void in_store(Fn&& fn) {
    // Uses the application's own store slot, so the change goes through the same store that the
    // commands use.
    auto& slots = app->shell().state<session::AppState>().meme_state;
    auto done = memes::with_meme_store(slots.store, db_file().parent_path(), std::forward<Fn>(fn));
    ASSERT_TRUE(done) << done.error().debug();
  }
  // Counts by the start of the request target. List requests continue with "?limit=" and detail
  // requests with "/" and the slug, so the prefix ending in a slash leaves the list requests out.
  std::size_t requests_to(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target.starts_with(prefix) ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order: the application goes first, then the server it talks
  // to, then the two directories they use. Keep this order when adding members.
  testing::TempDir ca;
  testing::TempDir root;
  std::unique_ptr<testing::FakeModelServer> server;
  std::unique_ptr<testing::RunningApp> app;
};

TEST_F(SyncCommands, DownloadsTheCatalogueThenFindsItUpToDate) {
  EXPECT_EQ(status(), Json::parse(R"({"phase":"idle","done":0,"added":0,"changed":0,"gone":0,)"
                                  R"("message":null,"failed":false})"));
  ASSERT_TRUE(server->set_wiki(catalogue(65)));
  auto started = call("meme_sync_start", {{"mode", "auto"}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  EXPECT_EQ(started.value, Json::parse(R"({"phase":"list","done":0,"added":0,"changed":0,"gone":0,)"
                                       R"("message":null,"failed":false})"));
  // Sent while the first run is still going. One run at a time is allowed, and asking for a
  // different mode makes no difference.
  auto second = call("meme_sync_start", {{"mode", "fullCheck"}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "目录正在更新");

  auto done = wait_idle();
  EXPECT_EQ(done["message"], "目录已更新 · 新增 65 条，改动 0 条，下架 0 条");
  EXPECT_EQ(done["done"], 65);
  EXPECT_EQ(done["added"], 65);
  EXPECT_EQ(done["failed"], false);
  // Pages hold 30 entries, so 65 entries take three requests, at offsets 0, 30 and 60. The prefix
  // ends before the offset's value and so matches all three.
  EXPECT_EQ(requests_to("/api/v1/public/memes?limit=30&offset="), 3u);

  // The list's tag changed but no entry did: every page is read again and
  // no row is written.
  const auto rows_before = snapshot().substr(0, snapshot().find('#'));
  ASSERT_TRUE(server->set_wiki(catalogue(65)));
  auto again = sync();
  EXPECT_EQ(again["message"], "目录已更新 · 新增 0 条，改动 0 条，下架 0 条");
  EXPECT_EQ(snapshot().substr(0, snapshot().find('#')), rows_before);

  // Nothing changed at all: one conditional request.
  server->reset();
  ASSERT_TRUE(server->set_wiki(catalogue(65)));
  // This run stores the new tag. Without it the next run would still hold the old tag and would
  // read the pages again.
  auto first_tag = sync();  // reset gave the list a new tag
  ASSERT_EQ(first_tag["failed"], false);
  // Counted after the run above, so that exactly one more request can be demanded of the next run.
  const auto asked = server->requests().size();
  auto cached = sync();
  EXPECT_EQ(cached["message"], "目录已是最新");
  EXPECT_EQ(cached["added"], 0);
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), asked + 1);
  EXPECT_FALSE(seen.back().header("If-None-Match").empty());
}

TEST_F(SyncCommands, EveryBadCatalogueLeavesTheLocalOneAndShowsItsText) {
  ASSERT_TRUE(server->set_wiki(catalogue(3)));
  auto seeded = sync();
  ASSERT_EQ(seeded["added"], 3) << seeded.dump();
  // Taken after a good sync of three entries, so that each failure below has rows and meta values
  // it could damage.
  const std::string before = snapshot();

  auto v2 = list_page(0, 1, false);
  v2["json"]["schema_version"] = 2;
  // The first request asks for offset 0 but this reply claims 30. A page that does not match its
  // request must be refused, not stored.
  auto wrong_offset = list_page(0, 1, false);
  wrong_offset["json"]["offset"] = 30;
  const struct {
    const char* what;
    Json script;
    std::string_view text;
  } cases[] = {
      {"empty",
       {{"route", "wikiList"},
        {"json",
         {{"schema_version", 1}, {"items", Json::array()}, {"offset", 0}, {"has_more", false}}}},
       "梗维基返回了空目录，本机词库已保留，请稍后重试"},
      {"new version", v2, "梗维基接口版本已变化，请升级软件后重试"},
      {"bad page", wrong_offset, "梗维基目录格式不正确，本机词库已保留"},
      {"not json",
       {{"route", "wikiList"}, {"headers", {{"Content-Type", "application/json"}}}, {"body", "{"}},
       "梗维基返回的数据格式不符合预期，请稍后重试"},
      {"too large",
       {{"route", "wikiList"},
        {"headers", {{"Content-Type", "application/json"}}},
        {"chunks", {{{"data", std::string(65536, ' ')}, {"repeat", 40}}}}},
       "梗维基返回的数据过大，请稍后重试"},
      {"html page",
       {{"route", "wikiList"}, {"headers", {{"Content-Type", "text/html"}}}, {"body", "<p>"}},
       "梗维基返回了非数据页面，请稍后再试"},
      {"busy",
       {{"route", "wikiList"}, {"status", 429}, {"headers", {{"Retry-After", "60"}}}},
       "梗维基现在比较忙，请稍后重试"},
      {"unreachable",
       Json::array({{{"route", "wikiList"}, {"drop", "beforeReply"}},
                    {{"route", "wikiList"}, {"drop", "beforeReply"}},
                    {{"route", "wikiList"}, {"drop", "beforeReply"}}}),
       "连不上梗维基，请检查网络后重试"},
      {"third page",
       Json::array({list_page(0, 30, true),
                    list_page(30, 30, true),
                    {{"route", "wikiList"}, {"status", 403}}}),
       "梗维基拒绝了这次访问，请稍后再试"},
  };
  // Each case starts from the same three stored entries and must leave them as they were. The
  // oversized reply is 65536 bytes sent 40 times, 2,621,440 in all. The unreachable case queues
  // three drops, so up to three attempts in a row get no reply.
  for (const auto& c : cases) {
    server->reset();
    ASSERT_TRUE(server->script(c.script)) << c.what;
    auto s = sync("fullCheck");
    EXPECT_EQ(s["message"], c.text) << c.what;
    EXPECT_EQ(s["failed"], true) << c.what;
    EXPECT_EQ(s["phase"], "idle") << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
    if (std::string_view(c.what) == "third page") {
      // Two full pages arrived before the refusal, so 60 entries count as done. The unchanged
      // snapshot shows that none of them were written: a run stores nothing until the whole list
      // has been read.
      EXPECT_EQ(s["done"], 60);
    }
    fresh_app();  // a busy wiki keeps the gate shut for this app
  }
}

TEST_F(SyncCommands, ACancelStopsTheRunAndOnlyTheCancelIsNoFailure) {
  // At 30 entries a page this is five pages, which leaves room to cancel between the first and the
  // last.
  ASSERT_TRUE(server->set_wiki(catalogue(150)));
  ASSERT_TRUE(call("meme_sync_start", {{"mode", "auto"}}).ok);
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Waits for the first page to be counted, so the cancel meets a run that is under way and has
  // something to discard.
  while (status()["done"] == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(call("meme_sync_cancel").value.is_null());
  // The cancel is a request, not an immediate stop: the call returns while the phase is still
  // "list", and the run ends a little later.
  auto pending = status();
  EXPECT_EQ(pending["phase"], "list");
  EXPECT_EQ(pending["message"], "正在取消下载…");
  auto ended = wait_idle();
  EXPECT_EQ(ended["message"], "目录更新已取消");
  EXPECT_EQ(ended["failed"], false);
  // At least the first page was counted, but not all five. The store then holds neither entry rows
  // nor meta values, so the pages already read were dropped.
  EXPECT_GE(ended["done"].get<int>(), 30);
  EXPECT_LT(ended["done"].get<int>(), 150);
  EXPECT_EQ(snapshot(), "#");

  // A cancel while idle changes nothing.
  EXPECT_TRUE(call("meme_sync_cancel").ok);
  EXPECT_EQ(status()["message"], "目录更新已取消");

  // Another run goes through.
  auto full = sync();
  EXPECT_EQ(full["added"], 150);
  EXPECT_EQ(full["failed"], false);

  // A failure met while a cancel is pending is still a failure.
  server->reset();
  // The delay keeps the reply back for 1.5 seconds, long enough for the cancel to arrive while the
  // request is still open.
  ASSERT_TRUE(server->script({{"route", "wikiList"}, {"status", 403}, {"delayMs", 1500}}));
  ASSERT_TRUE(call("meme_sync_start", {{"mode", "fullCheck"}}).ok);
  const auto sent_by = std::chrono::steady_clock::now() + 10s;
  // Waits until the server has seen the request. A cancel sent earlier could end the run before
  // the refusal is ever met.
  while (server->requests().empty() && std::chrono::steady_clock::now() < sent_by)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(call("meme_sync_cancel").ok);
  auto refused = wait_idle();
  EXPECT_EQ(refused["message"], "梗维基拒绝了这次访问，请稍后再试");
  EXPECT_EQ(refused["failed"], true);
}

TEST_F(SyncCommands, StartIsRefusedForABadModeOrWhenMemesAreOff) {
  // The mode is missing, in the wrong case, or a number. Mode names are matched exactly, so
  // "FullCheck" is not "fullCheck".
  for (Json args : {Json::object(), Json{{"mode", "FullCheck"}}, Json{{"mode", 1}}}) {
    auto r = call("meme_sync_start", args);
    EXPECT_FALSE(r.ok) << args.dump();
  }
  // Written while the application runs; the next call already obeys it. Status and cancel still
  // answer with memes off, while start and meme_get refuse.
  testing::write_prefs_file(app->shell().folders().config,
                            Json{{"modules", {{"memes", false}}}}.dump());
  auto off = call("meme_sync_start", {{"mode", "auto"}});
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.value, "梗词库已在设置里关闭");
  EXPECT_EQ(status()["phase"], "idle");
  EXPECT_TRUE(call("meme_sync_cancel").ok);
  EXPECT_FALSE(call("meme_get", {{"id", 1}}).ok);
}

TEST_F(SyncCommands, AnEntrysDetailIsDownloadedOnceAndAFailureIsKept) {
  Json wiki = catalogue(2);
  // Only s0 has a detail page. The fake wiki has none for s1, which provides the failing download
  // further down.
  wiki["details"] = {{"s0", "<p>第一段</p><h2>来源</h2><p>出处文字</p>"}};
  ASSERT_TRUE(server->set_wiki(wiki));
  ASSERT_EQ(sync()["added"], 2);
  const auto a = id_of("s0"), b = id_of("s1");

  auto plain = call("meme_get", {{"id", a}});
  ASSERT_TRUE(plain.ok) << plain.value.dump();
  EXPECT_EQ(plain.value["entry"]["detailState"], "none");
  EXPECT_TRUE(plain.value["original"].is_null());
  // Without "load" the command answers from the local row and sends no detail request, leaving the
  // state at "none".
  EXPECT_EQ(requests_to("/api/v1/public/memes/"), 0u);

  // The second pass must give the same answer from the cached detail, which is why one request is
  // expected after two loads. The summary now comes from the detail's first paragraph, and the
  // text under the source heading becomes the origin.
  for (int i = 0; i < 2; ++i) {
    auto loaded = call("meme_get", {{"id", a}, {"load", true}, {"forAi", nullptr}});
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    EXPECT_EQ(loaded.value["entry"]["detailState"], "ready");
    EXPECT_EQ(loaded.value["entry"]["summary"], "第一段");
    EXPECT_EQ(loaded.value["entry"]["origin"], "出处文字");
  }
  EXPECT_EQ(requests_to("/api/v1/public/memes/s0"), 1u);

  // A failed download does not fail the command. The entry is still returned, with the error
  // inside it.
  auto missing = call("meme_get", {{"id", b}, {"load", true}});
  ASSERT_TRUE(missing.ok) << missing.value.dump();
  EXPECT_EQ(missing.value["entry"]["detailState"], "failed");
  EXPECT_EQ(missing.value["entry"]["detailError"], "梗维基暂时找不到此内容");
  // The recorded failure holds back further attempts: "load" alone asks the wiki nothing more. It
  // takes "retry", as below, to send another request.
  EXPECT_TRUE(call("meme_get", {{"id", b}, {"load", true}}).ok);
  EXPECT_EQ(requests_to("/api/v1/public/memes/s1"), 1u);
  ASSERT_TRUE(server->change_wiki({{"details", {{"s1", "<p>补上了</p>"}}}}));
  auto retried = call("meme_get", {{"id", b}, {"retry", true}});
  EXPECT_EQ(retried.value["entry"]["detailState"], "ready");
  EXPECT_EQ(retried.value["entry"]["summary"], "补上了");
  EXPECT_TRUE(retried.value["entry"]["detailError"].is_null());

  // The wiki revises the entry but not its detail: the next read asks
  // conditionally and keeps the texts under the new revision.
  ASSERT_TRUE(server->change_wiki({{"entries", {wiki_entry(0, "2024-06-01T00:00:00Z")}}}));
  auto resync = sync();
  EXPECT_EQ(resync["changed"], 1) << resync.dump();
  // The stored detail belongs to the old revision, so the entry no longer counts as ready until it
  // has been checked again.
  EXPECT_EQ(call("meme_get", {{"id", a}}).value["entry"]["detailState"], "none");
  // Clears the request log, so the single request seen below is the conditional one for this
  // entry.
  server->reset();
  ASSERT_TRUE(server->set_wiki(wiki));
  auto again = call("meme_get", {{"id", a}, {"load", true}});
  EXPECT_EQ(again.value["entry"]["detailState"], "ready");
  EXPECT_EQ(again.value["entry"]["origin"], "出处文字");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].header("If-None-Match").empty());

  EXPECT_FALSE(call("meme_get", {{"id", a}, {"load", "yes"}}).ok);
  auto gone = call("meme_get", {{"id", 9999}});
  EXPECT_EQ(gone.value, "找不到这个词条");
}

TEST_F(SyncCommands, AnUnusableDetailReplyIsRecordedAndNothingIsCached) {
  ASSERT_TRUE(server->set_wiki(catalogue(1)));
  ASSERT_EQ(sync()["added"], 1);
  const auto a = id_of("s0");
  // The part shared by all replies. Each case is merged into a copy of it, so that no field of one
  // case carries over to the next.
  const Json detail = {{"route", "wikiDetail"}};
  struct Case {
    const char* what;
    Json reply;
    const char* error;
  };
  const Case cases[] = {
      // Nothing cached, so nothing was asked conditionally: a 304 is unexpected.
      {"304 with no cached detail", {{"status", 304}}, "梗维基返回了意外的状态，请稍后再试"},
      {"a later format",
       {{"json", {{"schema_version", 2}, {"item", {{"content_html", "<p>新格式</p>"}}}}}},
       "梗维基接口版本已变化，请升级软件后重试"},
      {"HTML of white space only",
       {{"json", {{"schema_version", 1}, {"item", {{"content_html", " \n\t\u3000 "}}}}}},
       "梗维基暂时没有这条释义"},
      {"no HTML in the item",
       {{"json", Json::array({1, Json::array()})}},
       "梗维基暂时没有这条释义"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json reply = detail;
    reply.update(c.reply);
    ASSERT_TRUE(server->script(reply));
    // Uses "retry" because the failure recorded by one case would otherwise keep the next from
    // asking at all.
    auto got = call("meme_get", {{"id", a}, {"retry", true}});
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["entry"]["detailState"], "failed");
    EXPECT_EQ(got.value["entry"]["detailError"], c.error);
    EXPECT_EQ(detail_column(a), "<null>");
    // Nothing is left in the script, so the error came from this case's reply and not from an
    // answer stored earlier.
    EXPECT_EQ(server->pending(), 0u);
    EXPECT_EQ(server->requests().back().header("If-None-Match"), "");
  }
}

TEST_F(SyncCommands, ARestoreOrASyncDuringTheDownloadDropsIt) {
  ASSERT_TRUE(server->set_wiki(catalogue(1)));
  ASSERT_EQ(sync()["added"], 1);
  const auto a = id_of("s0");
  // Backed up before any detail is downloaded, so restoring it yields a row with the same id and
  // no detail.
  in_store([](memes::MemeStore& store) { return memes::backup_memes_db(store); });

  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    const char* state;
  };
  // The last case is the control: the same reply is stored when nothing interferes, so the other
  // two were dropped because of what happened meanwhile. It has to stay last, since a cached
  // detail would stop later loads from asking the wiki.
  const Case cases[] = {
      {"a backup restored", [&] { EXPECT_TRUE(call("meme_restore_backup").ok); }, "none"},
      {"a sync that revised the entry",
       [&] {
         memes::SiteEntry revised;
         // The same slug with a later updated time, so the row found after the download is no
         // longer the revision the download was started for.
         revised.slug = "s0";
         revised.title = "梗0";
         revised.updated_at = "2024-07-01T00:00:00Z";
         in_store([&](memes::MemeStore& store) {
           return memes::apply_sync_batch(store, {revised}, false, std::nullopt);
         });
       },
       "none"},
      {"nothing", [] {}, "ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server->script(
        {{"route", "wikiDetail"},
         {"delayMs", 800},
         {"json", {{"schema_version", 1}, {"item", {{"content_html", "<p>迟来的释义</p>"}}}}}}));
    const std::size_t before = requests_to("/api/v1/public/memes/s0");
    // The command does not return until the delayed reply has come, so it runs on another thread
    // while this one makes the change.
    auto pending = std::async(std::launch::async, [&] {
      return call("meme_get", {{"id", a}, {"load", true}});
    });
    const auto until = std::chrono::steady_clock::now() + 5s;
    // The change must fall between the request and its reply. Waiting for the count to rise proves
    // the request was sent, and the 800 ms delay leaves time to act.
    while (requests_to("/api/v1/public/memes/s0") == before &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_GT(requests_to("/api/v1/public/memes/s0"), before);
    c.meanwhile();
    auto got = pending.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["entry"]["detailState"], c.state);
    // A dropped download is not a failure. No error is recorded, so a later plain "load" asks
    // again, as the next case relies on.
    EXPECT_TRUE(got.value["entry"]["detailError"].is_null());
    EXPECT_EQ(detail_column(a) == "<null>", std::string(c.state) == "none");
  }
  EXPECT_EQ(call("meme_get", {{"id", a}}).value["entry"]["summary"], "迟来的释义");
}

}  // namespace
}  // namespace quillstead::commands
