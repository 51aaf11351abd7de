/*
 * Tests a model's claim that an earlier event was staged, controlled, impersonated or clarified
 * against the words of the quote itself. The claimed reference, chapter and assertion are vetted
 * first. The quote is then cut into sentences, and each one holding the reference is paired with
 * itself and its neighbours until a pair points back in time, is free of doubt words and proves
 * the kind. The word lists and the name test serve that search, which keeps no state between
 * calls; a failed claim gives an empty result, not an error.
 */
#include "relation_scan/checks/revelation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "relation_scan/checks/phrases.h"
#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations {

namespace {

const Phrases kBackReference = {"那次", "那回", "那天", "那晚", "那场", "那句", "当时",
                                "先前", "之前", "昨晚", "昨夜", "前夜", "上次"};
const Phrases kBackReferenceClarified = {"那时", "当年", "此前", "从未", "一开始"};
const Phrases kEventWords = {"那出戏", "那段", "那件事", "那是", "原来"};
// Besides plain doubt, the list holds denials (不是演戏) and words that start the pretence only now
// (从今天起), since neither reveals anything about the earlier event.
const Phrases kDoubt = {"也许",     "或许",       "听说",     "据说",       "传闻",
                        "猜测",     "莫非",       "假如",     "若是",       "不是演戏",
                        "并非演戏", "没有被操控", "没有冒充", "争吵是真的", "当时是真的",
                        "真闹翻",   "现在才开始", "现在开始", "今天才演",   "如今才演",
                        "今日决定", "从今天起",   "今后才"};
const Phrases kGenericReference = {"那天", "我们", "他们", "过去", "先前", "那次", "当时",
                                   "那场", "以前", "那回", "争吵", "见面", "亲近", "结盟"};

// The name must directly follow the verb, apart from opening quote marks, spaces, 了 or 成, or stand
// before 的替身. An empty name is refused first because starts_with would accept it anywhere.
bool impersonates(std::string_view s, std::string_view form) {
  if (form.empty()) return false;
  for (std::string_view w : {"冒充", "假冒", "顶替", "假扮成", "假扮"}) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = s.find(w, from);
      if (at == std::string_view::npos) break;
      from = at + w.size();
      const std::string_view rest = drop_leading(s.substr(from), [](char32_t cp) {
        return std::u32string_view(U"“「『了 \"成").find(cp) != std::u32string_view::npos;
      });
      if (rest.starts_with(form)) return true;
    }
  }
  return contains(s, std::string(form) + "的替身");
}

}  // namespace

std::optional<quillstead::relations::RelationRevelation> check_revelation(
    std::string_view quote, std::string_view a, std::string_view b, const ModelRevelation& model) {
  const auto reference = valid_short_text(model.revelation.reference, 100);
  if (!reference) return std::nullopt;
  const std::size_t letters = count_letters_or_digits(*reference);
  if (letters < 2) return std::nullopt;
  const RevelationKind kind = model.revelation.kind;
  const bool clarified = kind == RevelationKind::Clarified;

  std::optional<std::uint64_t> chapter;
  // An ordinal the quote doesn't spell out in digits is dropped, not refused: 12 needs 第12章 or 第
  // 12 章.
  if (const auto n = model.revelation.chapter_ordinal; n && *n != 0) {
    const std::string digits = std::to_string(*n);
    if (contains(quote, "第" + digits + "章") || contains(quote, "第 " + digits + " 章"))
      chapter = n;
  }
  // A short reference is weak ground for a clarification, so without a confirmed chapter it must
  // stand in title marks: 灯会 passes only as 《灯会》.
  if (clarified && letters <= 3 && !chapter &&
      !contains(quote, "《" + std::string(*reference) + "》"))
    return std::nullopt;
  // Six bytes are two Chinese characters in UTF-8, the length of every generic entry; such a word
  // names no particular event.
  if (reference->size() == 6 &&
      std::ranges::find(kGenericReference, *reference) != kGenericReference.end())
    return std::nullopt;

  std::optional<std::string_view> assertion;
  if (model.assertion) {
    const std::string_view t = text::trim_white(*model.assertion);
    if (!t.empty()) {
      if (!contains(quote, t)) return std::nullopt;
      if (clarified && !clarification_asserted(t)) return std::nullopt;
      assertion = t;
    }
  }
  if (clarified && !assertion) return std::nullopt;

  std::vector<std::string_view> sentences;
  for (const MarkPiece& piece : cut_at_marks(quote, kSentenceMarks)) {
    const std::string_view t = text::trim_white(piece.text);
    // Blank pieces are left out, so the neighbours below are neighbouring sentences with text.
    if (!t.empty()) sentences.push_back(t);
  }
  auto back_ref = [&](std::string_view s) {
    return contains_any(s, kBackReference) ||
           (clarified && contains_any(s, kBackReferenceClarified));
  };
  auto range_clean = [&](std::size_t lo, std::size_t hi, bool hedges) {
    for (std::size_t i = lo; i <= hi; ++i) {
      if (contains_any(sentences[i], kDoubt)) return false;
      if (hedges && (contains_any(sentences[i], kHedgeWords) || starts_with_hearsay(sentences[i])))
        return false;
    }
    return true;
  };
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    if (!contains(sentences[k], *reference)) continue;
    const std::size_t first = k == 0 ? 0 : k - 1;
    // The proof may stand one sentence before the reference or up to two after it: with k = 3, j
    // runs from 2 to 5.
    for (std::size_t j = first; j <= k + 2 && j < sentences.size(); ++j) {
      const std::string_view sj = sentences[j];
      if (assertion && !contains(sj, *assertion)) continue;
      if (!back_ref(sentences[k]) && !back_ref(sj)) continue;
      // A proof in another sentence needs its own tie to the event; only a clarification directly
      // after the reference goes without.
      const bool linked =
          j == k || contains_any(sj, kBackReference) ||
          (clarified && (contains_any(sj, kBackReferenceClarified) || j == k + 1)) ||
          contains_any(sj, kEventWords);
      if (!linked) continue;
      const std::size_t lo = std::min(j, k);
      const std::size_t hi = std::max(j, k);
      // Sentences between the two count as well: k = 3 and j = 5 also tests sentence 4.
      if (!range_clean(lo, hi, false)) continue;
      bool proven = false;
      switch (kind) {
        case RevelationKind::Staged:
          proven = frame_phrase_present(ActionFrame::Staged, sj);
          break;
        case RevelationKind::Controlled:
          proven = frame_phrase_present(ActionFrame::Controlled, sj);
          break;
        case RevelationKind::Impersonated:
          proven = impersonates(sj, a) || impersonates(sj, b);
          break;
        case RevelationKind::Clarified:
          proven = clarification_asserted(sj) && range_clean(lo, hi, true);
          break;
      }
      if (!proven) continue;
      // These concern the whole quote, so no other pair could help and the search ends.
      if (has_divider_line(quote) || starts_with_hearsay(quote)) return std::nullopt;
      return quillstead::relations::RelationRevelation{kind, std::string(*reference), chapter};
    }
  }
  return std::nullopt;
}

}  // namespace quillstead::ai::relations
