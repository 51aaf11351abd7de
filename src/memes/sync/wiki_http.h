// The one road to the meme wiki: a client of its own (address and User-Agent
// compiled in), a gate that lets one request run at a time in request order
// and spaces them apart, retries while the wiki is busy, and one fixed text
// for the author per failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "error/app_error.h"
#include "llm/http_client.h"

namespace quillstead::memes {

inline constexpr std::string_view kWikiListPath = "/api/v1/public/memes";
inline constexpr std::size_t kWikiBodyCap = 2097152;
inline constexpr std::string_view kWikiUserAgent = "Quillstead/1.0 (meme catalogue)";

inline constexpr std::string_view kWikiNoClient = "无法准备梗维基连接，请稍后重试";
inline constexpr std::string_view kWikiBusy = "梗维基现在比较忙，请稍后重试";
inline constexpr std::string_view kWikiUnreachable = "连不上梗维基，请检查网络后重试";
inline constexpr std::string_view kWikiBrokeOff = "读取梗维基数据时连接中断，请重试";
inline constexpr std::string_view kWikiTooLarge = "梗维基返回的数据过大，请稍后重试";
inline constexpr std::string_view kWikiNotData = "梗维基返回了非数据页面，请稍后再试";
inline constexpr std::string_view kWikiRefused = "梗维基拒绝了这次访问，请稍后再试";
inline constexpr std::string_view kWikiNotFound = "梗维基暂时找不到此内容";
inline constexpr std::string_view kWikiUnexpected = "梗维基返回了意外的状态，请稍后再试";
inline constexpr std::string_view kWikiBadFormat = "梗维基返回的数据格式不符合预期，请稍后重试";
inline constexpr std::string_view kWikiNewVersion = "梗维基接口版本已变化，请升级软件后重试";

// The wiki's own Retry-After is obeyed up to this: a larger one would lock
// every later request out for as long.
inline constexpr std::chrono::seconds kMostRetryAfter{300};

struct WikiAddress {
  std::string base_url;  // "https://host[:port]", no trailing slash
  std::string ca_file;   // empty: the system's trust store
};

// The compiled-in address, or the test host's replacement.
WikiAddress wiki_address();
// For the test host only, before the application state is built.
void replace_wiki_address(std::optional<WikiAddress> address);

using SteadyTime = std::chrono::steady_clock::time_point;

// The clocks the gate reads and waits on; the real ones unless a test
// replaces them.
struct WikiClock {
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] {
    return std::chrono::system_clock::now();
  };
  std::function<void(std::chrono::steady_clock::duration)> sleep =
      [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); };
};

// A lock granted in the order it was asked for, around the earliest instant
// at which the next request may start.
class WikiGate {
 public:
  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    std::optional<SteadyTime>& next_start() { return gate_->next_start_; }

   private:
    friend class WikiGate;
    explicit Hold(WikiGate* gate) : gate_(gate) {}
    WikiGate* gate_;
  };

  Hold acquire();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::optional<SteadyTime> next_start_;  // guarded by the hold, not mutex_
};

struct WikiAccess {
  WikiAddress address = wiki_address();
  WikiClock clock;
  WikiGate gate;
  std::mutex client_mutex;
  std::shared_ptr<const ai::llm::HttpClient> client;
};

struct WikiReply {
  bool not_modified = false;
  std::string body;
  std::optional<std::string> etag;
};

using WikiCheck = std::function<std::expected<void, AppError>()>;

// The shared client, built on first use (15 s to connect, 20 s per attempt,
// no redirects); kWikiNoClient when it cannot be built, and the next call
// tries again.
std::expected<std::shared_ptr<const ai::llm::HttpClient>, AppError> meme_wiki_client(
    WikiAccess& access);

// GET of `target` (a path with its query, below the base address). The check
// runs before each attempt and after each wait for the gate.
std::expected<WikiReply, AppError> wiki_get(WikiAccess& access, const std::string& target,
                                            const std::optional<std::string>& if_none_match,
                                            std::chrono::milliseconds spacing,
                                            const WikiCheck& check = {});
// The same with the gate already held by the caller.
std::expected<WikiReply, AppError> wiki_get_held(WikiAccess& access, WikiGate::Hold& hold,
                                                 const std::string& target,
                                                 const std::optional<std::string>& if_none_match,
                                                 std::chrono::milliseconds spacing,
                                                 const WikiCheck& check = {});

// The seconds a Retry-After value asks for: digits, or an HTTP date after its
// day name (0 when it has passed); none for anything else.
std::optional<std::uint64_t> retry_after_delay(const std::optional<std::string>& value,
                                               std::chrono::system_clock::time_point now);

}  // namespace quillstead::memes
