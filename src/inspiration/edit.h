// Editing items after they were captured: the edit reconciled with a note
// or book changed meanwhile, the trash and its way back, filing under a
// book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspiration/store.h"

namespace quillstead::inspiration {

struct Edit {
  std::string body;
  std::string note;
  bool starred = false;
  bool is_private = false;
  std::vector<std::string> tags;
  std::optional<std::string> book_uid;
};

// The note and book the edit started from.
struct EditBase {
  std::string note;
  std::optional<std::string> book_uid;
};

// The note to write, or none when the stored note changed in another way
// than by text added at its end.
std::optional<std::string> rebase_note(std::string_view stored, std::string_view base,
                                       std::string_view edited);

// Trimmed of white space and of every leading "#".
std::string normalize_tag(std::string_view tag);

Result<void> update_item(InspirationStore& store, std::int64_t id, Edit edit,
                         const std::optional<EditBase>& base);
Result<void> trash_item(InspirationStore& store, std::int64_t id, bool restore);
Result<void> assign_item(InspirationStore& store, std::int64_t id,
                         const std::optional<std::string>& book_uid);

}  // namespace quillstead::inspiration
