/*
 * Sends GET requests to the wiki one at a time, spaced out and repeated where a repeat may help. A
 * caller takes a ticket at the gate and keeps its Hold through all attempts, so waiting, backoff
 * and retries of one request are never mixed with another's. Each attempt waits for the gate's
 * next start time, streams the reply under a size cap and moves that time forward. The outcome is
 * then judged from the response head first and the state of the stream second.
 */
#include "memes/sync/wiki_http.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "memes/db/wiki_address.h"

namespace quillstead::memes {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Duration = std::chrono::steady_clock::duration;

// Indexed by the attempt number, so it needs a value for each attempt up to kLastAttempt.
constexpr std::array<milliseconds, 5> kBackoff{milliseconds(1500), milliseconds(3000),
                                               milliseconds(6000), milliseconds(12000),
                                               milliseconds(15000)};
constexpr std::size_t kLastAttempt = 4;
// Attempts 0 and 1 may be repeated after a transport failure, giving three tries in all. The
// counter is shared with the status retries: after two 503 replies, a broken connection on attempt
// 2 is final.
constexpr std::size_t kTransportRepeats = 2;
// If the next start lies further ahead than this, the call reports busy at once and does not
// sleep.
constexpr seconds kMostGateWait{15};

// Guards replaced_address, which is shared by the whole process.
std::mutex address_mutex;
std::optional<WikiAddress> replaced_address;

AppError wiki_error(std::string_view text) { return AppError::meme(std::string(text)); }

bool visible_ascii(std::string_view v) {
  // The parameter is unsigned so that bytes from 0x80 up compare as large values and are refused,
  // whether or not plain char is signed.
  return std::ranges::all_of(v,
                             [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::string_view trim_ascii(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Parameters after the semicolon are cut off, so "Application/JSON; charset=utf-8" passes, while
// "application/problem+json" does not.
bool is_json_type(const ai::llm::HttpResponseHead& head) {
  if (!head.has_content_type || !visible_ascii(head.content_type)) return false;
  std::string_view type = head.content_type;
  type = trim_ascii(type.substr(0, type.find(';')));
  return iequals(type, "application/json");
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// now + wait, or now + 2^32-1 seconds when that cannot be held.
SteadyTime later(SteadyTime now, Duration wait) {
  // Compares against the room left before the clock's maximum, because adding first could
  // overflow.
  if (wait > SteadyTime::max() - now)
    return now + seconds(std::numeric_limits<std::uint32_t>::max());
  return now + wait;
}

// Has no overflow check: the callers pass two or four characters, which fit an int.
std::optional<int> digits(std::string_view v) {
  int out = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    out = out * 10 + (c - '0');
  }
  return out;
}

}  // namespace

WikiAddress wiki_address() {
  std::lock_guard lock(address_mutex);
  if (replaced_address) return *replaced_address;
  std::string base(kMemeWikiBase);
  while (base.ends_with('/')) base.pop_back();
  return WikiAddress{std::move(base), {}};
}

// Affects later wiki_address calls. A client already cached in a WikiAccess keeps the settings it
// was built with.
void replace_wiki_address(std::optional<WikiAddress> address) {
  std::lock_guard lock(address_mutex);
  replaced_address = std::move(address);
}

// Tickets are served in the order they were drawn. With serving_ at 4, the holder of ticket 6
// waits until two earlier holds have ended.
WikiGate::Hold WikiGate::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Hold(this);
}

WikiGate::Hold::~Hold() {
  // A Hold that has no gate has no turn to give up.
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    ++gate_->serving_;
  }
  // Each waiter looks for its own ticket, so all are woken; waking a single one might pick the
  // wrong thread and leave the next in line asleep.
  gate_->turn_.notify_all();
}

// Builds the client on first use and shares it afterwards. A failure is not stored, so the next
// call tries again.
std::expected<std::shared_ptr<const ai::llm::HttpClient>, AppError> meme_wiki_client(
    WikiAccess& access) {
  std::lock_guard lock(access.client_mutex);
  if (access.client) return access.client;
  ai::llm::HttpClientSettings settings;
  settings.base_url = access.address.base_url;
  settings.ca_file = access.address.ca_file;
  settings.connect_timeout = seconds(15);
  settings.total_timeout = seconds(20);
  settings.first_byte_timeout = seconds(20);
  settings.idle_timeout = seconds(20);
  settings.call_budget = seconds(20);
  settings.user_agent = std::string(kWikiUserAgent);
  auto client = ai::llm::HttpClient::create(std::move(settings));
  if (!client) return std::unexpected(wiki_error(kWikiNoClient));
  access.client = std::move(*client);
  return access.client;
}

// Reads a Retry-After value as seconds or as an HTTP date and returns the seconds left. Unreadable
// input gives nullopt, which makes the caller use its own backoff; a date already past gives 0.
std::optional<std::uint64_t> retry_after_delay(const std::optional<std::string>& value,
                                               std::chrono::system_clock::time_point now) {
  if (!value || !visible_ascii(*value)) return std::nullopt;
  std::string_view v = trim_ascii(*value);
  std::string_view number = v.starts_with('+') ? v.substr(1) : v;
  if (!number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t out = 0;
    for (char c : number) {
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tests whether out * 10 + d would exceed 64 bits before computing it; a number that large
      // counts as unreadable.
      if (out > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
      out = out * 10 + d;
    }
    return out;
  }
  // The weekday before the comma is skipped and not compared with the date. In "05 Mar 2030
  // 07:08:09 GMT" the day starts at 0, the month at 3, the year at 7 and the time at 12. The
  // length is tested first, which keeps the fixed positions in range.
  const auto comma = v.find(", ");
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view d = v.substr(comma + 2);
  // "DD Mon YYYY HH:MM:SS GMT"
  if (d.size() != 24 || d[2] != ' ' || d[6] != ' ' || d[11] != ' ' || d[14] != ':' ||
      d[17] != ':' || d.substr(20) != " GMT")
    return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto month = std::ranges::find(kMonths, d.substr(3, 3));
  if (month == kMonths.end()) return std::nullopt;
  auto day = digits(d.substr(0, 2)), year = digits(d.substr(7, 4)), hour = digits(d.substr(12, 2)),
       minute = digits(d.substr(15, 2)), second = digits(d.substr(18, 2));
  // A second of 60 is let through for leap seconds and simply runs into the next minute.
  if (!day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{
      std::chrono::year(*year),
      std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
      std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses days the month does not have, such as 31 Feb, which the digit checks let pass.
  if (!date.ok()) return std::nullopt;
  const auto moment = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                      std::chrono::minutes(*minute) + seconds(*second);
  // The cast drops fractions, so 2.7 seconds left become 2 and anything under one second becomes
  // 0.
  const auto left = std::chrono::duration_cast<seconds>(moment - now);
  if (left.count() <= 0) return 0;
  return static_cast<std::uint64_t>(left.count());
}

// Takes the gate for the whole call, retries included. Code that already has a Hold must use
// wiki_get_held, as a second ticket would wait for the first to be released.
std::expected<WikiReply, AppError> wiki_get(WikiAccess& access, const std::string& target,
                                            const std::optional<std::string>& if_none_match,
                                            milliseconds spacing, const WikiCheck& check) {
  auto hold = access.gate.acquire();
  return wiki_get_held(access, hold, target, if_none_match, spacing, check);
}

std::expected<WikiReply, AppError> wiki_get_held(WikiAccess& access, WikiGate::Hold& hold,
                                                 const std::string& target,
                                                 const std::optional<std::string>& if_none_match,
                                                 milliseconds spacing, const WikiCheck& check) {
  auto client = meme_wiki_client(access);
  if (!client) return std::unexpected(std::move(client.error()));
  // Bound by reference, so the assignments below update the hold's next start time, and the wait
  // at the top of each attempt reads it back.
  auto& gate = hold.next_start();
  auto& clock = access.clock;
  // Only the listing path, with any query, is repeated after a transport failure. Status 429 and
  // 5xx are retried for every target.
  const bool repeatable = path_of(target) == kWikiListPath;

  for (std::size_t k = 0;; ++k) {
    if (check)
      if (auto ok = check(); !ok) return std::unexpected(std::move(ok.error()));
    const SteadyTime now = clock.now();
    if (gate && *gate > now) {
      if (*gate - now > kMostGateWait) return std::unexpected(wiki_error(kWikiBusy));
      clock.sleep(*gate - now);
    }
    // Checked again because the sleep can last up to 15 seconds and a cancel may have come in
    // meanwhile.
    if (check)
      if (auto ok = check(); !ok) return std::unexpected(std::move(ok.error()));

    ai::llm::HttpRequest request;
    request.method = ai::llm::HttpMethod::Get;
    request.path = target;
    request.accept_json = true;
    request.if_none_match = if_none_match;

    ai::llm::HttpResponseHead head;
    bool head_seen = false;
    bool wrong_type = false;
    bool too_large = false;
    std::string body;
    // Set before sending, at the head and at each piece, so the spacing counts from the last sign
    // of traffic and not from the start of a long reply.
    gate = later(clock.now(), spacing);
    auto exchanged = (*client)->stream(
        request, std::stop_token{},
        [&](const ai::llm::HttpResponseHead& h) {
          head = h;
          head_seen = true;
          gate = later(clock.now(), spacing);
          if (h.status < 200 || h.status > 299) return false;  // its body is never read
          if (!is_json_type(h)) {
            wrong_type = true;
            return false;
          }
          return true;
        },
        [&](std::string_view piece) {
          gate = later(clock.now(), spacing);
          // Tested before appending, so the body never grows past the cap.
          if (body.size() + piece.size() > kWikiBodyCap) {
            too_large = true;
            return false;
          }
          body.append(piece);
          return true;
        });
    if (!head_seen) gate = later(clock.now(), spacing);

    // Without a head there is no status to judge. An exchange that failed after the head goes on
    // below, because the head callback itself stops the stream for some replies.
    if (!exchanged && !head_seen) {
      if (repeatable && k < kTransportRepeats) {
        gate = later(clock.now(), kBackoff[k]);
        continue;
      }
      return std::unexpected(wiki_error(kWikiUnreachable));
    }
    const unsigned status = head.status;
    // A readable Retry-After replaces the backoff, even with a shorter wait, but the pause is
    // never below `spacing`: a value of 0 with 400 ms spacing waits 400 ms. The cap is applied
    // before converting, so a huge number cannot overflow the duration. A wait beyond
    // kMostGateWait ends the next pass as busy.
    if (status == 429 || (status >= 500 && status <= 599)) {
      Duration wait = kBackoff[k];
      if (auto asked = retry_after_delay(head.retry_after, clock.wall()))
        wait = *asked > static_cast<std::uint64_t>(kMostRetryAfter.count())
                   ? Duration(kMostRetryAfter)
                   : Duration(seconds(*asked));
      gate = later(clock.now(), std::max<Duration>(wait, spacing));
      // Comes after the gate was moved, so giving up still leaves the wait in place for the next
      // request.
      if (k == kLastAttempt) return std::unexpected(wiki_error(kWikiBusy));
      continue;
    }
    if (status == 304) {
      // A 304 makes sense only as the answer to a tag; without one there is no cached copy to fall
      // back on.
      if (if_none_match) return WikiReply{true, {}, std::nullopt};
      return std::unexpected(wiki_error(kWikiUnexpected));
    }
    if (status >= 200 && status <= 299) {
      // These two come before the test of `exchanged`, since the callbacks stopped the stream on
      // purpose and it must not be taken for a broken connection.
      if (wrong_type) return std::unexpected(wiki_error(kWikiNotData));
      if (too_large) return std::unexpected(wiki_error(kWikiTooLarge));
      if (!exchanged) {
        // The body broke off midway. A repeat starts with a fresh `body`, so the partial text is
        // dropped.
        if (repeatable && k < kTransportRepeats) {
          gate = later(clock.now(), kBackoff[k]);
          continue;
        }
        return std::unexpected(wiki_error(kWikiBrokeOff));
      }
      std::optional<std::string> etag;
      // A tag with other bytes is dropped and the reply still accepted, because the tag is meant
      // to be sent back later in a request header.
      if (head.etag && visible_ascii(*head.etag)) etag = *head.etag;
      return WikiReply{false, std::move(body), std::move(etag)};
    }
    if (status == 403) return std::unexpected(wiki_error(kWikiRefused));
    if (status == 404) return std::unexpected(wiki_error(kWikiNotFound));
    return std::unexpected(wiki_error(kWikiUnexpected));
  }
}

}  // namespace quillstead::memes
