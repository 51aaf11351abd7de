/*
 * Turns the author's state into stored text and back, and holds the checks made on an edit.
 * check_author_expected compares the stored state with the one the caller last saw, using
 * same_json for the edits, and check_meme_limits bounds the new contents. Nothing here writes to
 * the database.
 */
#include "memes/db/author_edit.h"

#include "text/utf8.h"

namespace quillstead::memes {

// Exceptions thrown while the text is built end here and become an AppError, so callers have one
// way of failing to handle.
std::expected<std::string, AppError> encode_author_state(const AuthorState& author) {
  try {
    return author_text(author);
  } catch (const std::exception& e) {
    return std::unexpected(AppError::io(e.what()));
  }
}

// Goes through text so that parse_author is the one reader of both stored and sent states. Scalars
// and null are refused before that.
std::expected<AuthorState, std::string> read_author_value(const json::Json& value) {
  if (!value.is_object() && !value.is_array())
    return std::unexpected(std::string("expected an author state"));
  return parse_author(json::compact_text(value));
}

// Walks containers itself so that the type test reaches every level: [1] and [1.0] differ.
bool same_json(const json::Json& a, const json::Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of a in b proves the key sets equal, whatever their
    // order.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::expected<void, AppError> check_author_expected(const AuthorState& stored,
                                                    const std::optional<AuthorState>& expected) {
  if (!expected) return {};
  const auto& e = *expected;
  bool same = stored.starred == e.starred && stored.hidden == e.hidden && stored.note == e.note &&
              stored.risk == e.risk && stored.edits.size() == e.edits.size();
  // Walks both edit lists in step. b needs no end test because the sizes were found equal above;
  // otherwise same is already false and the loop does not start.
  for (auto a = stored.edits.begin(), b = e.edits.begin(); same && a != stored.edits.end();
       ++a, ++b)
    same = a->first == b->first && same_json(a->second, b->second);
  if (!same) return std::unexpected(AppError::meme(std::string(kAuthorChanged)));
  return {};
}

std::expected<void, AppError> check_meme_limits(const Fields& f, std::string_view note,
                                                std::optional<std::uint8_t> risk) {
  // Counts characters, not bytes: a title of 160 Chinese characters takes 480 bytes and still
  // passes.
  auto within = [](std::string_view t, std::size_t n) { return text::char_count(t) <= n; };
  auto list_within = [&](const std::vector<std::string>& items) {
    if (items.size() > kMaxListItems) return false;
    for (const auto& item : items)
      if (!within(item, kMaxShortText)) return false;
    return true;
  };
  const bool ok = within(f.title, kMaxShortText) && within(f.era, kMaxShortText) &&
                  within(f.summary, kMaxLongText) && within(f.origin, kMaxLongText) &&
                  within(f.usage, kMaxLongText) && within(f.other, kMaxLongText) &&
                  list_within(f.aliases) && list_within(f.tags) && within(note, kMaxNote) &&
                  (!risk || *risk <= 3);
  if (!ok) return std::unexpected(AppError::meme(std::string(kOutOfBounds)));
  return {};
}

}  // namespace quillstead::memes
