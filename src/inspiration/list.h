// The one query of the library: a scope, filters by kind, tag and text,
// the flags that keep private items from the language-model features, and
// a page.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "inspiration/items.h"
#include "json/value.h"

namespace quillstead::inspiration {

enum class Scope : std::uint8_t { All, Current, Inbox, Book, Used, Unused, Starred, Trash };

struct Query {
  std::string text;
  std::string kind;
  Scope scope = Scope::All;
  std::optional<std::string> book_uid;
  std::string tag;
  std::uint32_t offset = 0;
  std::optional<std::uint32_t> limit;
  bool for_assistant = false;
  bool for_plan = false;
};

// The statement of a scope, with the named parameters :uid (the scopes
// "current" and "book" only), :trash, :assistant, :plan, :kind, :tag,
// :text, :limit and :offset in that order.
const std::string& list_statement(Scope scope);

// The argument `query`; the error is the refusal's problem text.
std::expected<Query, std::string> read_query(const json::Json& value);

// The items of one page, written as a JSON array. `current_uid`: the open
// book for the scope "current".
Result<json::JsonText> list_items(InspirationStore& store, const Query& query,
                                  const std::optional<std::string>& current_uid,
                                  std::size_t head = 0);

}  // namespace quillstead::inspiration
