/*
 * Answers one page of text search hits from the open book's current draft. The arguments are read
 * and the query checked first, then the search runs on the book's connection inside
 * session::on_checked_book. The page asks for more by sending the returned nextOffset as its next
 * offset.
 */
#include "commands/vidozod/search_commands.h"

#include <cstdint>
#include <string>

#include "companion/text_search.h"
#include "json/args.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands::vidozod {

namespace {

json::OrderedJson search_page_json(const companion::TextSearchPage& page) {
  json::OrderedJson hits = json::OrderedJson::array();
  for (const auto& hit : page.hits) {
    json::OrderedJson h = json::OrderedJson::object();
    h["chapterId"] = hit.chapter_id;
    h["title"] = hit.title;
    h["start"] = hit.start.value;
    h["end"] = hit.end.value;
    h["excerpt"] = hit.excerpt;
    hits.push_back(std::move(h));
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["hits"] = std::move(hits);
  // Null tells the page that there is no further offset to ask for; a number is the offset to send
  // next.
  out["nextOffset"] =
      page.next_offset ? json::OrderedJson(*page.next_offset) : json::OrderedJson(nullptr);
  return out;
}

}  // namespace

lib::CommandResult search_text(lib::CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto query = json::required_arg<std::string>(ctx.args, ctx.name, "query");
  if (!query) return lib::fail_text(query.error());
  auto offset = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "offset");
  if (!offset) return lib::fail_text(offset.error());
  // The query and offset are judged before the book is looked up, so a refused query costs no
  // database work.
  auto checked = companion::checked_query(*query, *offset);
  if (!checked) return lib::fail(std::move(checked.error()));
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto page = companion::search_book(book.conn, args->active_draft, *checked, *offset);
    if (!page) return lib::fail(std::move(page.error()));
    return search_page_json(*page);
  });
}

}  // namespace quillstead::commands::vidozod
