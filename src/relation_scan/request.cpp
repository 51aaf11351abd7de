/*
 * Turns a chapter into the messages of its relation scan. The chapter is cut into pieces first,
 * since the prior text of a piece is found from its byte offset. Known relations are chosen by the
 * whole chapter's text, people by the piece's own text, and the builder writes both with the piece
 * into one compact JSON message. Piece and background lengths count characters, while budgets and
 * offsets count bytes. No state is kept between calls, so a piece must be passed with the chapter
 * it was cut from.
 */
#include "relation_scan/request.h"

#include "relation_scan/system_text.h"
#include "relation_scan/windows.h"
#include "relations/storage/scan_support.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

namespace {

using json::Json;
namespace rel = quillstead::relations;

constexpr std::size_t kPriorChars = 720;
constexpr std::size_t kPeopleBudget = 1800;
constexpr std::size_t kRelationsBudget = 800;

// The last `n` characters of `text` (all of it when shorter).
std::string_view last_chars(std::string_view text, std::size_t n) {
  // Walks back one character per round: a byte of the form 10xxxxxx continues a UTF-8 character,
  // so the inner loop moves on to the lead byte. For "ab中" (5 bytes) and n = 2, pos settles at 2,
  // then at 1, giving "b中". Counting bytes instead could split a character.
  std::size_t pos = text.size();
  std::size_t count = 0;
  while (pos > 0 && count < n) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    ++count;
  }
  return text.substr(pos);
}

// An empty name or alias counts as not found, whatever the search itself would answer for it.
bool found(std::string_view text, const std::string& needle) {
  return !needle.empty() && rel::contains_bounded(text, needle);
}

}  // namespace

ScanRoster scan_roster_of(const std::vector<rel::ScanCharacter>& characters) {
  ScanRoster out;
  out.reserve(characters.size());
  for (const auto& c : characters) out.push_back({c.name, c.aliases});
  return out;
}

// The cutter ends a window early only when more than 2500 characters would follow the 5000, so a
// chapter of 7400 characters stays one piece. Blank windows are left out, and a blank chapter
// gives no pieces.
std::vector<TextPiece> split_scan_chapter(const PlannedChapter& chapter) {
  const std::string_view text = chapter.content;
  std::vector<TextPiece> out;
  for (const auto& w : split_into_windows(text, 0, text.size(), kScanPieceChars)) {
    std::string_view piece = w.text;
    // The cutter keeps the line feed it cut after with the piece before it.
    if (w.start + piece.size() < text.size() && piece.ends_with('\n')) piece.remove_suffix(1);
    // Only the end was shortened, so w.start still points at the piece's first byte.
    out.push_back({chapter.title, std::string(piece), chapter.chapter_id, w.start});
  }
  return out;
}

std::optional<PriorText> piece_prior_text(const TextPiece& piece, const PlannedChapter& chapter,
                                          const PlannedChapter* previous) {
  const std::string_view before = std::string_view(chapter.content).substr(0, piece.start);
  PriorText out;
  std::string_view source;
  if (!text::is_blank(before)) {
    source = before;
    out.chapter = chapter.title;
    out.same_chapter = true;
  } else if (chapter.previous_chapter && previous &&
             previous->chapter_id == *chapter.previous_chapter &&
             previous->chapter_id != chapter.chapter_id) {
    source = previous->content;
    out.chapter = previous->title;
  } else {
    return std::nullopt;
  }
  // Cut first and trimmed after, so the result can be shorter than 720 characters. If those last
  // characters are all white space, the piece gets no prior text, even when earlier text exists.
  out.text = std::string(text::trim_white(last_chars(source, kPriorChars)));
  if (out.text.empty()) return std::nullopt;
  return out;
}

bool person_in_chapter(std::string_view name, std::string_view chapter_text,
                       const std::vector<RosterPerson>& roster) {
  if (rel::contains_bounded(chapter_text, name)) return true;
  // The first entry that carries the name, as name or alias, decides; later entries sharing that
  // alias are not tried.
  for (const auto& person : roster) {
    bool named = person.name == name;
    for (const auto& alias : person.aliases) named = named || alias == name;
    if (!named) continue;
    if (found(chapter_text, person.name)) return true;
    for (const auto& alias : person.aliases)
      if (found(chapter_text, alias)) return true;
    return false;
  }
  return false;
}

std::vector<Json> write_known_relations(const std::vector<KnownRelation>& known,
                                        std::string_view chapter_text,
                                        const std::vector<RosterPerson>& roster) {
  std::vector<Json> out;
  std::size_t total = 2;  // the array's brackets
  for (const auto& k : known) {
    if (!person_in_chapter(k.a, chapter_text, roster) ||
        !person_in_chapter(k.b, chapter_text, roster))
      continue;
    Json item = Json::object();
    item["a"] = k.a;
    item["b"] = k.b;
    item["label"] = k.label;
    item["level"] = k.level ? Json(std::string(rel::affinity_word(*k.level))) : Json();
    item["sinceChapter"] = k.since_chapter;
    // The extra byte is the comma. Items of 300, 300, 300 and 150 bytes take the total to 303 and
    // 604, the third would make 905 and is skipped, and the fourth fits at 755.
    const std::size_t size = json::compact_text(item).size() + 1;
    if (total + size > kRelationsBudget) continue;  // a later, shorter item may still fit
    total += size;
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<Json> piece_people(std::string_view piece_text,
                               const std::vector<RosterPerson>& roster) {
  std::vector<Json> out;
  std::size_t total = 0;
  for (const auto& person : roster) {
    Json references = Json::array();
    const bool by_name = found(piece_text, person.name);
    if (by_name) references.push_back(person.name);
    for (const auto& alias : person.aliases)
      if (found(piece_text, alias)) references.push_back(alias);
    if (references.empty()) continue;
    Json item = Json::object();
    item["name"] = person.name;
    item["references"] = std::move(references);
    // Counted before the test because an overflow ends the loop. With items of 600 bytes the total
    // runs 601, 1202, 1803, so two people are sent and roster order decides which.
    total += json::compact_text(item).size() + 1;
    if (total > kPeopleBudget) break;  // this one and every later person stay out
    out.push_back(std::move(item));
  }
  return out;
}

llm::ChatRequest build_relation_scan_request(const TextPiece& piece,
                                             const std::vector<RosterPerson>& roster,
                                             const std::optional<PriorText>& prior,
                                             const std::vector<Json>& relations) {
  Json user = Json::object();
  user["chapter"] = piece.chapter_title;
  user["knownPeople"] = piece_people(piece.text, roster);
  user["knownRelations"] = relations;
  if (prior)
    user["priorText"] = {
        {"chapter", prior->chapter}, {"sameChapter", prior->same_chapter}, {"text", prior->text}};
  user["text"] = piece.text;
  llm::ChatRequest request;
  request.system = std::string(relation_scan_system_text());
  request.user = json::compact_text(user);
  request.max_tokens = kScanMaxOutputTokens;
  return request;
}

}  // namespace quillstead::ai::relations
