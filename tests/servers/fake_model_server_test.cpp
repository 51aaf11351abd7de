// The fake model server seen from a real HTTPS client (libcurl): its CA, the
// scripted replies in both dialects, dropped connections, and the requests it
// hands back through the control endpoint.
#include "servers/fake_model_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "json/value.h"
#include "support/temp_dir.h"

namespace quillstead::testing {
namespace {

using json::Json;

// One transfer as the client saw it. Code and status answer different questions: a reply cut off
// midway has a failing code together with status 200, and the status stays 0 when no response line
// arrived. Tests of dropped connections therefore look at both.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::size_t pieces = 0;  // how many times the body arrived in parts
};

// Without ca_pem or ca_file the transfer uses libcurl's default trust. ca_pem is borrowed, not
// owned, so the string has to outlive the fetch call.
struct FetchOptions {
  std::string method = "GET";
  std::vector<std::string> headers;
  std::string body;
  const std::string* ca_pem = nullptr;  // trust this CA alone
  std::string ca_file;
  long timeout_ms = 10'000;
};

// A POST with an empty body, for tests that care about the reply and not about what was asked.
FetchOptions posted() {
  FetchOptions o;
  o.method = "POST";
  return o;
}

FetchOptions timed_out_after(long ms) {
  FetchOptions o;
  o.timeout_ms = ms;
  return o;
}

FetchOptions trusting_file(const std::string& ca_file) {
  FetchOptions o;
  o.ca_file = ca_file;
  return o;
}

// libcurl calls this once for every stretch of body it delivers, and returning any number other
// than n would abort the transfer. Counting the calls lets the streaming test tell a trickle from
// a single delivery.
std::size_t on_body(char* data, std::size_t, std::size_t n, void* user) {
  auto* f = static_cast<Fetched*>(user);
  f->body.append(data, n);
  ++f->pieces;
  return n;
}

// libcurl hands over one header line per call. The status line and the blank line at the end have
// no colon and are skipped. "Retry-After: 7\r\n" is stored as "7" under "retry-after"; a name sent
// twice keeps its last value.
std::size_t on_header(char* data, std::size_t, std::size_t n, void* user) {
  std::string line(data, n);
  if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // For a value of nothing but the line end, find_last_not_of gives npos, and adding one wraps
    // to 0, so the whole value is erased and an empty string is stored.
    value.erase(value.find_last_not_of("\r\n") + 1);
    static_cast<Fetched*>(user)->headers[name] = value;
  }
  return n;
}

// Runs one blocking request on a new handle, so each call makes its own connection and no TLS
// state carries over between servers or tests. It never asserts: a failure comes back in code,
// with whatever headers and body had arrived by then.
Fetched fetch(const std::string& url, const FetchOptions& o = {}) {
  Fetched f;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& h : o.headers) list = curl_slist_append(list, h.c_str());
  // libcurl keeps only the pointer to the header list, so its owner has to live until the transfer
  // is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.method.c_str());
  // CURLOPT_CUSTOMREQUEST changes only the method word. Setting the post fields is what makes
  // libcurl send a body, so a POST takes this branch even when its body is empty and then
  // announces a length of 0.
  if (!o.body.empty() || o.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.data());
    // The explicit size keeps libcurl from measuring the body with strlen, which would stop at a
    // NUL byte. The bytes are not copied, but o outlives the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &f);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeout_ms);
  // Turns off any proxy named in the environment, which would otherwise be asked to reach the test
  // server.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (o.ca_pem) {
    // CURL_BLOB_COPY makes libcurl take its own copy, so the blob may go out of scope before the
    // transfer runs.
    curl_blob blob{const_cast<char*>(o.ca_pem->data()), o.ca_pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
  f.code = curl_easy_perform(c);
  // Read after failed transfers too: a reply that broke off in its body still has the status from
  // its first line.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  return f;
}

// Every test gets a server of its own, so queued replies, recorded requests and the in-flight
// count start from nothing. The helpers split the two addresses: model talks to the HTTPS side as
// a client would, control to the endpoint that scripts and inspects it.
class FakeModelServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeModelServer::start();
    // A fatal failure here makes googletest skip the test body, so no test runs with a null
    // server.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }

  // Takes the options by value because it overwrites ca_pem with this server's CA. A test that
  // wants different trust has to call fetch directly.
  Fetched model(const std::string& path, FetchOptions o = {}) {
    o.ca_pem = &server->ca_pem();
    return fetch(server->base_url() + path, o);
  }

  // Passing with_token as false leaves the header out altogether, which is how the 403 answers are
  // provoked.
  Fetched control(const std::string& method, const std::string& path, const std::string& body = {},
                  bool with_token = true) {
    FetchOptions o;
    o.method = method;
    o.body = body;
    if (with_token) o.headers.push_back("X-Control-Token: " + server->control_token());
    return fetch(server->control_url() + path, o);
  }

  // Takes a single reply object or an array of them. The ASSERT leaves only this helper, so the
  // test runs on after a refused script, though it is already marked as failed.
  void script(const Json& replies) {
    auto ok = server->script(replies);
    ASSERT_TRUE(ok) << ok.error();
  }

  // The JSON payloads of an event stream, "[DONE]" kept as text.
  static std::vector<Json> events(const std::string& body) {
    std::vector<Json> out;
    std::size_t at = 0;
    // Each event runs from "data: " (six characters, hence the 6 below) to the blank line after
    // it. An event with no blank line takes the rest of the body and ends the loop, as at becomes
    // npos. An event cut inside its JSON would make parse throw.
    while ((at = body.find("data: ", at)) != std::string::npos) {
      std::size_t end = body.find("\n\n", at);
      std::string data = body.substr(at + 6, end - at - 6);
      out.push_back(data == "[DONE]" ? Json(data) : Json::parse(data));
      at = end;
    }
    return out;
  }

  std::unique_ptr<FakeModelServer> server;
};

// The same URL is fetched under three kinds of trust: the server's own CA, the system's store, and
// the CA of a second server. Only the first may succeed; the other two must fail on the
// certificate itself and not on some other connection error.
TEST_F(FakeModelServerTest, IsTrustedThroughItsOwnCaAlone) {
  Fetched trusted = model("/user/balance");
  ASSERT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(Json::parse(trusted.body)["is_available"], true);

  // The system's trust store knows nothing of a CA made a moment ago.
  Fetched untrusted = fetch(server->base_url() + "/user/balance");
  EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.code);

  // Another server's CA does not vouch for this one.
  auto other = FakeModelServer::start();
  ASSERT_TRUE(other);
  FetchOptions o;
  o.ca_pem = &(*other)->ca_pem();
  EXPECT_EQ(fetch(server->base_url() + "/user/balance", o).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(FakeModelServerTest, AnswersAsScriptedAndGivesRequestsBackByteForByte) {
  // Scripts an error status, a header and a non-ASCII body together, so one exchange shows that
  // each reaches the client unaltered.
  script({{"route", "chat"},
          {"status", 429},
          {"headers", {{"Retry-After", "7"}}},
          {"body", "{\"error\":\"慢一点\"}"}});
  // Inside the raw string the \n and \" stay as JSON escapes of two characters each. With the
  // Chinese text beside them, a dropped or doubled escape or a changed encoding would make the
  // comparison fail.
  const std::string body =
      R"({"messages":[{"content":"写一段\n\"开头\"","role":"user"}],"model":"deepseek-flash"})";
  FetchOptions o;
  o.method = "POST";
  o.body = body;
  o.headers = {"Authorization: Bearer sk-test-123", "Content-Type: application/json"};
  Fetched f = model("/chat/completions", o);
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.status, 429);
  EXPECT_EQ(f.headers["retry-after"], "7");
  EXPECT_EQ(f.body, "{\"error\":\"慢一点\"}");

  const auto received = server->requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/chat/completions");
  EXPECT_EQ(received[0].body, body);
  // Sent as "Authorization" and looked up in lower case: header() has to ignore case, as HTTP
  // header names do.
  EXPECT_EQ(received[0].header("authorization"), "Bearer sk-test-123");
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");

  // The control endpoint gives the same record, headers in the order sent.
  Fetched readback = control("GET", "/requests");
  ASSERT_EQ(readback.status, 200) << readback.body;
  const Json records = Json::parse(readback.body);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["body"], body);
  std::vector<std::string> names;
  // Each header in the readback is a pair with the name first. An array of pairs keeps the order
  // sent, which a JSON object would not promise.
  for (const auto& h : records[0]["headers"]) names.push_back(h[0]);
  auto auth = std::find(names.begin(), names.end(), "Authorization");
  auto type = std::find(names.begin(), names.end(), "Content-Type");
  ASSERT_NE(auth, names.end());
  EXPECT_LT(auth, type);
  // The one scripted reply was used up by the one model request, and the control call took none.
  EXPECT_EQ(server->pending(), 0u);

  // Bytes that are not UTF-8 stay exact in process and do not break the readback.
  const std::string raw = "{\"x\":\"\xff\xfe\"}";
  FetchOptions bytes = posted();
  bytes.body = raw;
  // Nothing is scripted for this call and its reply is ignored; the request has to be recorded all
  // the same.
  model("/chat/completions", bytes);
  EXPECT_EQ(server->requests().back().body, raw);
  Fetched replaced = control("GET", "/requests");
  ASSERT_EQ(replaced.status, 200);
  // JSON text has to be UTF-8, so the readback puts one U+FFFD in place of each of the two invalid
  // bytes. The exact bytes can be had only through requests().
  EXPECT_EQ(Json::parse(replaced.body).back()["body"], "{\"x\":\"\uFFFD\uFFFD\"}");
}

TEST_F(FakeModelServerTest, ControlEndpointWantsItsTokenAndRefusesBadScriptsWhole) {
  EXPECT_EQ(control("GET", "/requests", {}, false).status, 403);
  EXPECT_EQ(control("POST", "/replies", R"({"status":200})", false).status, 403);
  // The 403 has to come before the script is queued: the reply sent without a token must leave
  // nothing behind.
  EXPECT_EQ(server->pending(), 0u);

  const Json good = {{"status", 200}};
  // Each entry breaks one rule: a misspelt key, two kinds of body at once, an unknown route or
  // drop point, a status or share out of range, an unknown usage key, pieces beside content, data
  // that is not text, and a repeat count just outside either end of its range.
  const std::vector<Json> bad = {
      {{"stauts", 200}},
      {{"body", "a"}, {"json", Json::object()}},
      {{"route", "stream"}},
      {{"drop", "later"}},
      {{"status", 42}},
      {{"chat", {{"content", "x"}, {"usage", {{"hits", 1}}}}}},
      {{"chat", {{"content", "x"}, {"usage", {{"missPerMille", 1001}}}}}},
      {{"stream", {{"pieces", {"a"}}, {"content", "b"}}}},
      {{"chunks", {{{"data", 1}}}}},
      {{"chunks", {{{"data", "a"}, {"repeat", 0}}}}},
      {{"chunks", {{{"data", "a"}, {"repeat", 100'000'001}}}}},
  };
  // The bad reply comes second, after a good one. A server that queued replies while checking them
  // would leave pending at 1, so the 0 at the end shows that the array is taken whole or not at
  // all, both in process and over HTTP.
  for (const Json& reply : bad) {
    SCOPED_TRACE(reply.dump());
    EXPECT_FALSE(server->script(Json::array({good, reply})));
    Fetched f = control("POST", "/replies", Json::array({good, reply}).dump());
    EXPECT_EQ(f.status, 400);
    EXPECT_NE(Json::parse(f.body)["error"].get<std::string>(), "");
    EXPECT_EQ(server->pending(), 0u);
  }
  EXPECT_EQ(control("POST", "/replies", "not json").status, 400);

  // Two good replies are accepted together, so the reset that follows has something to clear.
  Fetched queued = control("POST", "/replies", Json::array({good, good}).dump());
  EXPECT_EQ(Json::parse(queued.body)["pending"], 2);
  EXPECT_EQ(control("POST", "/reset").status, 200);
  EXPECT_EQ(server->pending(), 0u);
}

// One script is answered on two paths, and only the usage block may differ between them. Tool
// calls, a refusal and usage charged by request size follow, each checked in the parsed body.
TEST_F(FakeModelServerTest, WholeAnswersFollowTheDialectOfThePath) {
  struct Case {
    const char* path;
    Json usage;
  };
  // Both cases come from 600 hits, 400 misses and 50 output tokens: the prompt is 600 + 400 = 1000
  // and the total 1050. The plain path reports hits and misses side by side, while the /v1 path
  // gives only the cached 600, nested under the prompt details.
  const Case cases[] = {
      {"/chat/completions",
       {{"prompt_tokens", 1000},
        {"completion_tokens", 50},
        {"total_tokens", 1050},
        {"prompt_cache_hit_tokens", 600},
        {"prompt_cache_miss_tokens", 400}}},
      {"/v1/chat/completions",
       {{"prompt_tokens", 1000},
        {"completion_tokens", 50},
        {"total_tokens", 1050},
        {"prompt_tokens_details", {{"cached_tokens", 600}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    script({{"chat",
             {{"content", "第一章"},
              {"finishReason", "length"},
              {"usage", {{"hit", 600}, {"miss", 400}, {"output", 50}}}}}});
    FetchOptions o;
    o.method = "POST";
    o.body = R"({"model":"m-1"})";
    Fetched f = model(c.path, o);
    ASSERT_EQ(f.status, 200) << f.body;
    EXPECT_EQ(f.headers["content-type"], "application/json");
    const Json answer = Json::parse(f.body);
    // The script names no model, so "m-1" can only have come from the request body.
    EXPECT_EQ(answer["model"], "m-1");
    EXPECT_EQ(answer["usage"], c.usage);
    const Json& choice = answer["choices"][0];
    EXPECT_EQ(choice["message"]["content"], "第一章");
    EXPECT_EQ(choice["finish_reason"], "length");
  }

  // Tool calls: null content, the calls as functions, finish "tool_calls";
  // a refusal and a filtered answer keep what was scripted.
  script(Json::array({
      {{"chat",
        {{"toolCalls", {{{"id", "c1"}, {"name", "read_chapter"}, {"arguments", R"({"n":3})"}}}}}}},
      {{"chat",
        {{"content", nullptr},
         {"refusal", "不能写"},
         {"finishReason", "content_filter"},
         {"usage", nullptr}}}},
  }));
  // Replies are used in the order they were queued, so this call gets the tool call and the next
  // one the refusal. No finishReason was scripted here; "tool_calls" follows from the calls
  // themselves.
  const Json tools = Json::parse(model("/v1/chat/completions", posted()).body);
  EXPECT_EQ(tools["choices"][0]["finish_reason"], "tool_calls");
  EXPECT_TRUE(tools["choices"][0]["message"]["content"].is_null());
  // The arguments stay a string that holds JSON and are not turned into an object, so their quotes
  // are escaped in the expected text.
  EXPECT_EQ(
      tools["choices"][0]["message"]["tool_calls"],
      Json::parse(
          R"([{"id":"c1","type":"function","function":{"name":"read_chapter","arguments":"{\"n\":3}"}}])"));
  const Json refused = Json::parse(model("/chat/completions", posted()).body);
  EXPECT_EQ(refused["choices"][0]["finish_reason"], "content_filter");
  EXPECT_EQ(refused["choices"][0]["message"]["refusal"], "不能写");
  // A scripted usage of null leaves the key out of the answer, rather than sending it as null.
  EXPECT_FALSE(refused.contains("usage"));

  // A share of the request's own bytes joins the scripted misses.
  script({{"chat", {{"content", "长"}, {"usage", {{"miss", 7}, {"missPerMille", 500}}}}}});
  FetchOptions big;
  big.method = "POST";
  // The text around the padding is 22 bytes before and 2 after, so the body is 1024 bytes. 500 per
  // mille of that is 512, and with the 7 scripted misses the answer must report 519.
  big.body = R"({"model":"m-1","pad":")" + std::string(1000, 'x') + "\"}";
  const Json charged = Json::parse(model("/chat/completions", big).body);
  EXPECT_EQ(charged["usage"]["prompt_cache_miss_tokens"], 7 + big.body.size() / 2);
}

// Runs one streamed script in both dialects and puts the answer together from its frames as a
// client would. Literal chunks and a stream without its end marker are checked afterwards.
TEST_F(FakeModelServerTest, StreamsEventsAsTheyAreWritten) {
  for (const char* path : {"/chat/completions", "/v1/chat/completions"}) {
    SCOPED_TRACE(path);
    const bool openai = std::string(path).starts_with("/v1");
    script({{"stream",
             {{"pieces", {"你", "好"}},
              {"delayMs", 60},
              {"usage", {{"hit", 1}, {"miss", 2}, {"output", 3}}}}}});
    Fetched f = model(path, posted());
    ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
    EXPECT_EQ(f.headers["content-type"], "text/event-stream");
    EXPECT_GE(f.pieces, 2u) << "the events came in one piece despite the delays";
    const auto frames = events(f.body);
    // Checked before the frames are indexed from the end; with fewer than two, frames.size() - 2
    // would wrap around.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames.back(), "[DONE]");
    std::string text;
    Json usage, finish;
    for (const Json& frame : frames) {
      // The closing "[DONE]" is kept by events as a string and has no fields to read.
      if (!frame.is_object()) continue;
      if (frame.contains("usage")) usage = frame["usage"];
      // The usage has to be read before this line, because in the /v1 dialect it comes in the very
      // frame that is skipped here.
      if (frame["choices"].empty()) continue;
      const Json& choice = frame["choices"][0];
      // A delta may have no content, as when it only closes the choice; the default adds nothing
      // to the text then.
      text += choice["delta"].value("content", "");
      if (!choice["finish_reason"].is_null()) finish = choice["finish_reason"];
    }
    EXPECT_EQ(text, "你好");
    EXPECT_EQ(finish, "stop");
    // The prompt count is the scripted 1 hit plus 2 misses.
    EXPECT_EQ(usage["prompt_tokens"], 3);
    EXPECT_EQ(
        openai ? usage["prompt_tokens_details"]["cached_tokens"] : usage["prompt_cache_hit_tokens"],
        1);
    // OpenAI sends the usage in a frame without choices, DeepSeek with the last choice.
    EXPECT_EQ(frames[frames.size() - 2]["choices"].empty(), openai);
  }

  // Plain strings are sent as they are, and an object repeats its data: "ab" three times between
  // the brackets gives "<ababab>".
  script({{"chunks", {"<", {{"data", "ab"}, {"repeat", 3}}, ">"}}});
  EXPECT_EQ(model("/chat/completions", posted()).body, "<ababab>");

  // Setting done to false ends the stream without its marker, so a client can be tested on an
  // answer that stops early while the HTTP transfer itself completes.
  script({{"stream", {{"content", "半句"}, {"done", false}}}});
  const auto unfinished = events(model("/chat/completions", posted()).body);
  ASSERT_FALSE(unfinished.empty());
  EXPECT_NE(unfinished.back(), "[DONE]");
}

// Covers a connection closed before any reply byte, after a set of chunks, and halfway through a
// plain body. The three calls must stay in the order of the script, since each takes the next
// reply in the queue.
TEST_F(FakeModelServerTest, DroppedConnectionsLookDroppedToTheClient) {
  script(Json::array({
      {{"drop", "beforeReply"}},
      {{"chunks", {"data: {\"choices\":[]}\n\n", {{"data", "data: {\"cho"}, {"delayMs", 20}}}},
       {"drop", "midBody"}},
      {{"body", "0123456789"}, {"drop", "midBody"}},
  }));
  Fetched nothing = model("/chat/completions", posted());
  EXPECT_EQ(nothing.code, CURLE_GOT_NOTHING) << curl_easy_strerror(nothing.code);

  Fetched cut = model("/chat/completions", posted());
  // The headers had arrived, so the status is 200 although the transfer failed. The second chunk
  // ends inside its JSON, and the client must still receive every byte sent before the cut.
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.body, "data: {\"choices\":[]}\n\ndata: {\"cho");

  Fetched half = model("/chat/completions", posted());
  EXPECT_NE(half.code, CURLE_OK);
  // For a plain body, midBody stops at half: 5 of the 10 bytes.
  EXPECT_EQ(half.body, "01234");
  // Every dropped request was still recorded.
  EXPECT_EQ(server->requests().size(), 3u);
}

// Replies wait for their own route. The chat call finds only replies for other routes, so it gets
// the 500 and leaves both in the queue. The model call is then answered ahead of the balance reply
// queued before it.
TEST_F(FakeModelServerTest, RepliesGoToTheirRouteAndUnscriptedCallsGetDefaults) {
  script(Json::array(
      {{{"route", "balance"}, {"status", 401}}, {{"route", "model"}, {"status", 404}}}));
  Fetched chat = model("/chat/completions", posted());
  EXPECT_EQ(chat.status, 500);
  EXPECT_NE(chat.body.find("no reply scripted"), std::string::npos);
  EXPECT_EQ(model("/v1/models/gpt-x").status, 404);
  EXPECT_EQ(model("/user/balance").status, 401);
  EXPECT_EQ(server->pending(), 0u);

  // The escaped slash belongs to the model name and is decoded only after the path has been
  // matched, giving "a/b c". A literal slash makes one path segment too many and is answered with
  // 404 below.
  Fetched listed = model("/v1/models/a%2Fb%20c");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(Json::parse(listed.body)["id"], "a/b c");
  EXPECT_EQ(model("/v1/models/a/b").status, 404);
  EXPECT_EQ(model("/v2/other").status, 404);
}

// The client gives up after 300 ms on a reply held for 2000 ms. Finishing in under two seconds
// shows that the timeout ended the call, and not the reply.
TEST_F(FakeModelServerTest, HoldsTheAnswerBackForItsDelay) {
  script({{"delayMs", 2000}, {"json", {{"is_available", true}}}});
  const auto before = std::chrono::steady_clock::now();
  Fetched f = model("/user/balance", timed_out_after(300));
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(FakeModelServerTest, CountsTheMostRequestsOpenAtOnce) {
  // Reads the count through the control endpoint. The first call must give 0, so control requests
  // are not counted as open.
  auto most = [&] { return Json::parse(control("GET", "/inflight").body)["most"]; };
  EXPECT_EQ(most(), 0);
  // The two held replies keep their requests open for 400 ms each, long enough for the calls from
  // two threads to overlap. The third has no delay and is used for the call made alone.
  script(Json::array({{{"delayMs", 400}, {"json", {{"n", 1}}}},
                      {{"delayMs", 400}, {"json", {{"n", 2}}}},
                      {{"json", {{"n", 3}}}}}));
  std::thread other([&] { EXPECT_EQ(model("/user/balance").status, 200); });
  EXPECT_EQ(model("/user/balance").status, 200);
  // Joined before the count is read, so both requests are finished and the 2 is the highest mark
  // reached, not the number open now.
  other.join();
  EXPECT_EQ(server->most_in_flight(), 2u);
  // One after the other they never overlap.
  EXPECT_EQ(model("/user/balance").status, 200);
  server->reset();
  EXPECT_EQ(server->most_in_flight(), 0u);
  // Nothing is scripted after the reset, so the default balance answers. One request alone brings
  // the mark from 0 to 1.
  EXPECT_EQ(model("/user/balance").status, 200);
  EXPECT_EQ(most(), 1);
}

TEST_F(FakeModelServerTest, HeldAnswersGoOnceEnoughRequestsWereOpenTogether) {
  // The third request is answered at once; the two held before it still go,
  // though the count fell back to two before they looked.
  script(Json::array({{{"awaitOpen", 3}, {"json", {{"n", 1}}}},
                      {{"awaitOpen", 3}, {"json", {{"n", 2}}}},
                      {{"json", {{"n", 3}}}}}));
  std::vector<std::thread> held;
  // Both threads block until the third request arrives. The long client timeout lets them outlast
  // the wait below.
  for (int i = 0; i < 2; ++i)
    held.emplace_back(
        [&] { EXPECT_EQ(model("/user/balance", timed_out_after(30000)).status, 200); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until both held requests are recorded before the third is sent; otherwise the third
  // could take a reply that waits, and the check for n equal to 3 would fail. The deadline keeps a
  // lost request from hanging the test.
  while (server->requests().size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(Json::parse(model("/user/balance").body)["n"], 3);
  for (auto& t : held) t.join();
  EXPECT_EQ(server->most_in_flight(), 3u);
}

// Starts the launcher as a real child process and uses nothing but what it prints and the CA file
// it writes, as an end-to-end test has to. It then ends the child with SIGTERM and checks how it
// exited.
TEST(FakeModelServerLauncher, PrintsItsAddressesAndServesUntilTerminated) {
  TempDir dir;
  const std::string ca = (dir.path() / "ca.pem").string();
  std::string binary = QS_FAKE_LLM_BINARY;
  std::string flag = "--ca-out";
  // Built before the fork, so the child only has to call dup2, execv and _exit. The strings are
  // named variables because argv needs writable pointers that stay valid until the exec.
  char* argv[] = {binary.data(), flag.data(), const_cast<char*>(ca.c_str()), nullptr};
  int out[2];
  // O_CLOEXEC closes both pipe ends in the child at exec. The copy that dup2 puts on standard
  // output does not inherit the flag and stays open.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  // If execv fails, _exit ends the child at once, so it cannot return into googletest and run the
  // remaining tests a second time.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(out[1]);
  std::map<std::string, std::string> vars;
  std::string text;
  // Stops at four variables, after ten seconds of silence, or at end of file. End of file can be
  // seen because the parent has closed its own write end, so a child that dies early ends the
  // loop.
  while (vars.size() < 4) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // A read may end in the middle of a line, so only complete lines are taken and the rest waits
    // in text for the next read.
    while ((nl = text.find('\n')) != std::string::npos) {
      std::string line = text.substr(0, nl);
      text.erase(0, nl + 1);
      // Splits at the first '=' only, so a value may contain more of them.
      if (auto eq = line.find('='); eq != std::string::npos)
        vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  ASSERT_EQ(vars.size(), 4u) << text;
  EXPECT_EQ(vars["FAKE_LLM_CA"], ca);

  FetchOptions scripted;
  scripted.method = "POST";
  scripted.body = R"({"route":"balance","json":{"is_available":false}})";
  scripted.headers = {"X-Control-Token: " + vars["FAKE_LLM_TOKEN"]};
  EXPECT_EQ(fetch(vars["FAKE_LLM_CONTROL"] + "/replies", scripted).status, 200);
  Fetched balance = fetch(vars["FAKE_LLM_BASE"] + "/user/balance", trusting_file(ca));
  ASSERT_EQ(balance.code, CURLE_OK) << curl_easy_strerror(balance.code);
  // An unscripted balance reports true, so false shows that the reply scripted over the control
  // address reached this process.
  EXPECT_EQ(Json::parse(balance.body)["is_available"], false);

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The launcher blocks SIGTERM and collects it with sigwait, then returns 0 from main. A child
  // killed by the signal would fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(out[0]);
}

}  // namespace
}  // namespace quillstead::testing
