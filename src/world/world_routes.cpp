#include "world/world_routes.h"

#include <cstddef>
#include <utility>

namespace quillstead::world {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// One past the closing quote of the string opening at `at`.
std::size_t string_end(std::string_view t, std::size_t at) {
  for (std::size_t i = at + 1; i < t.size(); ++i) {
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
  return kNone;
}

// One past the value starting at `at`; compact text has nothing between tokens.
std::size_t value_end(std::string_view t, std::size_t at) {
  if (at >= t.size()) return kNone;
  const char first = t[at];
  if (first == '"') return string_end(t, at);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < t.size();) {
      const char c = t[i];
      if (c == '"') {
        i = string_end(t, i);
        if (i == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return kNone;
  }
  std::size_t i = at;
  while (i < t.size() && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
  return i == at ? kNone : i;
}

struct Member {
  std::size_t key = 0;  // the key's opening quote
  std::size_t value = 0;
  std::size_t end = 0;  // one past the value
};

// Calls `each(member)` for every member of the object at `at`; one past the
// object, or kNone when it is not one.
template <typename Each>
std::size_t each_member(std::string_view t, std::size_t at, Each&& each) {
  if (at >= t.size() || t[at] != '{') return kNone;
  std::size_t i = at + 1;
  if (i < t.size() && t[i] == '}') return i + 1;
  while (i < t.size() && t[i] == '"') {
    const std::size_t key_end = string_end(t, i);
    if (key_end == kNone || key_end >= t.size() || t[key_end] != ':') return kNone;
    const std::size_t end = value_end(t, key_end + 1);
    if (end == kNone || end >= t.size()) return kNone;
    if (!each(Member{i, key_end + 1, end})) return kNone;
    if (t[end] == '}') return end + 1;
    if (t[end] != ',') return kNone;
    i = end + 1;
  }
  return kNone;
}

// The same for the elements of the array at `at`: `each(start, end)`.
template <typename Each>
std::size_t each_element(std::string_view t, std::size_t at, Each&& each) {
  if (at >= t.size() || t[at] != '[') return kNone;
  std::size_t i = at + 1;
  if (i < t.size() && t[i] == ']') return i + 1;
  while (i < t.size()) {
    const std::size_t end = value_end(t, i);
    if (end == kNone || end >= t.size()) return kNone;
    if (!each(i, end)) return kNone;
    if (t[end] == ']') return end + 1;
    if (t[end] != ',') return kNone;
    i = end + 1;
  }
  return kNone;
}

bool key_is(std::string_view t, const Member& m, std::string_view quoted) {
  return t.substr(m.key, m.value - 1 - m.key) == quoted;
}

// Calls `each(version_member, version_start)` for every member of every
// object among the document's kept versions; false when the text is not the
// compact text of an object or null.
template <typename Each>
bool each_version_member(std::string_view t, Each&& each) {
  if (t == "null") return true;
  const std::size_t end = each_member(t, 0, [&](const Member& m) {
    if (!key_is(t, m, "\"versions\"") || t[m.value] != '[') return true;
    return each_element(t, m.value, [&](std::size_t start, std::size_t) {
             if (t[start] != '{') return true;
             return each_member(t, start, [&](const Member& v) { return each(v, start); }) != kNone;
           }) != kNone;
  });
  return end == t.size();
}

}  // namespace

std::optional<std::string> world_text_without_routes(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  const bool read = each_version_member(text, [&](const Member& m, std::size_t) {
    if (!key_is(text, m, "\"routes\"")) return true;
    // The member goes with one comma beside it, so the object stays well formed.
    std::pair<std::size_t, std::size_t> cut{m.key, m.end};
    if (text[m.key - 1] == ',')
      cut.first = m.key - 1;
    else if (text[m.end] == ',')
      cut.second = m.end + 1;
    if (!cuts.empty() && cut.first < cuts.back().second) return false;
    cuts.push_back(cut);
    return true;
  });
  if (!read) return std::nullopt;
  std::string lean;
  std::size_t kept = text.size();
  for (const auto& [from, to] : cuts) kept -= to - from;
  lean.reserve(kept);
  std::size_t at = 0;
  for (const auto& [from, to] : cuts) {
    lean.append(text.substr(at, from - at));
    at = to;
  }
  lean.append(text.substr(at));
  return lean;
}

std::optional<std::vector<VersionRoutesText>> world_version_routes(std::string_view text) {
  std::vector<VersionRoutesText> found;
  std::size_t open = kNone;  // the version the pending texts belong to
  VersionRoutesText pending;
  auto flush = [&] {
    if (open != kNone && !pending.id.empty() && !pending.routes.empty()) found.push_back(pending);
    pending = {};
  };
  const bool read = each_version_member(text, [&](const Member& m, std::size_t version) {
    if (version != open) {
      flush();
      open = version;
    }
    const std::string_view value = text.substr(m.value, m.end - m.value);
    if (key_is(text, m, "\"id\"") && value.front() == '"') pending.id = value;
    if (key_is(text, m, "\"routes\"") && value.front() == '[') pending.routes = value;
    return true;
  });
  if (!read) return std::nullopt;
  flush();
  return found;
}

}  // namespace quillstead::world
