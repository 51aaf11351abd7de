/*
 * Judges by text rules whether quoted passages bear out a hostile, strained or otherwise directed
 * relation between two people. The checks share one pattern: find the forms by which the text
 * names the pair, reject framed statements and passages where another person may be meant, then
 * look for fixed phrases in the sentence or clause that ties the two together. Strings are cut by
 * byte offsets, while length limits count characters. Nothing is stored between calls, and a
 * failed rule simply yields false or an empty optional.
 */
#include "relation_scan/checks/hostility.h"

#include <algorithm>

#include "relation_scan/checks/text_tests.h"
#include "relations/storage/scan_support.h"

namespace quillstead::ai::relations {

namespace {

using quillstead::relations::contains_bounded;

bool one_of(char32_t cp, std::u32string_view set) {
  return set.find(cp) != std::u32string_view::npos;
}

// The text with the given characters (and white space) trimmed off its end.
std::string_view trim_end_chars(std::string_view text, std::u32string_view set) {
  // Steps back one whole character at a time, because the marks are multi-byte in UTF-8 and a
  // bytewise trim could cut one in half. A text made up only of such marks ends up empty.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = back_chars(text, end, 1);
    std::size_t pos = start;
    const char32_t cp = text::decode_utf8(text, pos);
    if (!text::is_white_space(cp) && !one_of(cp, set)) break;
    end = start;
  }
  return text.substr(0, end);
}

// The last character before `at` that is not white space, or 0.
char32_t char_before(std::string_view text, std::size_t at) {
  const std::string_view head = text::trim_white_end(text.substr(0, at));
  if (head.empty()) return 0;
  std::size_t pos = back_chars(head, head.size(), 1);
  return text::decode_utf8(head, pos);
}

// A pronoun standing for the target in the action: the first accepted one.
std::optional<std::string_view> accepted_pronoun(std::string_view action) {
  // Closing marks go first so that a pronoun before the final full stop or quote mark counts as
  // standing at the end.
  const std::string_view trimmed = trim_end_chars(action, U"。！？；.?!;”」』\"");
  // The order of this list decides, not the position in the text: 对方 wins over an earlier 他.
  for (std::string_view p : {"对方", "他", "她"}) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = trimmed.find(p, from);
      if (at == std::string_view::npos) break;
      from = at + p.size();
      // A pronoun with nothing before it is the one acting, not the target. In 他推开她。 the 他 at
      // offset 0 is skipped and 她, last after trimming, is returned.
      if (text::is_blank(trimmed.substr(0, at))) continue;
      if (from == trimmed.size()) return p;
      // Inside the action a pronoun needs a word before it that marks it as the object, such as 向
      // or 把. The next character must then not turn it into a plural (他们) or a possessive (他的).
      if (!one_of(char_before(trimmed, at), U"将把朝给冲向对")) continue;
      std::size_t pos = from;
      const char32_t after = text::decode_utf8(trimmed, pos);
      if (after == U'们' || after == U'的') continue;
      return p;
    }
  }
  return std::nullopt;
}

// Returns how many occurrences of `needle` end at or before `limit`, and puts the start of the
// last one in `found_at`. With a count of zero `found_at` is left as it was, so test the count
// first.
std::size_t last_end_before(std::string_view text, std::string_view needle, std::size_t limit,
                            std::size_t& found_at) {
  std::size_t from = 0;
  std::size_t count = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos || at + needle.size() > limit) break;
    found_at = at;
    ++count;
    // Advancing by one byte rather than by the needle's length lets overlapping occurrences count
    // too.
    from = at + 1;
  }
  return count;
}

// Whether a sentence is directed from x to y; the tail (from the end of x)
// goes into `tail`.
bool directed_sentence(std::string_view s, std::string_view x, std::string_view y,
                       std::string_view& tail) {
  // Only the first occurrence of each name is looked at, and x must come before y. For 甲对乙拔剑 px is
  // 0, ex is 3 and py is 6; the text between is 对, so the tail becomes 对乙拔剑.
  const std::size_t px = s.find(x);
  const std::size_t py = s.find(y);
  if (px == std::string_view::npos || py == std::string_view::npos || px >= py) return false;
  const std::size_t ex = px + x.size();
  // Overlapping forms would make py - ex wrap around, as both are unsigned.
  if (ex > py) return false;
  const std::string_view between = text::trim_white(s.substr(ex, py - ex));
  bool joined = false;
  // Sizes are bytes: one of these characters takes three, 避开 takes six. The connecting word must
  // stand directly before y, apart from white space.
  if (between.size() >= 3)
    for (std::string_view w : {"对", "向", "给", "与", "跟", "同", "和"})
      if (between.ends_with(w)) joined = true;
  if (!joined && between.size() >= 6 && between.ends_with("避开")) joined = true;
  if (!joined || framed_statement(s)) return false;
  // The tail is also written when the planning words below cause a false result, so callers may
  // read it only after true. Those words mark an intended or supposed act, not one that took
  // place.
  tail = s.substr(ex);
  return !contains_any(tail, {"打算", "想要", "准备", "要是", "假使"});
}

}  // namespace

// Checks that `action`, found in `text`, is done by `from` to `to` with nobody else in between.
// The strict mode accepts a pronoun for the target but demands a single clause; the lenient mode
// demands the target's name but also takes an actor named right after the action, and a bare call.
bool check_targeted_action(std::string_view text, std::optional<std::string_view> action,
                           std::string_view from, std::string_view to, Roster roster,
                           const PairedNames& paired, bool lenient) {
  if (!action) return false;
  const auto where = locate_reply_quote(text, *action, std::nullopt);
  if (!where) return false;
  const std::size_t act_start = where->start.value;
  const std::size_t act_end = where->end.value;
  const auto fa = find_person_form(from, text, text, roster);
  if (!fa) return false;
  // The target is searched for in the action alone, whereas the actor may be named anywhere in the
  // text.
  std::optional<std::string_view> fb = find_person_form(to, *action, *action, roster);
  // `fb` holds the target's name form and `target` the words that stand for it in the action. They
  // differ only after a pronoun was resolved: name tests use the first, the tests of what the
  // action says use the second.
  std::optional<std::string_view> target = fb;
  if (!fb) {
    if (lenient) return false;
    const auto pronoun = accepted_pronoun(*action);
    if (!pronoun) return false;
    // A pronoun is resolved from the two nearest non-blank sentences before the action; the
    // closest one naming both people supplies the forms. The pair must then be alone in everything
    // up to the action's end, or the pronoun could mean someone else.
    const auto sentences = cut_at_marks(text.substr(0, act_start), kBackSentenceMarks);
    int examined = 0;
    std::optional<std::array<std::string_view, 2>> forms;
    for (auto it = sentences.rbegin(); it != sentences.rend() && examined < 2; ++it) {
      if (text::is_blank(it->text)) continue;
      ++examined;
      forms = locate_pair_forms(it->text, from, to, roster, paired);
      if (forms) break;
    }
    if (!forms) return false;
    const PairScene scene{text.substr(0, act_end), *action, *action};
    if (!pair_alone_in_text(scene, (*forms)[0], (*forms)[1], std::nullopt, roster, paired, true))
      return false;
    fb = (*forms)[1];
    target = pronoun;
  }
  if (!contains_bounded(text, *fa) || !contains_bounded(text, *fb) ||
      !names_occur_apart(text, *fa, *fb) || framed_statement(*action))
    return false;

  std::size_t t = 0;
  std::string_view span;
  // Takes the actor's last mention that ends no later than the action, which may lie inside the
  // action itself. A mention too far back, or across a divider line, no longer counts as its
  // subject.
  if (last_end_before(text, *fa, act_end, t) > 0) {
    const std::string_view reach = text.substr(t, act_end - t);
    if (text::char_count(reach) > 180 || has_divider_line(reach)) return false;
    std::size_t clause_start = 0;
    for (const MarkPiece& piece : cut_at_marks(text.substr(0, act_start), kBackClauseMarks))
      clause_start = piece.start;
    // The later of the two starts wins: with the name at byte 10 and the action's clause starting
    // at 40, the span runs from 40. People named between the two are thus not held against the
    // action.
    const std::size_t begin = std::max(t, clause_start);
    span = text.substr(begin, act_end - begin);
  } else {
    // Here the actor is not named before the action's end, which fits speech followed by its
    // speaker: the name must follow directly after the closing quote marks, together with a verb
    // of calling out.
    if (!lenient) return false;
    const std::string_view after = trim_leading_quote_marks(text.substr(act_end));
    if (!after.starts_with(*fa) || !call_out_verb(after)) return false;
    span = *action;
  }
  if (other_person_in_text(span, *fa, *fb, roster, paired)) return false;
  // An action with nothing left besides the names passes only as a shouted call: lenient mode, an
  // exclamation mark and a calling verb in the text.
  if (only_copresence_left(*action, *fa, *target)) {
    return lenient && contains_any(*action, {"！", "!"}) && call_out_verb(text);
  }
  if (lenient) return true;
  // Closing marks are trimmed first, so any mark still found separates clauses, and an action of
  // several clauses is refused.
  const std::string_view body = trim_end_chars(*action, U"?”。！？!」』\"");
  if (contains_any(body, {"；", "\n", "，", "。", "！", "？", ",", ";", "!", "?"})) return false;
  return !only_look_or_help_left(*action, *fa, *target);
}

// Whether the supporting quote is about this pair. Two names resolving to the same form fail, as
// does a quote saying only that they are together. Naming both apart in the quote is enough;
// otherwise the surrounding text must hold no rival for the pair.
bool supporting_names_pair(const ModelObservation& obs, const LocatedSupport& support,
                           Roster roster, const PairedNames& paired) {
  const std::string_view sq = support.quote();
  const text::ByteRange window = quote_window(support.text, support.range);
  const SceneTexts st = scene_window(support.text, support.range, window);
  auto view = [&](text::ByteRange r) {
    return support.text.substr(r.start.value, r.end.value - r.start.value);
  };
  // Names missing from the quote may be taken from this wider text: the joined span when the
  // support is adjacent, else the scene around it.
  const std::string_view wide = support.adjacent ? support.span_text() : view(st.scene);
  const auto fa = find_person_form(text::trim_white(obs.from), sq, wide, roster);
  const auto fb = find_person_form(text::trim_white(obs.to), sq, wide, roster);
  if (!fa || !fb || *fa == *fb || only_copresence_left(sq, *fa, *fb)) return false;
  if (both_named_apart(sq, *fa, *fb)) return true;
  return pair_alone_in_text({wide, view(st.paragraph), sq}, *fa, *fb, std::nullopt, roster, paired,
                            true);
}

// Works through the cases in order: interactions under the key condition and identities without a
// companion are settled by their own early returns, and the rest must pass the name, direction and
// content rules. The final step ties the targeted action to the pair.
bool check_opposed_span(const ModelObservation& obs, std::string_view a, std::string_view b,
                        const LocatedSupport& support, const ItemConditions& cond,
                        const ItemTexts& texts, Roster roster, const PairedNames& paired) {
  const std::string_view span = support.span_text();
  const text::ByteRange window = quote_window(support.text, support.span);
  if (detect_action_frame(support.text, support.span, window, obs.action_frame, a, b)) return false;
  if (obs.kind == ObservationKind::Interaction && cond.key_condition) {
    if (!cond.supporting_pair) return false;
    // The fright may be told anywhere in the paragraph, the embrace in the quote.
    return !(contains_any(texts.paragraph, {"吓得", "害怕", "惊恐", "惊惧"}) &&
             contains_any(texts.quote, {"抱住", "搂住", "抱紧", "搂紧", "扑进"}));
  }
  if (obs.kind == ObservationKind::Identity && !cond.companion) {
    if (speculation_or_claim(texts.quote) || speculation_or_claim(span)) return false;
    return cond.supporting_pair || obs.support == SupportLevel::Uncertain;
  }
  const std::string_view from = text::trim_white(obs.from);
  const std::string_view to = text::trim_white(obs.to);
  // With neither person named, a personal pronoun in the span can stand in, unless the span opens
  // as hearsay.
  if (!find_person_form(from, span, span, roster) && !find_person_form(to, span, span, roster)) {
    if (!contains_any(span, {"他", "你", "她", "我"}) || starts_with_hearsay(span)) return false;
  }
  // Without a negative class, or with a mutual or convergent direction, only a companion lets the
  // observation go on. An opposed one needs it just when the span says that one side held back or
  // bore no enmity.
  if (cond.negative == NegativeClass::None) {
    if (!cond.companion) return false;
  } else if (obs.direction == RelationDirection::Mutual ||
             obs.direction == RelationDirection::Convergent) {
    if (!cond.companion) return false;
  } else if (obs.direction == RelationDirection::Opposed) {
    if (contains_any(span,
                     {"没有还手", "并未还手", "只是躲开", "只顾躲避", "只是自保", "并无敌意"}) &&
        !cond.companion)
      return false;
  }
  if (only_copresence_left(span, a, b)) return false;
  if (!supporting_span_fits(support.quote(), texts.quote)) return false;
  // From here on only an action the quote contains is tested; the others have passed with the
  // rules above.
  if (!obs.targeted_action || !contains(texts.quote, *obs.targeted_action)) return true;
  const bool lenient = cond.companion;
  const std::optional<std::string_view> action = *obs.targeted_action;
  // The texts widen from the quote outwards and one success is enough, so an actor named outside
  // the quote can still be found. Absent optional texts are skipped.
  for (const auto& t : {std::optional<std::string_view>(texts.quote), texts.context_span,
                        std::optional<std::string_view>(texts.scene), texts.extended}) {
    if (t && check_targeted_action(*t, action, from, to, roster, paired, lenient)) return true;
  }
  return false;
}

// Looks for a clause that states the hostility of both sides at once. The clause carries the
// negative phrase; the names come from the clause itself, else from the clause before it, else
// from `surrounding`.
bool mutual_hostility_span(std::string_view span, std::string_view surrounding, std::string_view a,
                           std::string_view b, Roster roster, const PairedNames& paired,
                           NegativeClass cls) {
  for (const MarkPiece& sentence : cut_at_marks(span, kSentenceMarks)) {
    std::string_view previous;
    for (const MarkPiece& clause : cut_at_marks(sentence.text, kCommaMarks)) {
      const std::string_view c = clause.text;
      const std::string_view prev = previous;
      // Updated before any `continue`, so `prev` is the directly preceding clause even if that one
      // was skipped. It starts empty in each sentence.
      previous = c;
      if (!negative_affinity_phrase(c, cls) || framed_statement(c)) continue;
      if (contains_any(c, kQuoteMarks)) continue;
      const bool pair_word =
          contains_any(c, {"两人", "二人", "双方", "彼此", "互为", "互相", "互不", "谁也不服谁"});
      if (const auto forms = locate_pair_forms(c, a, b, roster, paired)) {
        if (pair_word) return true;
        // Without a pair word the names must be joined directly, in either order, as in 甲与乙. Every
        // mention of the first name is tried.
        for (int order = 0; order < 2; ++order) {
          const std::string_view first = (*forms)[order];
          const std::string_view second = (*forms)[1 - order];
          std::size_t from = 0;
          while (true) {
            const std::size_t at = c.find(first, from);
            if (at == std::string_view::npos) break;
            from = at + first.size();
            std::string_view rest = text::trim_white(c.substr(from));
            bool joined = false;
            for (std::string_view j : {"和", "与", "同", "跟", "、"}) {
              if (rest.starts_with(j)) {
                rest = text::trim_white(rest.substr(j.size()));
                joined = true;
                break;
              }
            }
            if (joined && rest.starts_with(second)) return true;
          }
        }
        // A clause that names both but does not join them is not given a second chance through the
        // earlier text.
        continue;
      }
      if (!pair_word) continue;
      if (!framed_statement(prev)) {
        if (const auto forms = locate_pair_forms(prev, a, b, roster, paired)) {
          if (pair_alone_in_text({prev, c, c}, (*forms)[0], (*forms)[1], std::nullopt, roster,
                                 paired, true))
            return true;
        }
      }
      // A connector in the previous clause suggests that it introduces a pair of its own, to which
      // 两人 or 彼此 would refer; the wider text is then not consulted.
      if (!contains_any(prev, {"和", "与", "同", "跟", "、"}) && !framed_statement(surrounding)) {
        if (const auto forms = locate_pair_forms(surrounding, a, b, roster, paired)) {
          if (pair_alone_in_text({surrounding, c, c}, (*forms)[0], (*forms)[1], std::nullopt,
                                 roster, paired, true))
            return true;
        }
      }
    }
  }
  return false;
}

// Passes the quote as its own surrounding text, so both names must come from within it. On success
// the result is the quote's range, not the wider span.
std::optional<text::ByteRange> hostility_span_if_plain(const LocatedSupport& support,
                                                       const ModelObservation& obs,
                                                       std::string_view a, std::string_view b,
                                                       Roster roster, const PairedNames& paired,
                                                       NegativeClass cls) {
  const text::ByteRange window = quote_window(support.text, support.range);
  if (detect_action_frame(support.text, support.range, window, obs.action_frame, a, b))
    return std::nullopt;
  const std::string_view s = support.quote();
  if (!mutual_hostility_span(s, s, a, b, roster, paired, cls)) return std::nullopt;
  return support.range;
}

// The direction counts: x must be the one turning on y, so swapping the arguments asks for the
// opposite move. The phrase has to stand in the tail after x; one that comes before x proves
// nothing.
bool hostile_move_between(std::string_view text, std::string_view x, std::string_view y,
                          Roster roster, const PairedNames& paired, NegativeClass cls) {
  const auto forms = locate_pair_forms(text, x, y, roster, paired);
  if (!forms) return false;
  for (const MarkPiece& s : cut_at_marks(text, kSentenceMarks)) {
    std::string_view tail;
    if (!directed_sentence(s.text, (*forms)[0], (*forms)[1], tail)) continue;
    if (cls == NegativeClass::Strained && contains_any(tail, {"日渐疏远", "有意回避", "不再来往",
                                                              "刻意避开", "从此回避", "不再托付"}))
      return true;
    if (cls == NegativeClass::Hostile &&
        contains_any(tail, {"断了来往", "再无往来", "不相往来", "撕毁盟约", "划去盟约", "割袍断义",
                            "各走各的路"}))
      return true;
    if (negative_affinity_phrase(tail, cls)) return true;
  }
  return false;
}

// Two ways lead to true: the supporting quote shows `to` moving against `from` in return, open
// only with `quote_moved`, or the effect declared in the observation is borne out by both quotes.
bool check_relationship_effect(const ModelObservation& obs, const LocatedSupport& support,
                               std::string_view quote, std::string_view from, std::string_view to,
                               Roster roster, const PairedNames& paired, NegativeClass cls,
                               bool quote_moved) {
  const text::ByteRange window = quote_window(support.text, support.range);
  if (detect_action_frame(support.text, support.range, window, obs.action_frame, from, to))
    return false;
  const std::string_view sq = support.quote();
  if (quote_moved && hostile_move_between(sq, to, from, roster, paired, cls)) return true;
  if (!obs.relationship_effect) return false;
  const RelationshipEffect& effect = *obs.relationship_effect;
  // The declared kind must agree with the class: severed goes with hostile, distanced with
  // strained.
  const bool matches = (cls == NegativeClass::Hostile && effect.kind == EffectKind::Severed) ||
                       (cls == NegativeClass::Strained && effect.kind == EffectKind::Distanced);
  if (!matches) return false;
  // Characters are counted, not bytes: a three-character part fails although it takes nine bytes
  // in UTF-8. Identical parts would let one statement serve as both cause and result.
  if (text::char_count(effect.decision) < 4 || text::char_count(effect.consequence) < 4 ||
      effect.decision == effect.consequence)
    return false;
  // A part counts only if it stands in a sentence directed from `from` to `to`, after the mention
  // of `from`. The names are located anew in each text, since the two quotes may use different
  // forms.
  auto borne = [&](std::string_view text, std::string_view part) {
    const auto forms = locate_pair_forms(text, from, to, roster, paired);
    if (!forms) return false;
    for (const MarkPiece& s : cut_at_marks(text, kSentenceMarks)) {
      std::string_view tail;
      if (directed_sentence(s.text, (*forms)[0], (*forms)[1], tail) && contains(tail, part))
        return true;
    }
    return false;
  };
  if (!borne(quote, effect.decision) || !borne(sq, effect.consequence)) return false;
  // The consequence must also contain a word of restriction or finality, so a mere passing
  // reaction does not count as a lasting change.
  return contains_any(effect.consequence, {"只", "各自", "再没", "再不", "不再", "彻底", "分开"});
}

}  // namespace quillstead::ai::relations
