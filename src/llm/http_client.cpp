#include "llm/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stop_token>

namespace quillstead::ai::llm {

namespace {

std::once_flag curl_started;

bool starts_with_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "https://";
}

struct CurlEasy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlEasy() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
  void add_header(const std::string& line) {
    if (auto* next = curl_slist_append(headers, line.c_str())) headers = next;
  }
};

// What one exchange gathers while curl drives it.
struct Exchange {
  std::stop_token stop;
  CURL* handle = nullptr;
  HttpResponseHead head;
  bool head_seen = false;   // the final status line's headers have ended
  bool head_given = false;  // handed to the caller
  bool ended_by_caller = false;
  bool too_large = false;
  bool went_idle = false;
  bool went_silent = false;  // no first byte within the first-byte limit
  bool went_slow = false;    // a window brought less than the low-speed limit
  std::chrono::steady_clock::time_point sent_at{};
  std::chrono::steady_clock::time_point last_byte{};
  bool byte_seen = false;
  // The low-speed window in hand: when it began (the first one when the
  // request went out) and how many body bytes it has brought. Headers do not
  // count: a prompt head followed by a drip is still no answer.
  std::chrono::steady_clock::time_point window_from{};
  std::size_t window_bytes = 0;
  const HttpClientSettings* limits = nullptr;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::PieceHandler* on_piece = nullptr;
  std::string* whole = nullptr;  // whole-body reads
  std::size_t cap = 0;

  // Header lines and body pieces alike show the answer moving.
  void took(std::size_t body_bytes) {
    byte_seen = true;
    last_byte = std::chrono::steady_clock::now();
    window_bytes += body_bytes;
  }

  bool give_head() {
    if (head_given) return true;
    head_given = true;
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<std::uint16_t>(code);
    if (on_head && !(*on_head)(head)) {
      ended_by_caller = true;
      return false;
    }
    return true;
  }
};

std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() &&
         (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return std::string(v);
}

// The value as sent: the separating blanks and the line end removed, nothing
// else touched, so a caller can judge its bytes.
std::string header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

bool header_named(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  ex.took(0);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the headers over.
    ex.head = {};
    ex.head_seen = false;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      ex.head_seen = true;
      // The caller may judge the status alone and never wait for a body.
      if (!ex.give_head()) return 0;
    }
  } else if (header_named(line, "content-type")) {
    ex.head.content_type = trimmed(line.substr(13));
    ex.head.has_content_type = true;
  } else if (header_named(line, "etag")) {
    ex.head.etag = header_value(line.substr(5));
  } else if (header_named(line, "retry-after")) {
    ex.head.retry_after = header_value(line.substr(12));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view piece(data, size * count);
  ex.took(piece.size());
  if (!ex.give_head()) return 0;
  if (ex.whole) {
    if (ex.whole->size() + piece.size() > ex.cap) {
      ex.too_large = true;
      return 0;
    }
    ex.whole->append(piece);
    return piece.size();
  }
  if (ex.on_piece && !piece.empty() && !(*ex.on_piece)(piece)) {
    ex.ended_by_caller = true;
    return 0;
  }
  return piece.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.stop.stop_requested()) return 1;
  const HttpClientSettings& limits = *ex.limits;
  const auto now = std::chrono::steady_clock::now();
  if (!ex.byte_seen) {
    ex.went_silent = now - ex.sent_at > limits.first_byte_timeout;
    return ex.went_silent ? 1 : 0;
  }
  if (now - ex.last_byte > limits.idle_timeout) {
    ex.went_idle = true;
    return 1;
  }
  if (now - ex.window_from >= limits.low_speed_window) {
    if (ex.window_bytes < limits.low_speed_bytes) {
      ex.went_slow = true;
      return 1;
    }
    ex.window_from = now;
    ex.window_bytes = 0;
  }
  return 0;
}

// How long the transfer may wait before a limit could run out (checked a
// millisecond past it), and never more than a second.
int next_check_ms(const Exchange& ex) {
  using std::chrono::milliseconds;
  const HttpClientSettings& limits = *ex.limits;
  const auto due = !ex.byte_seen ? ex.sent_at + limits.first_byte_timeout
                                 : std::min(ex.last_byte + limits.idle_timeout,
                                            ex.window_from + limits.low_speed_window);
  const auto left =
      std::chrono::ceil<milliseconds>(due - std::chrono::steady_clock::now()) + milliseconds(1);
  return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 1, 1000));
}

// What curl_easy_perform does, but waking when the nearest limit is due
// rather than once a second, so a silent service is let go on time; a stop
// wakes it at once.
CURLcode run_transfer(CURL* h, Exchange& ex) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, h) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode code = CURLE_FAILED_INIT;
  {
    std::stop_callback wake(ex.stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running && curl_multi_poll(multi, nullptr, 0, next_check_ms(ex), nullptr) != CURLM_OK)
        break;
    }
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) code = msg->data.result;
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);
  return code;
}

}  // namespace

// Connections, name lookups and TLS sessions are shared between the calls of
// one client; curl asks for a lock around each kind.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
};

std::expected<std::shared_ptr<const HttpClient>, std::string> HttpClient::create(
    HttpClientSettings settings) {
  if (!starts_with_https(settings.base_url)) return std::unexpected("only https addresses");
  std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return std::unexpected("curl_share_init failed");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return std::shared_ptr<const HttpClient>(new HttpClient(std::move(settings), std::move(shared)));
}

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

namespace {

std::expected<void, HttpFailure> perform(const HttpClientSettings& settings, CURLSH* share,
                                         const HttpRequest& request, Exchange& ex) {
  if (ex.stop.stop_requested())
    return std::unexpected(HttpFailure{HttpFailure::Kind::Abandoned, "abandoned"});
  CurlEasy easy;
  if (!easy.handle)
    return std::unexpected(HttpFailure{HttpFailure::Kind::NoResponse, "curl_easy_init failed"});
  CURL* h = easy.handle;
  ex.handle = h;
  ex.limits = &settings;
  const std::string url = settings.base_url + request.path;
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  // At least a millisecond: zero would mean no limit to curl.
  auto ms = [](std::chrono::milliseconds limit) {
    return std::max(1L, static_cast<long>(limit.count()));
  };
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms(settings.connect_timeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   ms(request.total_timeout.value_or(settings.total_timeout)));
  if (!settings.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
  if (!request.bearer_key.empty()) easy.add_header("Authorization: Bearer " + request.bearer_key);
  if (request.accept_json) easy.add_header("Accept: application/json");
  // curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
  if (request.if_none_match)
    easy.add_header(request.if_none_match->empty() ? std::string("If-None-Match;")
                                                   : "If-None-Match: " + *request.if_none_match);
  if (!settings.user_agent.empty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
  // A 100-continue round trip only delays the body.
  easy.add_header("Expect:");
  if (request.method == HttpMethod::Post) {
    easy.add_header("Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.json_body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);

  ex.sent_at = std::chrono::steady_clock::now();
  ex.window_from = ex.sent_at;
  const CURLcode code = run_transfer(h, ex);
  if (ex.ended_by_caller) return {};
  if (ex.stop.stop_requested())
    return std::unexpected(HttpFailure{HttpFailure::Kind::Abandoned, "abandoned"});
  if (ex.too_large)
    return std::unexpected(HttpFailure{HttpFailure::Kind::TooLarge, "body over the cap"});
  const auto silent = [](std::string why) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::Silent, std::move(why)});
  };
  const auto ms_text = [](std::chrono::milliseconds limit) {
    return std::to_string(limit.count()) + " ms";
  };
  // Only a request that went out can go unanswered; before that the
  // connection is what failed.
  long sent = 0;
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
  if (ex.went_silent && sent > 0)
    return silent("no answer within " + ms_text(settings.first_byte_timeout));
  if (ex.went_silent)
    return std::unexpected(
        HttpFailure{HttpFailure::Kind::NoResponse,
                    "not connected within " + ms_text(settings.first_byte_timeout)});
  if (ex.went_idle) return silent("nothing received for " + ms_text(settings.idle_timeout));
  if (ex.went_slow)
    return silent("less than " + std::to_string(settings.low_speed_bytes) + " bytes in " +
                  ms_text(settings.low_speed_window));
  if (code != CURLE_OK) {
    std::string message = curl_easy_strerror(code);
    if (errors[0]) message += std::string(": ") + errors;
    // Out of time once the request went out: the service was reached and
    // kept the answer back.
    if (code == CURLE_OPERATION_TIMEDOUT && sent > 0) return silent(std::move(message));
    const auto kind = ex.head_seen ? HttpFailure::Kind::BrokenBody : HttpFailure::Kind::NoResponse;
    return std::unexpected(HttpFailure{kind, std::move(message)});
  }
  // A body-less answer still has a status to give.
  ex.give_head();
  return {};
}

}  // namespace

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request,
                                                          std::stop_token stop) const {
  HttpResponse response;
  Exchange ex;
  ex.stop = std::move(stop);
  ex.whole = &response.body;
  ex.cap = request.body_cap;
  if (auto done = perform(settings_, shared_->share, request, ex); !done)
    return std::unexpected(std::move(done.error()));
  response.head = ex.head;
  return response;
}

std::expected<void, HttpFailure> HttpClient::stream(const HttpRequest& request,
                                                    std::stop_token stop,
                                                    const HeadHandler& on_head,
                                                    const PieceHandler& on_piece) const {
  Exchange ex;
  ex.stop = std::move(stop);
  ex.on_head = &on_head;
  ex.on_piece = &on_piece;
  return perform(settings_, shared_->share, request, ex);
}

}  // namespace quillstead::ai::llm
