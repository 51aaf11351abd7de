// The preparation that reads every chosen chapter once against the one
// that lets each phase read the chapters itself: on a table of books, every
// mode, module choice and selection gives the same run down to the bytes of
// each piece, structure chunk, arc table and impact request.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "ai_run/prepare.h"
#include "run_book.h"
#include "structure/stage_builders.h"
#include "structure/stages.h"
#include "text/utf8.h"

namespace quillstead::ai::run::shared_pass_test {
namespace {

using Ids = std::optional<std::vector<std::int64_t>>;

// An absent value prints as "-", which keeps it apart from a present but empty string or a zero. T
// needs a stream operator.
template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "-";
  std::ostringstream out;
  out << *v;
  return out.str();
}

// Everything a run is made of, as text, so a difference shows where it is.
std::string describe(const PreparedRun& run) {
  std::ostringstream out;
  // Booleans are streamed as 0 or 1, and the tests match this exact wording at the very start of
  // the text.
  out << "settings_ran " << run.settings_ran << " chars " << run.estimated_chars << "\n";
  for (const auto& c : run.custom_categories) out << "category " << c.id << " " << c.label << "\n";
  for (const auto& t : run.extraction_tasks) {
    const auto& c = t.chapter;
    // The chapter text goes between brackets so that a stray space or newline at either end shows.
    // The three flags are printed with no separator, so their order is what tells them apart.
    out << "task " << c.chapter_id << " " << t.title << " [" << c.text << "] hash " << c.text_hash()
        << " prev " << opt(c.previous_text) << " gen " << c.ignore_generation << " cats "
        << c.custom_category_count << " flags " << c.replace_observations << c.chosen_chapters_only
        << c.full_extraction << " scope " << t.scope << " first " << t.first_new_category
        << " located " << t.located_values_only << "\n";
  }
  for (const auto& batch : run.batches) {
    out << "batch\n";
    for (const auto& p : batch) {
      out << " piece " << p.chapter_id << " " << p.title << " @" << p.start << " [" << p.text
          << "]";
      for (const auto& line : p.context_lines) out << " <" << line << ">";
      out << "\n";
    }
  }
  for (const auto& given : run.structure_tasks) {
    // The run is const and the completion writes into its argument, so it works on a copy. Both
    // ways of reading are thus compared in their completed form, and the run itself stays as
    // prepared.
    structure::StructureInput s = given;
    structure::complete_structure_input(s);
    out << "structure " << s.chapter_id << " " << s.title << " [" << s.content << "] len "
        << s.length << " stages " << s.stages.size() << " gen " << s.ignore_generation << " ver "
        << s.edit_version << " flags " << s.manual << s.mood_refresh_pending << s.structure_settled
        << s.moods_settled << static_cast<int>(s.mood_mode) << " sends " << wants_primary(s)
        << sends_moods(s) << refreshes_moods(s) << "\n";
    // Each optional part prints a line of its own only when present, so a part that one way of
    // reading has and the other lacks also makes the texts differ.
    if (s.primary) {
      out << " primary ranges " << s.primary->changed_ranges.size() << "\n";
      if (s.primary->chunks)
        for (const auto& chunk : *s.primary->chunks) out << " chunk [" << chunk.text << "]\n";
    }
    if (s.mood) {
      out << " mood marked " << s.mood->marked_pieces << " pieces "
          << s.mood->material.pieces.size() << " batches";
      // Only the size of each mood batch is written, so the comparison covers how the pieces are
      // split and not which piece went where.
      for (const auto& b : s.mood->mood_batches) out << " " << b.size();
      out << "\n";
      if (s.mood->material.chunks)
        for (const auto& chunk : *s.mood->material.chunks)
          out << " mchunk [" << chunk.text << "]\n";
    }
  }
  for (const auto& a : run.arc_tasks) {
    out << "arcs given " << a.selection_given << " resort " << a.resort << " [" << a.text
        << "] rows";
    for (auto id : a.row_chapters) out << " " << id;
    out << "\n";
    // The pair is taken by value for the same reason as the structure input above: completing the
    // excerpt changes the copy and leaves the map alone.
    for (auto [id, e] : a.excerpts) {
      arcs::stage::complete_arc_excerpt(e);
      out << " excerpt " << id << " arc " << opt(e.arc_at_build) << " gen " << e.ignore_generation
          << " [" << e.excerpt << "] source [" << e.source_text << "] quoted";
      for (const auto& q : e.quoted) out << " " << q.start.value << "-" << q.end.value;
      out << "\n";
    }
  }
  out << "checks";
  for (auto id : run.check_ids) out << " " << id;
  out << "\n";
  for (const auto& i : run.impact_checks) {
    out << "impact " << i.chapter_id << " gen " << i.ignore_generation << " [" << i.chapter_text
        << "] [" << i.request << "] groups";
    for (const auto& g : i.group_parts) out << " " << g.size();
    out << "\n";
  }
  return out.str();
}

// Prepares the same book twice, once per way of reading, and compares the two runs through
// describe.
class SharedPass : public RunBook {
 protected:
  // Returns the shared pass's description, so a caller can also check what the run contains. When
  // loading or preparing fails it returns an empty string, in which no caller finds the text it
  // looks for. Arcs and Full each turn on one argument of the preparation; New leaves both false.
  std::string both_ways(const Ids& ids, const ModuleChoice& modules, AiRunMode mode) {
    std::string described[2];
    for (ChapterReads reads : {ChapterReads::PerPhase, ChapterReads::SharedPass}) {
      // Loaded again on each turn, because the preparation takes the selection by move and leaves
      // nothing usable for the second one.
      auto selection = load_selected_chapters(conn, ids);
      // The ASSERT macros return without a value and cannot be used in a function that returns a
      // string, hence the EXPECT followed by an explicit return.
      EXPECT_TRUE(selection) << selection.error().debug();
      if (!selection) return {};
      auto run = prepare_ai_run(conn, mode == AiRunMode::Arcs, std::move(*selection), modules,
                                mode == AiRunMode::Full, reads);
      EXPECT_TRUE(run) << run.error().debug();
      if (!run) return {};
      // The comparison serves as the index: PerPhase gives false and fills slot 0, SharedPass
      // gives true and fills slot 1.
      described[reads == ChapterReads::SharedPass] = describe(*run);
    }
    EXPECT_EQ(described[1], described[0]);
    return described[1];
  }

  // The one text is bound to all three source columns, so the stored analysis is stale exactly
  // when the chapter's content differs from what is passed here.
  void stored_structure(std::int64_t id, const std::string& text, const std::string& stages,
                        bool refresh_pending = false) {
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO ai_chapter_structures (chapter_id, source_text, stages, "
        "analysis_source, primary_analysis_source, mood_refresh_pending) VALUES (?1, ?2, ?3, ?2, "
        "?2, ?4)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, text).bind(3, stages).bind(4, refresh_pending ? 1 : 0);
    ASSERT_TRUE(st->run());
  }
};

// A long chapter of numbered lines, cut into several pieces.
std::string long_text(int lines) {
  // The number makes every line different, so a piece or chunk cut at the wrong place changes the
  // description even though the rest of each line repeats.
  std::string out;
  for (int i = 0; i < lines; ++i)
    out += "第" + std::to_string(i) + "行，林默走过青石镇的长街，看见苏晚站在桥头。\n";
  return out;
}

TEST_F(SharedPass, GivesTheRunOfEachPhaseReadingOnItsOwn) {
  // One row of the table. The function writes the book only when called, after the tables have
  // been emptied.
  struct Book {
    const char* name;
    std::function<void()> make;
    std::vector<std::int64_t> some;  // a selection to try besides the whole book
  };
  const std::vector<Book> books{
      {"new chapters, one empty and one cut into pieces",
       [&] {
         chapter(1, "林默走进山门。");
         chapter(2, "");
         // Not empty, yet it holds only spaces, line breaks and punctuation.
         chapter(3, "  \n……\n");
         chapter(4, long_text(600));
       },
       {4, 2}},
      {"edited, cosmetic, ignored and clean chapters",
       [&] {
         // The order carries the meaning in this book: write the old text, mark it analysed, then
         // write the new text. Marking it after the second write would leave no edit to detect.
         chapter(1, "林默收剑。\n山门很高。");
         analysed(1);
         chapter(1, "林默拔剑。\n山门很高。");
         chapter(2, "早已读过。");
         analysed(2);
         chapter(3, "林默收剑。");
         analysed(3);
         // Differs from the analysed text in punctuation alone, which is the cosmetic edit of this
         // book.
         chapter(3, "林默，收剑！");
         chapter(4, "甲。\n乙原。\n丙。");
         analysed(4);
         chapter(4, "甲。\n乙改。\n丙。");
         // The ignored text has a second line that matches neither the analysed one nor the
         // current one, so three different versions of that line are in play.
         ignored(4, "甲。\n乙忽略。\n丙。", 2);
         chapter(5, long_text(400));
         analysed(5);
         // The edits sit at both ends of 400 unchanged lines, which puts the two changed places
         // far apart.
         chapter(5, "开头改了。\n" + long_text(400) + "结尾也改了。\n");
         chapter(6, "后来清空了。");
         analysed(6);
         chapter(6, "");
       },
       {1, 5, 6}},
      {"deleted chapters and a second draft",
       [&] {
         chapter(1, "活着的一章。");
         chapter(2, "删掉的一章。");
         analysed(2);
         // The row stays in the table and is only marked deleted, so each reading has to leave it
         // out by itself.
         run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 2");
         run("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 2)");
         chapter(3, "二稿里的一章。", "NULL", 2);
         chapter(4, "又一章。");
         analysed(4);
         chapter(4, "又一章，改过。");
       },
       {1, 4}},
      {"stored structures, moods to renew, categories added since",
       [&] {
         const std::string text = "甲乙。\n丙丁。";
         chapter(1, text);
         baseline(1, text);
         using structure::stage_testing::span;
         using structure::stage_testing::stage;
         // The offsets count characters, not bytes. The text has 7: the first stage takes 0 to 4,
         // with the line break at 3, and the second takes 4 to 7. In UTF-8 bytes the same text
         // would be 19 long.
         stored_structure(
             1, text,
             structure::serialize_chapter_stages(
                 {stage("开端", 0, 4, {span(0, 4, structure::ReaderMood::Tension, 2)}),
                  stage("收束", 4, 7, {span(4, 7, structure::ReaderMood::Tension, 2)})})
                 .value(),
             true);
         chapter(2, "戊。\n己。");
         // The baseline records zero custom categories and the category is added after it, so the
         // chapter's text is unchanged while a category is new to it.
         baseline(2, "戊。\n己。", 0);
         category("门派");
         chapter(3, "庚。");
         stored_structure(3, "庚。", "[]");
         chapter(4, "");
         // The chapter is empty now, but its stored structure was made from another text.
         stored_structure(4, "旧的。", "[]");
       },
       {1, 4}},
  };
  // No choice at all and a choice of no modules are different inputs, so the first and last
  // entries are both needed.
  const std::vector<ModuleChoice> choices{
      std::nullopt,
      ModuleChoice{{AiModule::Settings}},
      ModuleChoice{{AiModule::Moods}},
      ModuleChoice{{AiModule::Primary, AiModule::Arcs}},
      ModuleChoice{std::vector<AiModule>{}},
  };
  for (const Book& book : books) {
    SCOPED_TRACE(book.name);
    // Each book starts from empty tables, since the books reuse the same chapter ids. Draft 1 is
    // kept because the chapters are written into it; the second draft of an earlier book goes.
    ASSERT_TRUE(conn.exec(
        "DELETE FROM ai_chapters; DELETE FROM ai_chapter_structures; DELETE FROM ai_chapter_arcs; "
        "DELETE FROM ai_chapter_ignores; DELETE FROM chapters; DELETE FROM drafts WHERE id != 1; "
        "DELETE FROM custom_entity_types"));
    book.make();
    // Every phase has work on the whole book, so the comparison is not of
    // two empty runs.
    const std::string whole = both_ways(std::nullopt, std::nullopt, AiRunMode::New);
    EXPECT_NE(whole.find("task "), std::string::npos) << whole;
    EXPECT_NE(whole.find("structure "), std::string::npos) << whole;
    EXPECT_NE(whole.find("arcs given"), std::string::npos) << whole;
    // Three modes, five module choices and two selections make 30 comparisons for each book. The
    // result is not used, because both_ways reports a difference itself.
    for (AiRunMode mode : {AiRunMode::New, AiRunMode::Arcs, AiRunMode::Full})
      for (const ModuleChoice& modules : choices)
        for (const Ids& ids : {Ids{}, Ids{book.some}}) {
          // Prints 9 when no choice was given, as 0 already stands for the empty list and no list
          // here is that long.
          SCOPED_TRACE(::testing::Message()
                       << "mode " << static_cast<int>(mode) << " modules "
                       << (modules ? modules->size() : 9) << " chosen " << ids.has_value());
          both_ways(ids, modules, mode);
        }
  }
}

TEST_F(SharedPass, TheImpactCheckOfAnEditedChapterIsTheSame) {
  chapter(1, "林默收剑。\n山门很高。");
  analysed(1);
  chapter(1, "林默拔剑。\n山门很高。");
  chapter(2, "新写的一章。");
  const std::string run = both_ways(std::nullopt, std::nullopt, AiRunMode::New);
  // The space after the number keeps "impact 1" from also matching a chapter 10. Chapter 2 was
  // never analysed, so it has no earlier text for an edit to be checked against.
  EXPECT_NE(run.find("impact 1 "), std::string::npos) << run;
  EXPECT_EQ(run.find("impact 2 "), std::string::npos) << run;
}

// A new chapter's text is held once: its structure input, its arc excerpt, its
// extraction task and its one piece share the buffer; the per-phase reads do not.
TEST_F(SharedPass, ANewChapterKeepsOneBufferForItsPhases) {
  chapter(1, "林默走进山门。\n苏晚站在桥头。");
  chapter(2, long_text(600));  // cut into pieces: none of them is the whole text
  for (ChapterReads reads : {ChapterReads::SharedPass, ChapterReads::PerPhase}) {
    SCOPED_TRACE(reads == ChapterReads::SharedPass ? "shared" : "per phase");
    auto run = prepare_ai_run(conn, false, std::nullopt, std::nullopt, false, reads);
    ASSERT_TRUE(run) << run.error().debug();
    ASSERT_EQ(run->structure_tasks.size(), 2u);
    // Both chapters fall into one arc task, so the loop below can look up either excerpt in the
    // first one.
    ASSERT_EQ(run->arc_tasks.size(), 1u);
    const bool shared = reads == ChapterReads::SharedPass;
    for (const auto& input : run->structure_tasks) {
      const auto& buffer = input.content.buffer();
      ASSERT_TRUE(buffer);
      // This compares which buffer is held, not the characters in it: the per-phase reads hold
      // equal text and still have to come out as different here.
      EXPECT_EQ(run->arc_tasks[0].excerpts.at(input.chapter_id).source_text.buffer() == buffer,
                shared);
      const auto task =
          std::ranges::find(run->extraction_tasks, input.chapter_id,
                            [](const ExtractionTask& t) { return t.chapter.chapter_id; });
      // Must stop the test here, since the next line dereferences the iterator.
      ASSERT_NE(task, run->extraction_tasks.end());
      EXPECT_EQ(task->chapter.text.buffer() == buffer, shared);
      std::size_t pieces = 0;
      std::size_t holding = 0;
      for (const auto& batch : run->batches)
        for (const auto& piece : batch)
          if (piece.chapter_id == input.chapter_id) {
            ++pieces;
            holding += piece.text.buffer() == buffer;
          }
      // The conditional applies to the whole of "shared && pieces == 1". In the shared pass
      // chapter 1 has one piece and expects 1; chapter 2 has several, each a part of the text, and
      // expects 0. Per phase, both expect 0.
      EXPECT_EQ(holding, shared && pieces == 1 ? 1u : 0u) << input.chapter_id;
    }
  }
}

// The extraction's quick count of a whole new chapter is the decoder's, on
// text that is not all well formed as well.
TEST_F(SharedPass, TheExtractionCountsCharactersAsTheDecoderDoes) {
  // A hex escape takes in every hex digit after it, so a text added here must not let a digit or a
  // letter from a to f directly follow one.
  const std::vector<std::string> texts{
      long_text(40),
      "林默\x80\xBF走进山门。" + long_text(30),        // stray continuation bytes
      long_text(30) + "\xE0\x80\x80\xED\xA0\x80甲。",  // overlong, surrogate
      "𠀀😀" + long_text(30) + "乙\xE4\xB8",            // astral, cut short at the end
      "短。",                                          // too short for the excerpt to count
  };
  std::size_t expected = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Chapter ids start at 1. None of the chapters is analysed, so each counts with its whole text
    // and the expected total is the plain sum.
    chapter(static_cast<std::int64_t>(i + 1), texts[i]);
    expected += text::char_count(texts[i]);
  }
  const std::string run = both_ways(std::nullopt, std::nullopt, AiRunMode::New);
  // The line break after the number matters: without it, an expected 12 would also accept 123.
  EXPECT_TRUE(run.starts_with("settings_ran 1 chars " + std::to_string(expected) + "\n")) << run;
}

}  // namespace
}  // namespace quillstead::ai::run::shared_pass_test
