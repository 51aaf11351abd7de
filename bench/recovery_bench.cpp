// One streamed piece of a continuation as the delta handler handles it: the
// guard of the text so far against both replay references, then the write of
// the chapter's recovery row. Held against a bare UPDATE of the same row with
// the same texts in the same run, at 200 and at 2,500 characters, so the
// ratios show what the checks and the JSON add and that they stay flat.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/ceilings.h"
#include "bench/temp_folder.h"
#include "context/recovery_writer.h"
#include "guard/text_checks.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/new_book.h"

namespace {

namespace qs = quillstead;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "recovery bench: %s failed\n", what);
  std::abort();
}

// Prose of `chars` characters from a fixed cycle of glyphs, with sentence
// ends; `offset` shifts the cycle so that two texts share no long run.
std::string prose(std::size_t chars, std::size_t offset) {
  static const char32_t glyphs[] = {U'山', U'河', U'风', U'月', U'人', U'心', U'走', U'灯',
                                    U'门', U'雪', U'夜', U'声', U'影', U'镜', U'城', U'桥'};
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    if (i % 23 == 22) {
      out += "。";
      continue;
    }
    qs::text::append_utf8(out, glyphs[(i * 7 + offset + i / 5) % 16]);
  }
  return out;
}

struct RecoveryBook {
  qs::bench::TempFolder folder;
  qs::db::Connection main;
  std::optional<qs::context::RecoveryWriter> writer;
  std::string before_cursor = prose(2000, 3);
  std::string prev_chapter = prose(1500, 11);
};

RecoveryBook& recovery_book() {
  static RecoveryBook book;
  if (book.writer) return book;
  const auto path = book.folder.path() / "书.dirad";
  auto made = qs::work::create_new_book_file(
      path, "长夜", [](qs::db::Connection& c) { return qs::work::seed_first_draft(c, false); });
  check(made.has_value(), "book");
  book.main = std::move(made->conn);
  check(book.main.exec("INSERT INTO chapters (id, draft_id, title, sort) VALUES (5, 1, '一', 1)")
            .has_value(),
        "chapter");
  qs::work::OpenBook open;
  open.path = path;
  open.draft_file = path;
  open.draft_id = 1;
  auto writer = qs::context::open_recovery_writer(open, 1, 5);
  check(writer.has_value(), "writer");
  book.writer.emplace(std::move(*writer));
  return book;
}

qs::context::Recovery recovery_of(std::string text, qs::guard::Guard guard) {
  qs::context::Recovery r;
  r.request_id = "r1";
  r.text = std::move(text);
  r.guard = std::move(guard);
  r.receipt.used = {{"写作约束", 300}, {"前文", 2000}, {"框架", 400}};
  r.frame =
      qs::context::FrameRecovery{"f1", 2400, 2000, qs::context::FrameScope::Full, true, false};
  return r;
}

// Two texts of the same length, taken in turn, so that every write changes
// the row: SQLite skips a write that leaves the row as it was.
std::array<std::string, 2> texts_of(benchmark::State& st) {
  const auto chars = static_cast<std::size_t>(st.range(0));
  return {prose(chars, 5), prose(chars, 6)};
}

void BM_RecoveryPiece(benchmark::State& st) {
  auto& book = recovery_book();
  const auto texts = texts_of(st);
  std::size_t turn = 0;
  for (auto _ : st) {
    const auto& text = texts[turn++ % 2];
    auto guard =
        qs::guard::check_continuation_text(qs::guard::LengthMode::Chars, 1400, 2500, "", text,
                                           false, {book.before_cursor, book.prev_chapter});
    auto saved = qs::context::save_continue_recovery(*book.writer, recovery_of(text, guard));
    check(saved.has_value(), "save");
  }
}
BENCHMARK(BM_RecoveryPiece)->Arg(200)->Arg(2500)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the same row's text replaced by one bare statement.
void BM_RecoveryPiece_floor(benchmark::State& st) {
  auto& book = recovery_book();
  const auto texts = texts_of(st);
  // The row exists once a save has gone in.
  check(qs::context::save_continue_recovery(*book.writer, recovery_of(texts[0], {})).has_value(),
        "first save");
  std::size_t turn = 0;
  for (auto _ : st) {
    const auto& text = texts[turn++ % 2];
    auto put = qs::db::execute(
        book.writer->conn,
        "UPDATE ai_continue_recoveries SET text = ?1 WHERE chapter_id = ?2 AND request_id = ?3",
        text, std::int64_t{5}, "r1");
    check(put.has_value(), "update");
  }
}
BENCHMARK(BM_RecoveryPiece_floor)
    ->Arg(200)
    ->Arg(2500)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

[[maybe_unused]] const int kShortRatio = qs::bench::add_ceiling(
    "BM_RecoveryPiece/200/real_time", "BM_RecoveryPiece_floor/200/real_time", 0);
[[maybe_unused]] const int kLongRatio = qs::bench::add_ceiling(
    "BM_RecoveryPiece/2500/real_time", "BM_RecoveryPiece_floor/2500/real_time", 0);
// Flat with the text: the longer piece against the shorter.
[[maybe_unused]] const int kGrowth =
    qs::bench::add_ceiling("BM_RecoveryPiece/2500/real_time", "BM_RecoveryPiece/200/real_time", 0);

}  // namespace
