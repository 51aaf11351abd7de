#include "work/issued_records.h"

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
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n);
      return value;
    }
    case json::Json::value_t::number_float: {
      const double d = value.get<double>();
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
  sha.update(std::string_view("\n", 1));
  sha.update(json::compact_text(canonical(record)));
  return sha.hex();
}

std::string issued_record_digest(std::string_view kind, const json::OrderedJson& record) {
  return issued_record_digest(kind, json::Json(record));
}

void IssuedRecords::issue(std::string_view kind, const json::OrderedJson& record) {
  remember(issued_record_digest(kind, record));
}

void IssuedRecords::issue(std::string_view kind, const json::Json& record) {
  remember(issued_record_digest(kind, record));
}

void IssuedRecords::remember(std::string digest) {
  std::lock_guard lock(mutex_);
  if (!live_.insert(digest).second) return;
  order_.push_back(std::move(digest));
  while (order_.size() > kMaxIssuedRecords) {
    live_.erase(order_.front());
    notes_.erase(order_.front());
    order_.pop_front();
  }
}

bool IssuedRecords::holds(std::string_view kind, const json::Json& record) const {
  const auto digest = issued_record_digest(kind, record);
  std::lock_guard lock(mutex_);
  return live_.contains(digest);
}

bool IssuedRecords::spend(std::string_view kind, const json::Json& record) {
  const auto digest = issued_record_digest(kind, record);
  std::lock_guard lock(mutex_);
  if (live_.erase(digest) == 0) return false;
  notes_.erase(digest);
  std::erase(order_, digest);
  return true;
}

void IssuedRecords::clear() {
  std::lock_guard lock(mutex_);
  live_.clear();
  notes_.clear();
  order_.clear();
}

void IssuedRecords::issue(std::string_view kind, const json::Json& record, std::string note) {
  auto digest = issued_record_digest(kind, record);
  remember(digest);
  std::lock_guard lock(mutex_);
  if (live_.contains(digest)) notes_[digest] = std::move(note);
}

std::optional<std::string> IssuedRecords::note(std::string_view kind,
                                               const json::Json& record) const {
  const auto digest = issued_record_digest(kind, record);
  std::lock_guard lock(mutex_);
  if (!live_.contains(digest)) return std::nullopt;
  auto it = notes_.find(digest);
  return it == notes_.end() ? std::string() : it->second;
}

}  // namespace quillstead::work
