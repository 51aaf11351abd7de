// The wiki road against the fake wiki on 127.0.0.1 over real TLS, with the
// gate's clock replaced so that the waits it asks for are recorded, not slept.
#include "memes/sync/wiki_http.h"

#include <gtest/gtest.h>

#include <vector>

#include "json/value.h"
#include "servers/fake_model_server.h"
#include "support/temp_dir.h"

namespace quillstead::memes {
namespace {

using namespace std::chrono_literals;
using json::Json;

const std::string kList = "/api/v1/public/memes?limit=30&offset=0";
const std::string kDetail = "/api/v1/public/memes/abc";

// One access and one fake clock serve a whole test, so a wait left behind by one request meets the
// next. Tests add to fake_now to let such a wait run out.
class WikiHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // The server's certificate authority has to be on disk before a request goes out, since the
    // address below names this file for TLS.
    ASSERT_TRUE(server->save_ca(dir.path() / "ca.pem"));
    access.address = {server->base_url(), (dir.path() / "ca.pem").string()};
    access.clock.now = [this] { return fake_now; };
    // Sleeping records the wait and moves the fake time on by it, so the gate sees the wait as
    // served without the test taking that long.
    access.clock.sleep = [this](std::chrono::steady_clock::duration d) {
      waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
      fake_now += d;
    };
  }
  // A failed ASSERT here leaves only this helper; the calling test carries on.
  void script(Json replies) { ASSERT_TRUE(server->script(std::move(replies))); }
  std::expected<WikiReply, AppError> get(const std::string& target,
                                         std::optional<std::string> inm = std::nullopt) {
    return wiki_get(access, target, inm, 400ms);
  }
  std::string error_of(const std::expected<WikiReply, AppError>& r) {
    return r ? std::string("<ok>") : r.error().text();
  }

  testing::TempDir dir;
  std::unique_ptr<testing::FakeModelServer> server;
  WikiAccess access;
  // Starting well after the clock's zero puts a default SteadyTime in the past.
  SteadyTime fake_now = SteadyTime{} + 1000h;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(WikiHttp, AJsonReplyGivesItsBodyAndTagAndTheRequestCarriesItsHeaders) {
  // The media type is matched whatever its case and with a charset after it, and the weak tag must
  // come back unaltered, prefix and quotes included.
  script({{"route", "wikiList"},
          {"headers", {{"Content-Type", "Application/JSON; charset=utf-8"}, {"ETag", "W/\"v1\""}}},
          {"body", "{\"a\":1}"}});
  auto r = get(kList, "\"old\"");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->not_modified);
  EXPECT_EQ(r->body, "{\"a\":1}");
  EXPECT_EQ(r->etag, "W/\"v1\"");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, kList);
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), kWikiUserAgent);
  EXPECT_EQ(seen[0].header("If-None-Match"), "\"old\"");

  // The next request keeps the spacing after the last piece.
  script({{"route", "wikiList"}, {"json", Json::object()}});
  ASSERT_TRUE(get(kList));
  // One wait in all: the first request went out at once, and the second waited the full 400 ms
  // because the fake time had not moved since.
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], 400ms);
  // The tag received with the first reply is not sent by itself; the caller has to pass it.
  EXPECT_EQ(server->requests()[1].header("If-None-Match"), "");
}

TEST_F(WikiHttp, EachRefusedReplyHasItsOwnText) {
  // Exactly the cap, so one more space is too large. Spaces alone are not JSON, so the exact case
  // below also shows that the body is handed on unparsed.
  const std::string big(kWikiBodyCap, ' ');
  struct Case {
    const char* what;
    Json reply;
    std::optional<std::string> inm;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"403", {{"status", 403}}, {}, kWikiRefused},
      {"404", {{"status", 404}}, {}, kWikiNotFound},
      {"301 not followed",
       {{"status", 301}, {"headers", {{"Location", "/x"}}}},
       {},
       kWikiUnexpected},
      {"304 unasked", {{"status", 304}}, {}, kWikiUnexpected},
      {"418", {{"status", 418}}, {}, kWikiUnexpected},
      {"html", {{"headers", {{"Content-Type", "text/html"}}}, {"body", "<p>"}}, {}, kWikiNotData},
      {"no type", {{"body", "{}"}}, {}, kWikiNotData},
      {"one byte over",
       {{"headers", {{"Content-Type", "application/json"}}}, {"body", big + " "}},
       {},
       kWikiTooLarge},
      {"broken body",
       {{"headers", {{"Content-Type", "application/json"}}},
        {"body", "{\"long\":1}"},
        {"drop", "midBody"}},
       {},
       kWikiBrokeOff},
      {"no reply", {{"drop", "beforeReply"}}, {}, kWikiUnreachable},
  };
  for (const auto& c : cases) {
    // Clears the recorded requests, so that the count of one below belongs to this case alone.
    server->reset();
    Json reply = c.reply;
    reply["route"] = "wikiDetail";
    script(reply);
    EXPECT_EQ(error_of(wiki_get(access, kDetail, c.inm, 300ms)), c.text) << c.what;
    // A detail request is never repeated after a transport failure.
    EXPECT_EQ(server->requests().size(), 1u) << c.what;
  }
  server->reset();
  script({{"route", "wikiDetail"},
          {"headers", {{"Content-Type", "application/json"}}},
          {"body", big}});
  auto exact = wiki_get(access, kDetail, std::nullopt, 300ms);
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->body.size(), kWikiBodyCap);
  // The same status was refused above as unasked; with a tag sent along it means the caller's copy
  // still holds.
  script({{"route", "wikiDetail"}, {"status", 304}});
  auto unchanged = wiki_get(access, kDetail, "\"d\"", 300ms);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->not_modified);
}

TEST_F(WikiHttp, AListRequestIsRepeatedTwiceAfterTransportFailures) {
  script(Json::array({{{"route", "wikiList"}, {"drop", "beforeReply"}},
                      {{"route", "wikiList"}, {"drop", "beforeReply"}},
                      {{"route", "wikiList"}, {"drop", "beforeReply"}}}));
  EXPECT_EQ(error_of(get(kList)), kWikiUnreachable);
  EXPECT_EQ(server->requests().size(), 3u);
  // Two waits for three tries: the third failure ends the request without another sleep.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1500ms, 3000ms}));

  waits.clear();
  // An hour outlasts whatever wait the failures above left on the gate.
  fake_now += 1h;
  script(Json::array({{{"route", "wikiList"}, {"drop", "beforeReply"}},
                      {{"route", "wikiList"}, {"json", {{"ok", true}}}}}));
  auto r = get(kList);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "{\"ok\":true}");
}

TEST_F(WikiHttp, BusyRepliesBackOffAndTheFifthEndsTheRequest) {
  Json busy = Json::array();
  for (int i = 0; i < 5; ++i) busy.push_back({{"route", "wikiList"}, {"status", 503}});
  script(busy);
  EXPECT_EQ(error_of(get(kList)), kWikiBusy);
  EXPECT_EQ(server->requests().size(), 5u);
  // The wait doubles from 1.5 s, and the fifth busy reply ends the request without sleeping.
  // Another doubling would give 24 s, but the next caller below waits 15 s, which shows the cap.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1500ms, 3000ms, 6000ms, 12000ms}));
  // The last backoff (15 s) still holds for the next caller.
  waits.clear();
  script({{"route", "wikiList"}, {"json", Json::object()}});
  ASSERT_TRUE(get(kList));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{15000ms}));
}

TEST_F(WikiHttp, RetryAfterMovesTheGateButNeverBeyondFiveMinutes) {
  script(Json::array({{{"route", "wikiList"}, {"status", 429}, {"headers", {{"Retry-After", "2"}}}},
                      {{"route", "wikiList"}, {"json", Json::object()}}}));
  ASSERT_TRUE(get(kList));
  // The header's 2 s is waited, not the 1.5 s that a first busy reply gets without one.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2000ms}));

  // Sixty seconds ahead is more than the gate waits: busy at once, and for
  // every request within that time.
  fake_now += 1h;
  script({{"route", "wikiList"}, {"status", 429}, {"headers", {{"Retry-After", "60"}}}});
  EXPECT_EQ(error_of(get(kList)), kWikiBusy);
  // Two requests from the first part and one now; the server is not reset in this test.
  EXPECT_EQ(server->requests().size(), 3u);
  // Leaves 60 - 44 = 16 s, still too long to wait, while the backoff test above waits out 15 s.
  // The detail request is refused too, as both targets share the gate, and the count shows that
  // nothing was sent.
  fake_now += 44s;
  EXPECT_EQ(error_of(get(kDetail)), kWikiBusy);
  EXPECT_EQ(server->requests().size(), 3u);

  // A huge Retry-After locks the wiki out for 300 s, not for days.
  fake_now += 1h;
  // The second reply stays queued while the gate refuses requests, and is used up by the last one.
  script(Json::array(
      {{{"route", "wikiList"}, {"status", 503}, {"headers", {{"Retry-After", "99999999"}}}},
       {{"route", "wikiList"}, {"json", Json::object()}}}));
  EXPECT_EQ(error_of(get(kList)), kWikiBusy);
  fake_now += 280s;  // 20 s before the gate opens
  EXPECT_EQ(error_of(get(kList)), kWikiBusy);
  // Now 287 s of the 300 have passed, and the remaining 13 s are short enough to wait.
  fake_now += 7s;
  // Drops the 2000 ms recorded at the start; the refused requests added no waits.
  waits.clear();
  ASSERT_TRUE(get(kList));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{13000ms}));
}

TEST(RetryAfter, SecondsOrAnHttpDateAfterItsDayName) {
  // Dates are measured from this moment, 12:00:00 on 1 May 2024: one at 12:00:30 gives 30, and one
  // already past gives 0, not a negative wait. Plain seconds may carry a plus sign and outer
  // spaces and go up to the largest 64-bit value; one more gives no delay at all. A date needs its
  // day name, an exactly cased month, a day that exists and GMT.
  const auto now = std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(12);
  const struct {
    std::optional<std::string> value;
    std::optional<std::uint64_t> wait;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"2", 2},
      {" +7 ", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 0},
      {"Wed, 01 May 2024 12:00:30 GMT", 30},
      {"21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"Wed, 01 may 2024 12:00:30 GMT", std::nullopt},
      {"Wed, 31 Feb 2024 12:00:30 GMT", std::nullopt},
      {"Wed, 01 May 2024 12:00:30 UTC", std::nullopt},
      {"5\x80", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_after_delay(c.value, now), c.wait) << c.value.value_or("<none>");
}

}  // namespace
}  // namespace quillstead::memes
