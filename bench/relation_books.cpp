/*
 * Fills a new book with people, chapters and relation evidence inside one transaction and hands
 * back the open connection. Each chapter's text is composed first from random pairs of people; the
 * same pairs then rebuild the quotes, which are looked up in that text to get their offsets. The
 * hash of the finished text ties the chapter's scan row to its observations, so the text must be
 * complete before either is written. Links and edits come last, and any failed statement aborts
 * the process.
 */
#include "bench/relation_books.h"

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "relations/storage/scan_chapters.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/new_book.h"

namespace quillstead::bench {

namespace {

void must(db::Result<void> r) {
  if (!r) std::abort();
}

}  // namespace

// Needs at least one chapter and 20 people, since the edits at the end name the first 20. Evidence
// is shared out evenly and rounded down: 1,000 over 300 chapters gives 3 each, 900 in all.
db::Connection make_relation_book(const std::filesystem::path& path, int people, int chapters,
                                  int evidence) {
  auto made = work::create_new_book_file(
      path, "关系", [](db::Connection& c) { return work::seed_first_draft(c, false); });
  if (!made) std::abort();
  db::Connection conn = std::move(made->conn);
  must(conn.exec("BEGIN IMMEDIATE"));
  std::vector<std::string> names;
  // Ids start at 1 while the names are indexed from 0, so names[x] belongs to entity x + 1
  // everywhere below.
  for (int p = 1; p <= people; ++p) {
    names.push_back("人物" + std::to_string(p));
    must(db::execute(conn, "INSERT INTO entities(id, type, name) VALUES (?1, 'person', ?2)",
                     std::int64_t{p}, names.back()));
  }
  // min(id) is null on an empty table, hence the second test. The first seeded chapter is kept and
  // reused; the others go.
  auto first = db::query_int64(conn, "SELECT min(id) FROM chapters");
  if (!first || !*first) std::abort();
  must(db::execute(conn, "DELETE FROM chapters WHERE id <> ?1", **first));
  // A fixed seed, so repeated runs with the same standard library draw the same pairs.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> person(0, people - 1);
  const int per_chapter = evidence / chapters;
  const char* labels[] = {"互不服气", "师徒", "盟友", "冷眼相对", "敌对", "朋友"};
  const char* overviews[] = {"state", "action", "inferred"};
  for (int c = 0; c < chapters; ++c) {
    // Zero stands for a chapter still to be inserted; only c = 0 has a row already.
    const std::int64_t id = c == 0 ? **first : 0;
    std::string text;
    std::vector<std::pair<int, int>> pairs;
    for (int e = 0; e < per_chapter; ++e) {
      int x = person(rng), y = person(rng);
      // Nobody is paired with himself: with 50 people, 49 and 49 become 49 and 0.
      if (x == y) y = (y + 1) % people;
      pairs.emplace_back(x, y);
      text += "这一段写" + names[x] + "与" + names[y] + "第" + std::to_string(c) + "回第" +
              std::to_string(e) + "次相见，两人说了许多话。";
    }
    text += "章末的闲笔，写天气和街市，足有一行。";
    std::int64_t chapter = id;
    if (id) {
      must(db::execute(conn, "UPDATE chapters SET content = ?1, sort = 0 WHERE id = ?2", text, id));
    } else {
      must(db::execute(
          conn, "INSERT INTO chapters(draft_id, title, sort, content) VALUES (1, ?1, ?2, ?3)",
          "第" + std::to_string(c + 1) + "章", std::int64_t{c}, text));
      chapter = conn.last_insert_rowid();
    }
    const std::string hash = relations::chapter_source_hash(text);
    must(db::execute(conn, "INSERT INTO relation_scan_chapters VALUES (?1, ?2)", chapter,
                     relations::scan_stamp_text(hash)));
    // Quotes come in the order of their sentences, so each search starts where the last one ended
    // instead of at the top of the text. The quote repeats the wording of the sentence above;
    // change both together or the search finds nothing.
    std::size_t from = 0;
    for (int e = 0; e < per_chapter; ++e) {
      const auto [x, y] = pairs[e];
      const std::string quote = names[x] + "与" + names[y] + "第" + std::to_string(c) + "回第" +
                                std::to_string(e) + "次相见";
      const auto at = text.find(quote, from);
      from = at + quote.size();
      // A running number over all chapters that picks the variants. For k = 21 the label is
      // "冷眼相对", the overview "state", with adoption suggested, a strained affinity and a null
      // reason.
      const int k = (c * per_chapter + e);
      // The outer object stays open until the uncertain_reason value closes it, so optional
      // members have to be added before that.
      std::string payload = "{\"change\":{\"from\":{\"name\":\"" + names[x] +
                            "\",\"entityId\":" + std::to_string(x + 1) + "},\"to\":{\"name\":\"" +
                            names[y] + "\",\"entityId\":" + std::to_string(y + 1) +
                            "},\"label\":\"" + labels[k % 6] +
                            "\",\"kind\":\"interaction\",\"direction\":\"mutual\"},"
                            "\"relation_key\":null,\"overview\":\"" +
                            overviews[k % 3] + "\"";
      if (k % 3 == 0) payload += ",\"suggest_adoption\":true";
      if (k % 7 == 0) payload += ",\"affinity\":\"strained\"";
      payload += ",\"uncertain_reason\":";
      payload += k % 11 == 0 ? "\"两人身份还需核对\"}" : "null}";
      // The offset counts UTF-16 units from the start of the text, whereas find gave bytes.
      must(db::execute(
          conn,
          "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, "
          "quote, payload) VALUES (?1, ?2, ?3, ?4, ?5)",
          chapter, hash,
          static_cast<std::int64_t>(text::utf16_length(std::string_view(text).substr(0, at))),
          quote, payload));
    }
  }
  // Links 1 to 2, 11 to 12 and so on; the bound keeps the second person within the cards.
  for (int p = 0; p + 1 < people; p += 10)
    must(db::execute(conn,
                     "INSERT INTO entity_links(entity_id, field, target_id, label, sort, affinity) "
                     "VALUES (?1, '关系', ?2, '旧识', 0, 'neutral')",
                     std::int64_t{p + 1}, std::int64_t{p + 2}));
  // Each edit joins a person who has a card with a name that was given none.
  for (int p = 0; p < 20; ++p)
    must(db::execute(
        conn, "INSERT INTO relation_edits(actors, label) VALUES (?1, '路人')",
        "[{\"name\":\"" + names[p] + "\"},{\"name\":\"无名客" + std::to_string(p) + "\"}]"));
  must(conn.exec("COMMIT"));
  return conn;
}

}  // namespace quillstead::bench
