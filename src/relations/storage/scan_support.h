// Small helpers the relation scan uses around the evidence store: a phrase
// test for its keyword lists, the affinity a label names by itself, the walk
// over a reply's observations, lookups over the relation state's chapters,
// and handing a message into the scan's shared status.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "relations/evidence.h"
#include "relations/state.h"

namespace quillstead::relations {

// Whether `needle` occurs in `text` where an ASCII letter or digit at its
// either end does not run on into one of the text: "ally" is not in
// "really", a Chinese phrase is found anywhere.
bool contains_bounded(std::string_view text, std::string_view needle);

// The grade a label names exactly, after normalisation.
std::optional<Affinity> label_affinity_grade(std::string_view label);

// The items of a reply's observation array, walked one accepted observation
// at a time. `Read`: item → optional observation (none: unreadable or not to
// be used); `Check`: (chapter text, observation) → optional span of its quote.
template <class Item>
struct ReplyCursor {
  const std::vector<Item>* items = nullptr;
  std::size_t next = 0;
};

template <class Item, class Read, class Check>
auto next_accepted_reply_observation(ReplyCursor<Item>& cursor, std::string_view chapter_text,
                                     Read&& read, Check&& check)
    -> std::optional<std::pair<
        typename std::invoke_result_t<Read&, const Item&>::value_type,
        typename std::invoke_result_t<
            Check&, std::string_view,
            const typename std::invoke_result_t<Read&, const Item&>::value_type&>::value_type>> {
  while (cursor.items && cursor.next < cursor.items->size()) {
    const Item& item = (*cursor.items)[cursor.next++];
    auto observation = read(item);
    if (!observation) continue;
    auto span = check(chapter_text, *observation);
    if (!span) continue;
    return std::pair{std::move(*observation), std::move(*span)};
  }
  return std::nullopt;
}

// Chapter id → 1-based reading position, over the state's chapter list.
std::unordered_map<std::int64_t, std::int64_t> chapter_ordinal_map(
    const std::vector<ChapterRef>& chapters);
// The chapters scanned on their current text and not ignored.
std::unordered_set<std::int64_t> ready_chapter_set(const std::vector<ChapterRef>& chapters);

// Replaces the message of the running scan whose key is `key`; dropped when
// none is. `Registry` has a `mutex` and `entries` with `key` and `message`.
template <class Registry, class Key>
void record_scan_message(Registry& registry, const Key& key, std::string text) {
  std::lock_guard lock(registry.mutex);
  for (auto& entry : registry.entries) {
    if (entry.key == key) {
      entry.message = std::move(text);
      return;
    }
  }
}

}  // namespace quillstead::relations
