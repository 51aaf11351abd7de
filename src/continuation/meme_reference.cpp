/*
 * Searches the text around the cursor for catalogue memes and turns the hits into one extra prompt
 * section. The search and the section are separate steps, since details may be fetched between
 * them; the book's level can stop either one.
 */
#include "continuation/meme_reference.h"

#include <string>

#include "memes/search/search.h"
#include "text/utf8.h"
#include "work/book_state.h"

namespace quillstead::continuation {

namespace {

constexpr std::size_t kMemeHits = 2;
constexpr int kForAssistant = 2;  // the search's visibility for the assistant
constexpr std::size_t kTitleChars = 30;
constexpr std::size_t kSummaryChars = 68;
constexpr std::size_t kEraChars = 4;
constexpr std::size_t kSectionLimit = 320;
constexpr std::uint8_t kSectionPriority = 3;

// Counts characters, not bytes, so a Chinese character is not split. A text with no such offset is
// returned whole.
std::string first_chars(std::string_view text, std::size_t count) {
  auto end = text::byte_of_char(text, text::CharOffset{count});
  return std::string(end ? text.substr(0, end->value) : text);
}

std::string one_line(std::string text) {
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

// An unrecognised level text counts as moderate, like a missing entry; only "off" gives 0.
int book_meme_level(const prefs::Prefs& prefs, std::string_view work_id) {
  auto found = prefs.meme_level.find(std::string(work_id));
  if (found == prefs.meme_level.end()) return 1;
  if (found->second == "off") return 0;
  if (found->second == "open") return 2;
  return 1;
}

std::optional<std::vector<memes::MemeView>> continue_meme_hits(
    db::Connection& conn, const MemeAsk& ask, memes::MemeStoreSlot& store,
    const std::filesystem::path& config_folder, const prefs::Prefs& prefs) {
  if (!ask.prose || ask.rewrite) return std::nullopt;
  if (!prefs.module_on("memes")) return std::nullopt;
  auto work_id = work::read_meta(conn, "work_id");
  // The first test catches a failed read, the second a book that has no id stored.
  if (!work_id || !*work_id) return std::nullopt;
  if (book_meme_level(prefs, **work_id) == 0) return std::nullopt;
  auto dir = memes::memes_config_dir(config_folder);
  if (!dir) return std::nullopt;
  // The newlines keep the end of one part from running straight into the start of the next.
  std::string text(ask.note);
  text += '\n';
  text += ask.recent_text;
  text += '\n';
  text += ask.previous_tail;
  auto found =
      memes::find_memes_in_text(store, *dir, text, kForAssistant, prefs.meme_block_high, kMemeHits);
  if (!found || found->empty()) return std::nullopt;
  return std::move(*found);
}

// Takes the prompt by value and returns it with the section last, after those already there. A
// level other than 0 or 2 gets the moderate wording.
context::ContinuePrompt meme_reference_block(context::ContinuePrompt prompt, int level,
                                             const std::vector<memes::MemeView>& hits) {
  if (level == 0 || hits.empty()) return prompt;
  std::string body = level == 2 ? "放开。贴合故事年代和人物时，可用于对白或聊天。"
                                : "适中。适合故事年代和人物时，偶尔用于对白或聊天。";
  body += " 以下释义仅供参考。遵循作者便签，不强行用梗。\n";
  // An entry takes at most 105 characters: 30 of title, 68 of summary, 4 of era, two brackets and
  // a space. With the 48 of the longer introduction and the newline between two entries, the body
  // reaches at most 259. Work this sum out again against `kSectionLimit` when a count or the
  // wording changes.
  for (std::size_t i = 0; i < hits.size() && i < kMemeHits; ++i) {
    const auto& shown = hits[i].shown;
    if (i > 0) body += '\n';
    body += "「" + first_chars(one_line(shown.title), kTitleChars) + "」" +
            first_chars(one_line(shown.summary), kSummaryChars) + " " +
            first_chars(shown.era, kEraChars);
  }
  context::ContextPiece piece;
  piece.body = std::move(body);
  piece.display_label = std::string(kMemeSectionLabel);
  piece.label = std::string(kMemeSectionLabel);
  piece.limit = kSectionLimit;
  piece.min = 0;
  piece.klass = context::PieceClass::Trimmable;
  piece.priority = kSectionPriority;
  piece.cut = context::Cut::Drop;
  prompt.sections.push_back(std::move(piece));
  return prompt;
}

}  // namespace quillstead::continuation
