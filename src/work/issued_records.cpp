/*
 * Reduces a record to a digest that survives the trip to the page and back, and keeps the digests
 * of each kind with a note. Issuing ends in remember, which puts the digest in both the note map
 * and the order queue. The two must hold the same digests: lookups read only the map, while
 * eviction takes its victim from the queue. One mutex guards every kind, and digests are computed
 * before it is taken.
 */
#include "work/issued_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "text/digest.h"

namespace quillstead::work {

namespace {

// 2^53: past it a double no longer names every whole number.
constexpr double kExactWhole = 9007199254740992.0;

// Integers may come back as 5.0 or 5, unsigned or signed: one spelling each.
json::Json canonical(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::object: {
      json::Json out = json::Json::object();
      for (const auto& [key, item] : value.items()) out[key] = canonical(item);
      return out;
    }
    case json::Json::value_t::array: {
      json::Json out = json::Json::array();
      for (const auto& item : value) out.push_back(canonical(item));
      return out;
    }
    case json::Json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      // Up to 2^63-1 the signed type is used, so a 5 parsed as unsigned matches a 5 built as
      // signed. A larger value would not fit and stays unsigned.
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n);
      return value;
    }
    case json::Json::value_t::number_float: {
      const double d = value.get<double>();
      // 5.0 becomes 5 and -0.0 becomes 0, while 5.5 stays a float. The bound also keeps the cast
      // inside the range of int64.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExactWhole)
        return static_cast<std::int64_t>(d);
      return value;
    }
    default:
      return value;
  }
}

}  // namespace

std::string issued_record_digest(std::string_view kind, const json::Json& record) {
  text::Sha256 sha;
  sha.update(kind);
  // Separates the kind from the record text: without it, kind "a" with record 12 would hash like
  // kind "a1" with record 2.
  sha.update(std::string_view("\n", 1));
  sha.update(json::compact_text(canonical(record)));
  return sha.hex();
}

std::string issued_record_digest(std::string_view kind, const json::OrderedJson& record) {
  return issued_record_digest(kind, json::Json(record));
}

void IssuedRecords::issue(std::string_view kind, const json::OrderedJson& record) {
  // nullopt differs from an empty string here: it leaves the note of a record already held as it
  // was.
  remember(kind, issued_record_digest(kind, record), std::nullopt);
}

void IssuedRecords::issue(std::string_view kind, const json::Json& record) {
  remember(kind, issued_record_digest(kind, record), std::nullopt);
}

void IssuedRecords::issue(std::string_view kind, const json::Json& record, std::string note) {
  remember(kind, issued_record_digest(kind, record), std::move(note));
}

// A record issued again keeps its place and its note unless given a new one.
void IssuedRecords::remember(std::string_view kind, std::string digest,
                             std::optional<std::string> note) {
  std::lock_guard lock(mutex_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Held{}).first;
  Held& held = it->second;
  if (auto known = held.notes.find(digest); known != held.notes.end()) {
    if (note) known->second = std::move(*note);
    // Returning before the push keeps a digest in the queue once. A second entry would outlive the
    // note that eviction of the first one erases.
    return;
  }
  // The map copies the digest because the queue takes over the string itself on the next line.
  held.notes.emplace(digest, note.value_or(std::string()));
  held.order.push_back(std::move(digest));
  while (held.order.size() > kMaxIssuedRecords) {
    held.notes.erase(held.order.front());
    held.order.pop_front();
  }
}

bool IssuedRecords::holds(std::string_view kind, const json::Json& record) const {
  return note(kind, record).has_value();
}

bool IssuedRecords::spend(std::string_view kind, const json::Json& record) {
  const auto digest = issued_record_digest(kind, record);
  std::lock_guard lock(mutex_);
  auto it = kinds_.find(kind);
  // The erase decides under the lock, so of two calls spending the same record just one gets true.
  if (it == kinds_.end() || it->second.notes.erase(digest) == 0) return false;
  std::erase(it->second.order, digest);
  return true;
}

std::size_t IssuedRecords::spend_if(std::string_view kind,
                                    const std::function<bool(std::string_view)>& stale) {
  std::lock_guard lock(mutex_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) return 0;
  Held& held = it->second;
  // stale runs with the mutex held, so it must not call back into this object. It sees "" for a
  // record issued without a note.
  const auto spent =
      std::erase_if(held.notes, [&](const auto& entry) { return stale(entry.second); });
  if (spent > 0)
    std::erase_if(held.order,
                  [&](const std::string& digest) { return !held.notes.contains(digest); });
  return spent;
}

void IssuedRecords::clear() {
  std::lock_guard lock(mutex_);
  kinds_.clear();
}

std::optional<std::string> IssuedRecords::note(std::string_view kind,
                                               const json::Json& record) const {
  const auto digest = issued_record_digest(kind, record);
  std::lock_guard lock(mutex_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) return std::nullopt;
  auto held = it->second.notes.find(digest);
  if (held == it->second.notes.end()) return std::nullopt;
  return held->second;
}

}  // namespace quillstead::work
