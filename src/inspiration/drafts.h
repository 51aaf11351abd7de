// The orb's drafts: the quick note (text with at most one staged picture)
// and one supplement per item, kept in `drafts` until they are committed;
// committing turns a draft version, named by its token, into an item once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inspiration/store.h"

namespace quillstead::inspiration {

inline constexpr std::string_view kQuickNoteSlot = "quick-note";

// "quick-note" without an item, "supplement:" and the id with one.
std::string draft_slot(std::optional<std::int64_t> item_id);

struct Draft {
  std::string body;
  std::optional<std::string> book_uid;
  bool move_book = false;
  std::string token;
  // As an answer: the staged picture's thumbnail. As an argument only
  // whether it is given counts: the quick note keeps its picture then.
  std::optional<std::string> thumbnail_path;
};

// The slot's draft; an empty one (with `open_book` as its book) when the
// slot holds none.
Result<Draft> read_draft(InspirationStore& store, std::string_view slot,
                         const std::optional<std::string>& open_book);

// Writes the slot, or clears it when neither text nor a kept picture is
// left; a picture the quick note no longer keeps is released.
Result<void> save_draft(InspirationStore& store, std::optional<std::int64_t> item_id,
                        const Draft& draft);

// Stores the picture and makes it the quick note's, with this token and
// book; answers its thumbnail path.
Result<std::string> stage_quick_note_image(InspirationStore& store, std::string_view bytes,
                                           std::string_view token,
                                           const std::optional<std::string>& book_uid);

struct DraftCommit {
  std::int64_t id = 0;
  std::optional<std::string> book_uid;
};

// Records the slot's version `token` as an item (or appended to its item)
// and removes the draft, in one transaction; a version recorded before
// answers that earlier item.
Result<DraftCommit> commit_draft(InspirationStore& store, std::string_view token,
                                 std::optional<std::int64_t> item_id);

}  // namespace quillstead::inspiration
