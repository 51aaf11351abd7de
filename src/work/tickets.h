// Estimate tickets: what an estimate priced, kept in the open book so that the
// start it allows runs only that work. A ticket is known by its id, lives
// until it is taken (once), pushed out by newer ones, or too old, and goes
// with the open book. The analysis run, the relation scan and the screenplay
// conversion keep theirs in a TicketQueue; its owner guards it (the book
// lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace quillstead::work {

using TicketClock = std::chrono::steady_clock;

inline constexpr auto kTicketLifetime = std::chrono::seconds(900);

// Whether fewer than `lifetime` whole seconds passed since `issued`; a clock
// that went backwards counts as fresh.
inline bool ticket_fresh(TicketClock::time_point issued, TicketClock::time_point now,
                         std::chrono::seconds lifetime = kTicketLifetime) {
  if (now <= issued) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - issued) < lifetime;
}

template <class Record>
class TicketQueue {
 public:
  struct Held {
    std::uint64_t id = 0;
    TicketClock::time_point issued;
    Record record;
  };

  // `lifetime` none: tickets never grow too old.
  explicit TicketQueue(std::size_t capacity,
                       std::optional<std::chrono::seconds> lifetime = kTicketLifetime)
      : capacity_(capacity == 0 ? 1 : capacity), lifetime_(lifetime) {}

  // The queue's own counter, incremented and then used: ids grow by one per
  // ticket and are never 0 (0 stands for "no ticket").
  std::uint64_t issue(Record record, TicketClock::time_point now) {
    return issue_as(++counter_, std::move(record), now);
  }
  // With an id from elsewhere (a counter the owner keeps across books).
  std::uint64_t issue_as(std::uint64_t id, Record record, TicketClock::time_point now) {
    drop_expired(now);
    while (held_.size() >= capacity_) held_.pop_front();
    held_.push_back(Held{id, now, std::move(record)});
    return id;
  }

  // The oldest ticket of that id, still fresh, whose record `matches`.
  template <class Matches>
  std::optional<std::size_t> find(std::uint64_t id, TicketClock::time_point now,
                                  Matches&& matches) const {
    for (std::size_t i = 0; i < held_.size(); ++i) {
      const auto& h = held_[i];
      if (h.id == id && fresh(h, now) && matches(h.record)) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> find(std::uint64_t id, TicketClock::time_point now) const {
    return find(id, now, [](const Record&) { return true; });
  }

  // Takes the ticket at `position` out of the queue: it serves once.
  Record take(std::size_t position) {
    auto it = held_.begin() + static_cast<std::ptrdiff_t>(position);
    Record out = std::move(it->record);
    held_.erase(it);
    return out;
  }

  const Held* at(std::size_t position) const {
    return position < held_.size() ? &held_[position] : nullptr;
  }
  // The newest ticket, or none.
  const Held* newest() const { return held_.empty() ? nullptr : &held_.back(); }
  std::size_t size() const { return held_.size(); }
  bool empty() const { return held_.empty(); }
  std::uint64_t counter() const { return counter_; }
  void clear() { held_.clear(); }

 private:
  bool fresh(const Held& h, TicketClock::time_point now) const {
    return !lifetime_ || ticket_fresh(h.issued, now, *lifetime_);
  }
  void drop_expired(TicketClock::time_point now) {
    std::erase_if(held_, [&](const Held& h) { return !fresh(h, now); });
  }

  std::size_t capacity_;
  std::optional<std::chrono::seconds> lifetime_;
  std::deque<Held> held_;  // oldest first
  std::uint64_t counter_ = 0;
};

}  // namespace quillstead::work
