/*
 * Holds the arithmetic and text shared by all providers: pricing a call's usage, summing usages
 * over several calls, and sorting and printing failures. Sums and prices saturate, so a huge count
 * ends at the largest value and never wraps to a small cost. The tally is the only shared state
 * here, and its own mutex guards it.
 */
#include "llm/provider.h"

#include <cstdio>
#include <mutex>

namespace quillstead::ai::llm {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  // Read as unsigned, or the bytes of UTF-8 text above 0x7f could turn negative and be escaped as
  // control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

// 1000 cache-miss tokens at a price of 2000 cost 2,000,000 billionths, which is 0.002 yuan.
std::uint64_t cost_of(const TokenUsage& usage, const PriceTriple& prices) {
  return saturating_add(saturating_add(saturating_mul(usage.cache_hit, prices.cache_hit),
                                       saturating_mul(usage.cache_miss, prices.cache_miss)),
                        saturating_mul(usage.output, prices.output));
}

struct UsageTally::Sum {
  std::mutex mutex;
  TokenUsage usage;
};

UsageTally::UsageTally() : sum_(std::make_shared<Sum>()) {}

UsageSink UsageTally::sink() const {
  // The closure owns a share of the sum instead of pointing at the tally, so it may still be
  // called after the tally is destroyed.
  return [sum = sum_](const TokenUsage& usage) {
    std::lock_guard lock(sum->mutex);
    sum->usage.cache_hit = saturating_add(sum->usage.cache_hit, usage.cache_hit);
    sum->usage.cache_miss = saturating_add(sum->usage.cache_miss, usage.cache_miss);
    sum->usage.output = saturating_add(sum->usage.output, usage.output);
  };
}

TokenUsage UsageTally::total() const {
  std::lock_guard lock(sum_->mutex);
  return sum_->usage;
}

bool LlmError::transient() const {
  // A service that took the request and kept silent is not asked again: it
  // may be working on (and billing) the first copy, and each further attempt
  // would hold the caller for another first-byte limit.
  if (unanswered_) return false;
  return kind_ == Kind::Network || kind_ == Kind::RateLimited || kind_ == Kind::Server;
}

std::string LlmError::diagnostic() const {
  // Indexed by the value of `Kind`, so the names must stay in its declaration order; a new kind
  // needs its name at the same place.
  static constexpr std::string_view kNames[] = {"Network", "BadKey",   "NoBalance", "RateLimited",
                                                "Server",  "Refused",  "BadReply",  "Rejected",
                                                "Region",  "Unmetered"};
  std::string out(kNames[static_cast<std::size_t>(kind_)]);
  switch (kind_) {
    case Kind::Network:
    case Kind::BadReply:
    case Kind::Rejected:
    case Kind::Unmetered:
      out += '(';
      append_quoted(out, detail_);
      out += ')';
      break;
    case Kind::Server:
      out += '(' + std::to_string(status_) + ')';
      break;
    default:
      break;
  }
  return out;
}

}  // namespace quillstead::ai::llm
