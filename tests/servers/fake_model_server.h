// A stand-in for the two chat-completion services, on 127.0.0.1 over real TLS
// with a throwaway CA. It answers the DeepSeek paths ("/chat/completions",
// "/user/balance") and the OpenAI paths ("/v1/chat/completions",
// "/v1/models/<name>") from a queue of scripted replies and keeps every
// request it received, byte for byte, for the test to read back.
//
// A second listener, plain HTTP on 127.0.0.1, is the control endpoint; every
// call must carry the header "X-Control-Token" with control_token():
//   POST /replies   a reply object or an array of them, queued in order
//   GET  /requests  [{"method","target","headers":[[name,value],...],"body"}]
//   GET  /pending   {"pending": replies not yet used}
//   GET  /writes    {"writes": [ns]}: when each chunk of a chunked body was
//                   written, in CLOCK_MONOTONIC nanoseconds, since the last reset
//   GET  /inflight  {"most": the most model requests ever open at once}
//   POST /reset     forget the queue, the requests and the wiki's catalogue
//   POST /wiki      {"entries": [entry objects], "details": {slug: html}}
//                   replaces the meme wiki's catalogue
//   POST /wiki/entries  the same members, plus "remove": [slug]; changes the
//                   entries and details named and keeps the rest
// The meme wiki answers "/api/v1/public/memes?limit=&offset=" with pages of
// its entries, newest "updated_at" first, and "/api/v1/public/memes/<slug>"
// with the entry's detail (404 without one). Both send an ETag and answer a
// matching If-None-Match with 304; the list's tag changes with every change.
// A reply scripted with "route" "wikiList" or "wikiDetail" is served in
// place of the catalogue's answer (busy, broken, wrong type, oversize);
// replies without a route never go to the wiki.
// The C++ calls below do the same in process, through the same reader.
//
// A reply object (unknown members are refused, so a typo fails the test):
//   "route"    "chat", "balance", "model", "wikiList" or "wikiDetail": only a
//              request of that kind takes it; without it the next request of
//              any kind but the wiki's does
//   "status"   default 200;  "headers" {name: value}, after the defaults
//   "delayMs"  wait before the status line
//   at most one body: "body" (text), "json" (any value, written compactly),
//     "chunks" ([text or {"data","delayMs","repeat"}], sent with chunked
//     encoding; "repeat" sends that chunk so many times, up to 100,000,000),
//     "chat" (a whole answer in the dialect of the path it is sent on),
//     "stream" (the same answer as server-sent events)
//   "drop"     "beforeReply" closes after reading the request; "midBody" sends
//              the head and every chunk but not the chunked body's end (half
//              of a fixed body), then closes without a TLS close
//   "awaitOpen" n: the reply waits until n model requests are open at once
//              (this one counted; a moment of n while it waits is enough),
//              at most a minute, before its delay
// "chat" and "stream" take "content" (text or null), "refusal",
// "finishReason" (text or null), "usage" {"hit","miss","output",
// "missPerMille" (that share of the request body's bytes added to "miss")} or null,
// "toolCalls" [{"id","name","arguments"}]; "stream" also "pieces" (the
// content deltas, in place of "content"), "delayMs" between events, "done"
// (default true: end with "data: [DONE]").
//
// With no scripted reply for it, a balance check answers {"is_available":true},
// a model check 200 with the model, and a chat 500 "no reply scripted".
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quillstead::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of that name, compared without ASCII case; empty if none.
  std::string header(std::string_view name) const;
};

class FakeModelServer {
 public:
  // Makes the CA and both listeners; fails with the reason.
  static std::expected<std::unique_ptr<FakeModelServer>, std::string> start();
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  std::string base_url() const;     // "https://127.0.0.1:<port>"
  std::string control_url() const;  // "http://127.0.0.1:<port>"
  const std::string& control_token() const;
  const std::string& ca_pem() const;
  // Writes ca_pem() to `file`, the form a client's trust option (--llm-ca) takes.
  std::expected<void, std::string> save_ca(const std::filesystem::path& file) const;

  // Queues one reply object or an array of them; refuses a bad script whole.
  std::expected<void, std::string> script(const nlohmann::json& replies);
  std::vector<ReceivedRequest> requests() const;
  std::size_t pending() const;
  // The most model requests that were ever read and not yet answered at
  // once, since the start or the last reset.
  std::size_t most_in_flight() const;
  void reset();
  // The wiki's catalogue, as POST /wiki and POST /wiki/entries take it.
  std::expected<void, std::string> set_wiki(const nlohmann::json& body);
  std::expected<void, std::string> change_wiki(const nlohmann::json& body);

 private:
  struct Impl;
  explicit FakeModelServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillstead::testing
