/*
 * Tests located model observations against the story text and yields those that hold.
 * check_relation_observation walks a cursor, so each call goes on after the item examined last.
 * check_one fixes the basic fields, classes the negativity, gathers the texts around the quote and
 * then parts: an observation with agency proof goes to agency_path, the others to main_path. A
 * failed requirement gives no value and the item is skipped. Many intermediate values are views
 * into the piece, the prior text, the observation or Scratch, so those must stay alive and
 * unchanged during a check.
 */
#include "relation_scan/checks/check.h"

#include <algorithm>
#include <array>

#include "relation_scan/checks/assembly.h"
#include "relation_scan/checks/hostility.h"
#include "relation_scan/checks/item.h"
#include "relation_scan/checks/people.h"
#include "relation_scan/checks/phrases.h"
#include "relation_scan/checks/revelation.h"
#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;
using rel::contains_bounded;

// Stands in when the context has no paired names, so that the helpers can take a reference. It has
// static lifetime, which keeps that reference valid.
const PairedNames kNoNames;

bool state_or_inferred(const CheckedObservation& item) {
  return item.basis == rel::EvidenceBasis::State || item.basis == rel::EvidenceBasis::Inferred;
}

bool one_of(std::string_view word, Phrases words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return w == word; });
}

// Ranges are half-open byte ranges. substr throws when the start lies past the end of the text,
// which is why check_relation_observation tests quote ranges before anything is cut.
std::string_view view_of(std::string_view text, text::ByteRange r) {
  return text.substr(r.start.value, r.end.value - r.start.value);
}

// The key must begin with a lowercase ASCII letter: "falling_out" passes, while "_ally", "2nd" and
// "Ally" do not. The empty test has to come before front().
bool valid_relation_key(std::string_view key) {
  if (key.empty() || key.front() < 'a' || key.front() > 'z') return false;
  return std::ranges::all_of(
      key, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Last resort of field_checks, for an observation that has an affinity but no usable label
// anywhere.
std::string_view default_label(Affinity affinity) {
  switch (affinity) {
    case Affinity::Hostile:
      return "敌对";
    case Affinity::Strained:
      return "相处紧张";
    case Affinity::Neutral:
      return "相处平常";
    case Affinity::Friendly:
      return "相处友善";
    case Affinity::Close:
      return "关系亲近";
  }
  return "相处平常";
}

std::string_view revelation_label(RevelationKind kind) {
  switch (kind) {
    case RevelationKind::Staged:
      return "揭晓先前在演戏";
    case RevelationKind::Controlled:
      return "揭晓先前受操控";
    case RevelationKind::Impersonated:
      return "揭晓先前是替身";
    case RevelationKind::Clarified:
      return "后文澄清";
  }
  return "后文澄清";
}

// The label of the wordings member `side` when it passes as a label.
std::optional<std::string_view> wordings_label(const ModelObservation& obs, const char* side) {
  if (!obs.wordings || !obs.wordings->is_object()) return std::nullopt;
  auto s = obs.wordings->find(side);
  if (s == obs.wordings->end() || !s->is_object()) return std::nullopt;
  auto l = s->find("label");
  if (l == s->end() || !l->is_string()) return std::nullopt;
  // The limit and the refused phrase match usable_label in assembly.cpp. Change them together, or
  // a label could be taken for the item and refused for its wording.
  auto t = valid_short_text(l->get_ref<const std::string&>(), 26);
  if (!t || *t == "未有依据") return std::nullopt;
  return t;
}

// A hypothesis needs a sentence that guesses (and does not merely ask).
bool states_a_guess(std::string_view quote) {
  std::size_t start = 0;
  std::size_t pos = 0;
  // Hedge and ending are tested on the same sentence. A hedged question therefore does not count,
  // and a plain statement after it cannot lend its full stop.
  auto sentence_guesses = [&](std::string_view s) {
    const std::string_view t = text::trim_white_end(s);
    return contains_any(s, kHedgeWords) && !t.ends_with("？") && !t.ends_with("?");
  };
  while (pos < quote.size()) {
    std::size_t next = pos;
    const char32_t cp = text::decode_utf8(quote, next);
    pos = next;
    // The cut falls after the mark, so the sentence keeps its question mark for the ends_with
    // test. Text after the last mark is tested once the loop ends.
    if (cp == U'\n' || cp == U'?' || cp == U'。' || cp == U'！' || cp == U'；' || cp == U'？') {
      if (sentence_guesses(quote.substr(start, pos - start))) return true;
      start = pos;
    }
  }
  return start < quote.size() && sentence_guesses(quote.substr(start));
}

// A Hostile or Strained affinity settles the class before key and label are read: Strained with
// key "enmity" is Strained. Other affinities do not settle it, so Friendly with key "rivalry" is
// also Strained. Key and label must match a listed word exactly.
NegativeClass negative_class(const ModelObservation& obs, std::string_view key,
                             std::string_view label) {
  if (obs.kind != ObservationKind::Interaction || obs.time_kind == TimeKind::Recalled ||
      obs.overview == OverviewKind::Hypothesis)
    return NegativeClass::None;
  if (obs.affinity == Affinity::Hostile) return NegativeClass::Hostile;
  if (obs.affinity == Affinity::Strained) return NegativeClass::Strained;
  if (one_of(key,
             {"enmity", "hostile", "hostility", "fallingout", "falling_out", "estrangement"}) ||
      one_of(label, {"反目成仇", "断绝关系", "敌对", "决裂", "仇敌", "宿敌", "死敌", "绝交"}))
    return NegativeClass::Hostile;
  if (one_of(key, {"rivals", "rivalry", "tension", "distrust", "distance", "strained", "aloofness",
                   "suspicion", "distancing"}) ||
      one_of(label, {"互不服气", "互相较劲", "互为对手", "不再亲近", "不再信任", "紧张", "疏远"}))
    return NegativeClass::Strained;
  return NegativeClass::None;
}

// The fields every path has fixed before it parts.
struct Basics {
  // These two are views and depend on the observation staying alive; label and key are copies that
  // main_path may hand on.
  std::string_view from;
  std::string_view to;
  std::string label;
  std::optional<std::string_view> model_label;  // the model's own label, validated
  std::string key;
};

// The label comes from the first usable source: the model's label, its "from" wording, its "to"
// wording, then the affinity. model_label is set for the first source alone, and without it
// main_path does not use the model's wordings.
std::optional<Basics> field_checks(const ModelObservation& obs) {
  Basics out;
  const auto from = valid_short_text(obs.from, 48);
  const auto to = valid_short_text(obs.to, 48);
  if (!from || !to) return std::nullopt;
  out.from = *from;
  out.to = *to;
  if (auto l = valid_short_text(obs.label, 26); l && *l != "未有依据") out.model_label = l;
  if (out.model_label) {
    out.label = *out.model_label;
  } else if (auto w = wordings_label(obs, "from")) {
    out.label = *w;
  } else if (auto w2 = wordings_label(obs, "to")) {
    out.label = *w2;
  } else if (obs.affinity) {
    out.label = default_label(*obs.affinity);
  } else {
    return std::nullopt;
  }
  const auto key = valid_short_text(obs.relation_key, 48);
  if (!key || !valid_relation_key(*key)) return std::nullopt;
  out.key = *key;
  // This judges the kind the model gave. A companionship given as an interaction passes here with
  // any direction and is turned into an identity at the end of main_path.
  if (obs.kind == ObservationKind::Identity && obs.direction != RelationDirection::Mutual)
    return std::nullopt;
  return out;
}

bool hypothesis_allowed(const ModelObservation& obs, std::string_view quote) {
  if (obs.time_kind == TimeKind::Recalled || obs.kind == ObservationKind::Identity ||
      obs.revelation)
    return false;
  // Hearsay words refuse the quote wherever they stand and before hedges are looked at, since a
  // passed-on rumour is not a guess made in the scene.
  if (contains_any(quote, {"听说", "据说", "传言", "传闻", "谣传"})) return false;
  if (!states_a_guess(quote)) return false;
  return !starts_with_hearsay(quote) && !has_divider_line(quote);
}

// The quote's start in the chapter, in UTF-16 units: the chapter up to the
// piece, then the piece up to the quote. None when either is not a place
// between characters, which the store would refuse for the whole chapter.
std::optional<std::int64_t> utf16_position(const ObservationContext& ctx, std::size_t piece_byte) {
  // Both offsets must be counted in the same unit before they are added. With six bytes of Chinese
  // text before the piece and the quote at byte 9 of it, three bytes to a character, the parts are
  // 2 and 3 and the position is 5.
  const auto head = text::utf16_of_byte(ctx.chapter_text, ctx.piece_start);
  const auto inner = text::utf16_of_byte(ctx.piece_text, text::ByteOffset{piece_byte});
  if (!head || !inner) return std::nullopt;
  return static_cast<std::int64_t>(head->value + inner->value);
}

// Everything one observation's check keeps alive while it runs.
struct Scratch {
  // Owns the joined texts that ItemTexts views as extended and hypothesis_join. It must outlive
  // the Surroundings filled from it, and changing or moving a string after the view is taken can
  // leave the view dangling.
  std::string extended;
  std::string hypothesis_join;
};

struct Surroundings {
  ItemTexts texts;
  std::optional<LocatedSupport> support;
};

// Places the model's supporting quote in the piece or in the prior text, or refuses it. A refusal
// does not reject the item; it leaves the proofs that need support unmet.
std::optional<LocatedSupport> locate_support(const ModelObservation& obs, NegativeClass cls,
                                             const ObservationContext& ctx,
                                             text::ByteRange quote_range, std::string_view quote) {
  if (!obs.supporting_quote || !obs.supporting_quote->quote) return std::nullopt;
  const OverviewKind overview = obs.overview.value_or(OverviewKind::State);
  const bool bilateral_state =
      overview == OverviewKind::State && obs.kind == ObservationKind::Interaction && obs.affinity &&
      obs.time_kind != TimeKind::Recalled && obs.direction != RelationDirection::Forward &&
      obs.state_basis == StateBasis::Inferred;
  // Support is looked at for a negative class outside actions, a two-way inferred state, a
  // hypothesis or an inferred item. For other items it is ignored, however well it fits.
  const bool examined = (cls != NegativeClass::None && overview != OverviewKind::Action) ||
                        bilateral_state || overview == OverviewKind::Hypothesis ||
                        overview == OverviewKind::Inferred;
  if (!examined) return std::nullopt;
  const SupportingQuote& sq = *obs.supporting_quote;
  const std::string_view s = *sq.quote;
  // A support equal to the quote would count the same words twice as evidence.
  if (text::trim_white(s) == text::trim_white(quote)) return std::nullopt;
  if (starts_with_hearsay(s) || pretended_intimacy(s) || fear_embrace(s)) return std::nullopt;
  const bool companion = overview == OverviewKind::Inferred &&
                         one_of(obs.relation_key, {"companion", "companionship"});
  // Words of remembering spoil a support, because it then tells of an earlier time. An inferred
  // identity may rest on a memory, but companionship may not.
  const bool memory_allowed =
      obs.kind == ObservationKind::Identity && overview == OverviewKind::Inferred && !companion;
  if (!memory_allowed && contains_any(s, {"想起", "记起", "回忆起", "回想起", "忆起"}))
    return std::nullopt;

  if (sq.source.value_or(QuoteSource::Text) == QuoteSource::Text) {
    const auto r = locate_reply_quote(ctx.piece_text, s, sq.occurrence);
    if (!r) return std::nullopt;
    // Ranges are half-open, so touching is allowed: with the quote at 30–60, support at 60–90
    // stays and support at 50–90 is refused.
    if (r->start < quote_range.end && quote_range.start < r->end) return std::nullopt;
    // The span runs from the earlier start to the later end, with everything between: support
    // 10–40 and quote 60–90 give 10–90. If it is too long or crosses a divider, adjacent stays
    // false but the support is still returned.
    LocatedSupport out{ctx.piece_text,
                       *r,
                       {std::min(r->start, quote_range.start), std::max(r->end, quote_range.end)},
                       false,
                       false};
    out.adjacent = text::char_count(out.span_text()) <= 720 && !has_divider_line(out.span_text());
    return out;
  }
  if (!ctx.prior) return std::nullopt;
  const auto r = locate_reply_quote(ctx.prior->text, s, sq.occurrence);
  // Here a divider inside the support refuses it outright. The range counts from the prior text,
  // and adjacent stays false because no stretch of the piece joins it to the quote.
  if (!r || has_divider_line(s)) return std::nullopt;
  return LocatedSupport{ctx.prior->text, *r, *r, false, true};
}

// Gathers wider and wider readings of the place where the quote stands. The optional texts stay
// empty when their conditions fail, and later steps skip them.
Surroundings surroundings(const LocatedObservation& item, NegativeClass cls,
                          const ObservationContext& ctx, Scratch& scratch) {
  const ModelObservation& obs = item.observation;
  Surroundings out;
  ItemTexts& t = out.texts;
  t.piece = ctx.piece_text;
  t.quote_range = item.quote_range;
  t.quote = view_of(ctx.piece_text, item.quote_range);
  t.window = quote_window(ctx.piece_text, item.quote_range);
  t.window_text = view_of(ctx.piece_text, t.window);
  const SceneTexts scene = scene_window(ctx.piece_text, item.quote_range, t.window);
  t.paragraph = view_of(ctx.piece_text, scene.paragraph);
  t.scene = view_of(ctx.piece_text, scene.scene);

  // The window can reach back into the prior text when it starts at the very beginning of the
  // piece and both belong to one chapter. The tail after the last divider is taken, so an earlier
  // scene does not mix in.
  if (t.window.start.value == 0 && ctx.prior && ctx.prior->same_chapter) {
    const std::string_view tail = ctx.prior->text.substr(after_last_divider(ctx.prior->text));
    scratch.extended.assign(tail);
    scratch.extended.append(ctx.piece_text.substr(0, t.window.end.value));
    // The view is taken after both parts are in the string, since a later append could move its
    // storage. A divider in the piece's own part still rules the text out.
    if (!has_divider_line(scratch.extended)) t.extended = scratch.extended;
  }

  if (obs.context_quote) {
    const std::string_view cq = *obs.context_quote;
    if (!text::is_blank(cq) && text::char_count(cq) <= kMaxQuoteChars && !has_divider_line(cq)) {
      std::size_t from = 0;
      while (true) {
        const std::size_t at = ctx.piece_text.find(cq, from);
        if (at == std::string_view::npos) break;
        // The context quote may occur several times, and it helps when it covers the whole item
        // quote. For a quote at 100–120, a 40-byte match at 10 ends at 50 and is passed over,
        // while one at 90 covers it and is taken.
        if (at <= item.quote_range.start.value && at + cq.size() >= item.quote_range.end.value) {
          t.context_range = text::ByteRange{{at}, {at + cq.size()}};
          t.context_span = view_of(ctx.piece_text, *t.context_range);
          break;
        }
        from = at + 1;  // overlapping matches count: one may start earlier and cover more
      }
    }
  }

  out.support = locate_support(obs, cls, ctx, item.quote_range, t.quote);
  if (out.support && out.support->in_prior && obs.overview == OverviewKind::Hypothesis) {
    // Support in the prior text and a guess in this piece form no single stretch, so a joined copy
    // is made if the helper accepts the pair. Unlike the extended text, this does not ask for the
    // same chapter.
    if (auto joined = supporting_span_fits(out.support->quote(),
                                           ctx.piece_text.substr(0, t.window.end.value))) {
      scratch.hypothesis_join = std::move(*joined);
      t.hypothesis_join = scratch.hypothesis_join;
    }
  }
  return out;
}

// The texts in which the people are looked for, after the quote itself.
std::array<std::optional<std::string_view>, 5> people_texts(const ItemTexts& t) {
  // main_path copies these five entries behind the quote into an array of six. A new entry needs
  // both sizes raised, or the copy runs past the end.
  return {t.context_span, std::optional<std::string_view>(t.paragraph),
          std::optional<std::string_view>(t.scene), t.extended, t.hypothesis_join};
}

// The actor leads the clause that ends with the action, or leads after an
// opening of agreement, or speaks or thinks it.
bool actor_leads_action(std::string_view text, text::ByteRange action, std::string_view actor,
                        Roster roster, const PairedNames& paired) {
  std::size_t clause_start = 0;
  // Each pass overwrites the start, so the loop leaves the start of the last piece before the
  // action. The clause then runs from there through the action's end.
  for (const MarkPiece& p : cut_at_marks(text.substr(0, action.start.value), kBackClauseMarks))
    clause_start = p.start;
  const std::string_view clause = text.substr(clause_start, action.end.value - clause_start);
  if (person_leads_text(clause, actor, roster, paired)) return true;
  // An opening such as 按约定, "as agreed", pushes the actor out of first place. It is stripped and
  // the rest tested again.
  for (std::string_view opening : {"趁着", "照约定", "按约定"}) {
    const std::string_view rest = text::trim_white(clause);
    if (rest.starts_with(opening) &&
        person_leads_text(rest.substr(opening.size()), actor, roster, paired))
      return true;
  }
  std::size_t sentence_start = 0;
  for (const MarkPiece& p : cut_at_marks(text.substr(0, action.start.value), kBackSentenceMarks))
    sentence_start = p.start;
  const std::string_view before = text.substr(sentence_start, action.start.value - sentence_start);
  // Second chance, over the whole sentence: the actor is named before the action and a word of
  // thinking or saying follows the name, so the action can be something they think or say.
  const auto form = find_person_form(actor, before, before, roster);
  if (!form) return false;
  const std::size_t at = before.find(*form);
  return at != std::string_view::npos &&
         contains_any(before.substr(at + form->size()),
                      {"心里", "心中", "暗想", "想道", "自语", "默念", "说", "道"});
}

bool controlled_clause_led_by(std::string_view text, std::string_view person, Roster roster,
                              const PairedNames& paired) {
  // The sign of control and the person must meet in one clause. Control told of someone else in a
  // neighbouring clause does not count.
  return std::ranges::any_of(cut_at_marks(text, kClauseMarks), [&](const MarkPiece& c) {
    return control_signs(c.text) && person_leads_text(c.text, person, roster, paired);
  });
}

struct AgencyFacts {
  std::string_view action;
  std::string_view basis;
  // Both ranges count from the candidate text, not from the piece.
  text::ByteRange action_range;
  text::ByteRange basis_range;
  // Set when the proof's link word is found in both action and basis. For several kinds of
  // evidence it makes up for the two standing far apart.
  bool link = false;
  bool close = false;
  bool to_leads_basis = false;
};

// Decides whether action and basis together show the claimed kind. agency_path has already checked
// that the actor leads the action and that the text has control signs, so those are not asked
// again here.
bool agency_kind_holds(const ModelObservation& obs, const Basics& b, std::string_view text,
                       const AgencyFacts& f, Roster roster, const PairedNames& paired,
                       std::string_view to_form) {
  const AgencyProof& agency = *obs.agency;
  switch (agency.kind) {
    case AgencyKind::Imposition:
      return target_is_commanded(f.action, to_form, roster);
    case AgencyKind::Cooperation: {
      const bool move =
          contains_any(f.action, {"依约", "按约", "照约", "领会", "会意", "响应", "配合", "接应",
                                  "趁", "顺势", "应下", "答应", "商定", "定下", "分工"});
      const bool signal =
          (contains_any(f.basis, {"故意", "特意", "刻意", "有意"}) &&
           contains_any(f.basis, {"视线", "注意", "动静", "响声", "声响"})) ||
          contains_any(f.basis, {"暗号", "手势", "示意", "信号", "眼色", "掩护", "接应", "配合",
                                 "应下", "商定", "分工", "约定", "拉开", "引开", "拖住"});
      bool needs;
      // A link or a word of arrangement such as 约定 already ties the two people, so either
      // closeness or the link is enough. A bare signal such as 手势, "gesture", needs the two close
      // together and the actor named in the basis too.
      if (f.link || contains_any(f.basis, {"约好", "按约", "约定", "掩护", "接应", "应下", "分工"}))
        needs = move && signal && f.to_leads_basis && (f.close || f.link);
      else
        needs = move && signal && f.to_leads_basis && f.close &&
                find_person_form(b.from, f.basis, f.basis, roster).has_value();
      if (!needs) return false;
      // Refusals contain the very words accepted above: 拒绝配合 holds 配合, and 没有接应 holds 接应. This
      // veto has to stay, or a refusal would pass as cooperation.
      if (contains_any(f.action,
                       {"只顾躲", "无力反抗", "任由", "照着命令", "拒绝配合", "没有接应"}) ||
          contains_any(f.basis, {"拒绝配合", "不肯配合", "不愿配合", "不曾接应", "无法接应"}) ||
          frame_phrase_present(ActionFrame::Controlled, f.basis) ||
          frame_phrase_present(ActionFrame::Coerced, f.basis))
        return false;
      return true;
    }
    case AgencyKind::Counterplay: {
      // The opponent must both lead a clause of control and lead the basis; otherwise there is no
      // controlling party to act against.
      if (!controlled_clause_led_by(text, b.to, roster, paired) || !f.to_leads_basis) return false;
      const bool pretence =
          contains_any(f.action, {"假意", "假装", "佯装", "装出", "装作", "隐瞒", "蒙过"});
      const bool tamper =
          contains_any(f.action, {"改", "换", "藏", "移", "挪", "拆", "撕", "毁", "掐断", "折断",
                                  "截断", "抹掉", "封住", "打断", "阻止", "遮住", "扰乱"});
      const bool resistance =
          contains_any(f.action, {"反制", "反抗", "拒绝", "拒不", "顶回", "挡住", "制止", "抵住",
                                  "拆穿", "袭击", "刺", "砍", "踢", "咬", "攻击", "拦下"});
      const bool marked = mark_replaced(f.action);
      // A replaced mark counts as stealth when done secretly, or when it follows closely on a
      // basis saying that someone had no time to react.
      const bool stealth =
          (marked && contains_any(f.action, {"趁", "借机", "暗中", "悄悄", "偷偷", "不动声色"})) ||
          (marked && f.close && f.action_range.start >= f.basis_range.end &&
           contains_any(f.basis, {"没等", "未等", "不等", "未及", "还没来得及"}));
      const bool told = counterplay_outcome_told(f.basis);
      const bool search = contains_any(
          f.basis, {"查验", "搜查", "探查", "查看", "寻找", "检查", "打探", "辨认", "要取"});
      const bool near = f.close || f.link;
      // Open resistance is judged by its target alone. It returns before the outcome and search
      // tests, which serve the covert kinds.
      if (resistance)
        return check_targeted_action(text, f.action, b.from, b.to, roster, paired, false);
      // A linked search can stand in for a told outcome: an action with 藏, "hide", linked to a
      // basis with 搜查, "search", passes without one. Unlinked, it needs an outcome told nearby.
      if (!pretence && tamper) return (near && told) || (f.link && search);
      if (!pretence && !tamper) return (stealth || signal_then_retreat(f.action)) && near && told;
      // Reached when there is pretence. Pretence alone needs an outcome told nearby; with
      // tampering as well, a linked search is also enough.
      return (near && told) || (f.link && tamper && search);
    }
  }
  return false;
}

// Tries to prove one person acting on, with or against the other. The resulting label, key and
// direction come from the agency kind and not from the model's fields.
std::optional<CheckedObservation> agency_path(const LocatedObservation& item, const Basics& b,
                                              const ItemTexts& texts,
                                              const ObservationContext& ctx) {
  const ModelObservation& obs = item.observation;
  const Roster roster = ctx.roster;
  const PairedNames& paired = ctx.paired_names ? *ctx.paired_names : kNoNames;
  if (obs.kind == ObservationKind::Identity || obs.time_kind == TimeKind::Recalled ||
      obs.overview == OverviewKind::Hypothesis || obs.revelation)
    return std::nullopt;
  const AgencyProof& agency = *obs.agency;
  // The action must stand in the item's own quote, while the basis may come from the wider
  // context.
  if (!contains(texts.quote, agency.action)) return std::nullopt;

  // The quote is tried before the context, so the shorter text wins if it proves the case. Inside
  // the loop, continue moves on to the next candidate.
  std::vector<text::ByteRange> candidates{texts.quote_range};
  if (texts.context_range) candidates.push_back(*texts.context_range);
  for (const text::ByteRange& candidate : candidates) {
    const std::string_view text = view_of(ctx.piece_text, candidate);
    const auto action = locate_reply_quote(text, agency.action, std::nullopt);
    const auto basis = locate_reply_quote(text, agency.basis, std::nullopt);
    if (!action || !basis) continue;
    // Action and basis must be separate words, or one phrase would prove both sides.
    if (action->start < basis->end && basis->start < action->end) continue;
    AgencyFacts f{agency.action, agency.basis, *action, *basis};
    if (hedged_agency_text(f.action) || hedged_agency_text(f.basis) || has_divider_line(text) ||
        contains_any(text, {"排练", "按剧本", "照着剧本", "念台词"}))
      continue;
    if (!control_signs(text)) continue;
    const auto forms = locate_pair_forms(text, b.from, b.to, roster, paired);
    if (!forms) continue;
    if (!actor_leads_action(text, *action, b.from, roster, paired)) continue;
    // An action done under control or duress is not the actor's own move. Imposition is exempt
    // from this test.
    if (agency.kind != AgencyKind::Imposition &&
        (frame_phrase_present(ActionFrame::Controlled, f.action) ||
         frame_phrase_present(ActionFrame::Coerced, f.action)))
      continue;
    if (agency.link) {
      if (auto link = valid_short_text(*agency.link, 40))
        f.link = link_in_both(f.action, f.basis, *link);
    }
    f.to_leads_basis = actor_leads_action(text, *basis, b.to, roster, paired);
    const std::size_t lo = std::min(action->start.value, basis->start.value);
    const std::size_t hi = std::max(action->end.value, basis->end.value);
    const std::string_view stretch = text.substr(lo, hi - lo);
    // The stretch covers action, basis and all between them. At 110 characters with two sentence
    // marks it is close; a third mark or one more character ends that.
    f.close = text::char_count(stretch) <= 110 && count_sentence_marks(stretch) < 3;
    if (!agency_kind_holds(obs, b, text, f, roster, paired, (*forms)[1])) continue;

    const auto again = locate_pair_forms(text, b.from, b.to, roster, paired);
    // The item needs two different people, so two forms of one roster person end the check here,
    // without trying the context.
    if (!again || (*again)[0] == (*again)[1] || names_one_person(roster, (*again)[0], (*again)[1]))
      return std::nullopt;

    CheckedObservation out;
    std::string_view label;
    switch (agency.kind) {
      case AgencyKind::Counterplay:
        label = "主动反制";
        out.relation_key = "counterplay";
        out.direction = RelationDirection::Opposed;
        break;
      case AgencyKind::Cooperation:
        label = "协助";
        out.relation_key = "agency_cooperation";
        out.direction = RelationDirection::Convergent;
        break;
      case AgencyKind::Imposition:
        label = "施压";
        out.relation_key = "imposition";
        out.direction = RelationDirection::Forward;
        break;
    }
    out.from = (*again)[0];
    out.to = (*again)[1];
    out.label = label;
    // The whole candidate is shown, so a proof found in the context displays the context, and the
    // offset below must come from the same start.
    out.quote = text;
    const auto position = utf16_position(ctx, candidate.start.value);
    if (!position) return std::nullopt;
    out.start_offset = *position;
    out.uncertain_reason = uncertain_review_reason(obs);
    // The label was set above by kind, so the model's wordings, made for its own label, are left
    // out and both sides come out as Inferred.
    out.wordings = build_item_wordings(obs, label, out.direction, text, false);
    out.kind = ObservationKind::Interaction;
    out.time_kind = TimeKind::Current;
    out.basis = OverviewKind::Action;
    return out;
  }
  return std::nullopt;
}

const Phrases kFriendlyKeys = {"ally",      "close",     "trust",      "truce",
                               "easing",    "neutral",   "affinity",   "intimacy",
                               "alliance",  "friendly",  "closeness",  "ceasefire",
                               "armistice", "reconcile", "confidence", "reconciliation"};
const Phrases kFriendlyLabels = {"亲近", "亲密", "结盟", "盟友", "信任",
                                 "停战", "休战", "和解", "缓和"};
// Keys that claim an event or a frame, such as a truce or a staged scene. Finding the pair alone
// in a text does not show that much, so the framed-key pass is refused for them.
const Phrases kFramedKeys = {"ally",        "truce",         "staged",     "banter",
                             "hearsay",     "coerced",       "alliance",   "recalled",
                             "ceasefire",   "armistice",     "fallingout", "controlled",
                             "falling_out", "reconciliation"};

// Fills ItemConditions step by step and then derives the item from it. Later steps read earlier
// fields, and helpers receive the struct part-filled, so moving a step up can make it read a
// default value.
std::optional<CheckedObservation> main_path(const LocatedObservation& item, const Basics& b,
                                            NegativeClass cls, const Surroundings& around,
                                            const ObservationContext& ctx) {
  const ModelObservation& obs = item.observation;
  const ItemTexts& t = around.texts;
  const auto& support = around.support;
  const Roster roster = ctx.roster;
  const PairedNames& paired = ctx.paired_names ? *ctx.paired_names : kNoNames;
  const OverviewKind overview = obs.overview.value_or(OverviewKind::State);

  ItemConditions cond;
  cond.inferred = overview == OverviewKind::Inferred;
  cond.hypothesis = overview == OverviewKind::Hypothesis;
  cond.companion = cond.inferred && one_of(b.key, {"companion", "companionship"});
  cond.negative = cls;

  // People.
  const auto texts = people_texts(t);
  const auto fa = find_actor_in_quotes(b.from, t.quote, texts, roster);
  const auto fb = find_actor_in_quotes(b.to, t.quote, texts, roster);
  // The forms found in the text are compared, not the names the model gave. Two names that resolve
  // to one form are not a pair.
  if (!fa || !fb || *fa == *fb) return std::nullopt;
  cond.both_apart_in_quote = both_named_apart(t.quote, *fa, *fb);
  // A quote that names both but says no more than that they are present together shows no
  // relation.
  if (cond.both_apart_in_quote && only_copresence_left(t.quote, *fa, *fb)) return std::nullopt;
  {
    std::array<std::optional<std::string_view>, 6> all{t.quote};
    std::ranges::copy(texts, all.begin() + 1);
    // Each person may have been found in a different text. At least one text must name them apart
    // from each other, or nothing joins the two.
    if (!any_text_names_apart(all, *fa, *fb)) return std::nullopt;
  }

  // Revelation.
  std::optional<rel::RelationRevelation> revelation;
  if (obs.kind == ObservationKind::Interaction && obs.time_kind != TimeKind::Recalled &&
      obs.revelation)
    revelation = check_revelation(t.quote, *fa, *fb, *obs.revelation);
  // An unproven revelation drops the item if its key or its Clarified kind depends on it. With
  // another kind, the item goes on as an ordinary interaction.
  if (!revelation && (b.key == "revelation" || (obs.revelation && obs.revelation->revelation.kind ==
                                                                      RevelationKind::Clarified)))
    return std::nullopt;
  cond.revelation = revelation.has_value();

  // Action frame.
  auto frame = detect_action_frame(t.piece, t.quote_range, t.window, obs.action_frame, *fa, *fb);
  frame = frame_in_extended_context(frame, t.extended, t.quote_range, t.window.end.value,
                                    obs.action_frame, *fa, *fb);
  if (obs.kind == ObservationKind::Identity &&
      (frame == ActionFrame::Staged || pretended_intimacy(t.quote)))
    return std::nullopt;

  // Guesser.
  Guesser guesser;
  if (cond.hypothesis && obs.hypothesis_by) {
    if (auto by = valid_short_text(*obs.hypothesis_by, 48)) {
      // Set before the search, so that a guesser who is not found stays on record and
      // state_review_reason can ask whose guess it is.
      guesser.named = true;
      guesser.form = find_actor_in_quotes(*by, t.quote, texts, roster);
    }
  }

  // Key groups and the stated affinity.
  if (obs.affinity) cond.stated_affinity = stated_affinity_phrase(t.quote, *obs.affinity);
  const bool hearsay_or_memory =
      contains_any(t.quote, {"听说", "据说", "据传", "传闻", "谣传", "想起", "回想", "误以为"});

  // Framed-key pass.
  if (cond.inferred && obs.kind == ObservationKind::Interaction && obs.affinity &&
      !cond.companion && !cond.revelation && !obs.targeted_action && !hearsay_or_memory &&
      !one_of(b.key, kFramedKeys) && !has_divider_line(t.quote) && !pretended_intimacy(t.quote) &&
      !fear_embrace(t.quote)) {
    // The affinity is inferred, so the pair must stand alone in the quote or in the context span,
    // with pronouns not accepted. This pass later counts as a state proof and keeps the model's
    // affinity.
    cond.framed_key_pass =
        pair_alone_in_text({t.quote, t.quote, t.quote}, *fa, *fb, std::nullopt, roster, paired,
                           false) ||
        (t.context_span && pair_alone_in_text({*t.context_span, t.quote, t.quote}, *fa, *fb,
                                              std::nullopt, roster, paired, false));
  }

  // Marks a two-way, non-negative affinity that an opposed span is allowed to carry. Alliance and
  // truce keys are left out, so opposition proof by itself does not give them an affinity.
  cond.key_condition =
      obs.affinity && obs.kind == ObservationKind::Interaction && !cond.companion &&
      cls == NegativeClass::None &&
      !one_of(b.key, {"ally", "truce", "alliance", "ceasefire", "armistice", "reconciliation"}) &&
      (obs.direction == RelationDirection::Mutual ||
       obs.direction == RelationDirection::Convergent);
  if (support) cond.supporting_pair = supporting_names_pair(obs, *support, roster, paired);

  // The state proof: the quote states the affinity, the framed-key pass, or
  // an inferred state resting on a supporting quote about the pair.
  const bool inferred_state =
      overview == OverviewKind::State && obs.affinity && obs.state_basis == StateBasis::Inferred;
  cond.state_proof = cond.stated_affinity || cond.framed_key_pass ||
                     (inferred_state && support && cond.supporting_pair);

  // Opposition proof.
  if (cond.inferred && support && !starts_with_hearsay(t.quote) && !has_divider_line(t.quote) &&
      !pretended_intimacy(t.quote))
    cond.opposition_proof = check_opposed_span(obs, *fa, *fb, *support, cond, t, roster, paired);

  // The hostility examination, for a negative class on a stated item: the
  // two shown jointly hostile, or one turning on the other, or nothing.
  bool action_item = overview == OverviewKind::Action;
  // Marks hostility shown by one person's move alone, which fixes the direction and keeps the item
  // out of review.
  bool one_sided = false;
  if (cls != NegativeClass::None && overview != OverviewKind::Inferred &&
      overview != OverviewKind::Action) {
    const bool mutual = mutual_hostility_span(t.quote, t.scene, *fa, *fb, roster, paired, cls);
    const bool phrase = negative_affinity_phrase(t.quote, cls);
    // Support that is too far away, behind a divider or in the prior text cannot be read as one
    // passage with the quote, so the two span tests below do without it.
    const std::optional<LocatedSupport> adjacent =
        support && support->adjacent ? support : std::nullopt;
    const bool plain =
        adjacent && hostility_span_if_plain(*adjacent, obs, *fa, *fb, roster, paired, cls);
    // With a frame the blow may be banter, staged or forced, so it does not show real hostility.
    const bool move =
        frame == std::nullopt && hostile_move_between(t.quote, *fa, *fb, roster, paired, cls);
    const bool effect = adjacent && check_relationship_effect(obs, *adjacent, t.quote, *fa, *fb,
                                                              roster, paired, cls, move);
    // A move of one against the other proves the hostility too, but only
    // as a one-sided state going forward.
    one_sided = move && !mutual && !plain && !effect;
    cond.hostility_proof = mutual || plain || effect || move;
    // Without proof, a phrase of negative affinity still keeps the item from becoming a bare
    // action. If an affinity was given but neither stated nor proven, needs_review is then set and
    // the basis becomes Action.
    action_item = !cond.hostility_proof && !phrase;
  } else if (cond.inferred && cls != NegativeClass::None && !cond.opposition_proof) {
    action_item = true;
  }
  if (cond.revelation) action_item = false;

  // Affinity.
  std::optional<Affinity> affinity;
  // Read from the class and not from the observation, so proven hostility with key "rivalry" comes
  // out as Strained even if the model gave another affinity or none.
  const auto negative_affinity = [&]() -> std::optional<Affinity> {
    if (cls == NegativeClass::Hostile) return Affinity::Hostile;
    if (cls == NegativeClass::Strained) return Affinity::Strained;
    return std::nullopt;
  };
  // Order matters: the framed-key pass keeps the model's affinity even when opposition is proven
  // as well. A hypothesis or revelation clears whatever was chosen, since neither states how the
  // two get along.
  if (cond.framed_key_pass) {
    affinity = obs.affinity;
  } else if (cond.hostility_proof ||
             (obs.direction == RelationDirection::Opposed && cond.opposition_proof)) {
    affinity = negative_affinity();
  } else if (obs.affinity && (cond.state_proof || (cond.opposition_proof && cond.key_condition))) {
    affinity = obs.affinity;
  }
  if (cond.hypothesis || cond.revelation) affinity = std::nullopt;
  // True when the model gave an affinity that nothing proved and no other reading of the item
  // explains its absence.
  const bool needs_review = obs.affinity && !affinity && !cond.hypothesis && !cond.revelation &&
                            !action_item && !one_sided;

  CheckedObservation out;
  // Label and key.
  if (revelation) {
    out.label = revelation_label(revelation->kind);
    out.relation_key = "revelation";
  } else if (action_item) {
    // An unproven relation is reduced to what happened on the spot, so the model's label and key
    // are not used.
    auto [label, key] = action_label_and_key(frame, t.quote);
    out.label = std::move(label);
    out.relation_key = std::move(key);
  } else {
    auto [label, key] = fallback_label_and_key(cond, b.key, b.label, obs.direction);
    out.label = std::move(label);
    out.relation_key = std::move(key);
  }

  // Direction.
  RelationDirection direction = obs.direction;
  // The one-sided case comes first because its move has a clear doer. Otherwise a Convergent item
  // becomes Mutual once proven and stays Convergent while unproven.
  if (one_sided) {
    direction = RelationDirection::Forward;
  } else if (cond.revelation || cond.hypothesis || (cond.opposition_proof && cond.companion) ||
             (action_item && obs.direction != RelationDirection::Forward)) {
    direction = RelationDirection::Mutual;
  } else if (direction == RelationDirection::Convergent &&
             (cond.state_proof || cond.hostility_proof ||
              (cond.opposition_proof && cond.key_condition))) {
    direction = RelationDirection::Mutual;
  }
  out.direction = direction;

  // Contact kind first: it decides whether the review span may move.
  out.contact_kind = check_contact_kind(obs, cond, t.quote);
  // Quote and offset must both come from this range, or the stored position would point at other
  // words.
  const text::ByteRange shown = review_span(support, cond, !out.contact_kind, t.quote_range);
  out.quote = view_of(ctx.piece_text, shown);
  const auto position = utf16_position(ctx, shown.start.value);
  if (!position) return std::nullopt;
  out.start_offset = *position;

  out.from = *fa;
  out.to = *fb;
  out.kind = cond.companion ? ObservationKind::Identity : obs.kind;
  // An identity goes one way or both; a companion read as going against or
  // towards each other is still both, and the store takes nothing else.
  if (out.kind == ObservationKind::Identity && direction != RelationDirection::Forward) {
    // Both the variable and the field are set: the default reason and the wordings below still
    // read the variable.
    direction = RelationDirection::Mutual;
    out.direction = direction;
  }
  out.time_kind = obs.time_kind;
  // Fills a gap and does not overrule: a time kind the model gave, such as Recalled, is kept.
  if (!out.time_kind &&
      (cond.revelation || cond.hypothesis || cond.opposition_proof || cond.hostility_proof))
    out.time_kind = TimeKind::Current;
  out.affinity = affinity;
  // Without a proven affinity the item counts as something that happened, not as a state. Proven
  // hostility is raised to a state, even when one-sided.
  if (action_item || cond.revelation || needs_review)
    out.basis = OverviewKind::Action;
  else if (cond.hostility_proof || one_sided)
    out.basis = OverviewKind::State;
  else
    out.basis = overview;

  std::optional<std::string_view> occurred;
  if (obs.occurred_when) occurred = valid_short_text(*obs.occurred_when, 48);
  out.occurred_when = occurred_when_in_quotes(occurred, t.window_text, t.context_span, t.extended);

  auto reason = uncertain_review_reason(obs);
  reason = state_review_reason(std::move(reason), obs, cond, *fa, *fb, guesser, t, support, roster,
                               paired);
  out.uncertain_reason = default_state_reason(std::move(reason), needs_review, direction);

  out.revelation = revelation;
  // keep_prior_block is false without support, so it must come first for support->in_prior to be
  // read.
  if (keep_prior_block(support, cond, t.hypothesis_join.has_value()) && support->in_prior &&
      ctx.prior && !ctx.prior->same_chapter)
    out.basis_chapter = ctx.prior->chapter_id;
  // The model's wordings belong to its own label. Once that label was replaced, for example by
  // 当场互动, they would describe something the item no longer says.
  const bool use_model =
      b.model_label && out.label == *b.model_label && !needs_review && !cond.hypothesis;
  out.wordings = build_item_wordings(obs, out.label, direction, out.quote, use_model);
  return out;
}

std::optional<CheckedObservation> check_one(const LocatedObservation& item,
                                            const ObservationContext& ctx) {
  const ModelObservation& obs = item.observation;
  const auto basics = field_checks(obs);
  if (!basics) return std::nullopt;
  const std::string_view quote = view_of(ctx.piece_text, item.quote_range);
  if (obs.overview == OverviewKind::Hypothesis && !hypothesis_allowed(obs, quote))
    return std::nullopt;
  const NegativeClass cls = negative_class(obs, basics->key, basics->label);
  // Declared before the surroundings, whose views point into it, so it is destroyed after them.
  Scratch scratch;
  const Surroundings around = surroundings(item, cls, ctx, scratch);
  // An observation with agency proof that fails there is dropped; it gets no second reading as an
  // ordinary relation.
  if (obs.agency) return agency_path(item, *basics, around.texts, ctx);
  // These keys are set by agency_path after its proof. A model that claims one without giving
  // agency proof is refused.
  if (one_of(basics->key, {"imposition", "counterplay", "agency_cooperation"})) return std::nullopt;
  return main_path(item, *basics, cls, around, ctx);
}

}  // namespace

std::optional<CheckedObservation> check_relation_observation(ObservationCursor& cursor,
                                                             const ObservationContext& context) {
  while (cursor.items && cursor.next < cursor.items->size()) {
    // The cursor moves on before the item is judged, so neither a refused nor a returned item is
    // examined again. Call until no value comes back, which means the list is used up or absent.
    const LocatedObservation& item = (*cursor.items)[cursor.next++];
    // A range that does not lie in the piece cannot be judged.
    if (item.quote_range.end.value > context.piece_text.size() ||
        item.quote_range.start > item.quote_range.end)
      continue;
    if (auto checked = check_one(item, context)) return checked;
  }
  return std::nullopt;
}

// An action at 40, a state at 40 and a state at 10, in that order, become the state at 10, the
// state at 40 and the action at 40.
void order_checked_observations(std::vector<CheckedObservation>& items) {
  // Insertion sort: an item moves left past a neighbour that stands later, or
  // at the same place in the action-or-hypothesis group while it is a state
  // or inferred item; equal items keep the reply's order.
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::size_t j = i;
    while (j > 0) {
      const CheckedObservation& left = items[j - 1];
      const CheckedObservation& right = items[j];
      const bool later = left.start_offset > right.start_offset;
      const bool group = left.start_offset == right.start_offset && !state_or_inferred(left) &&
                         state_or_inferred(right);
      if (!later && !group) break;
      std::swap(items[j - 1], items[j]);
      --j;
    }
  }
}

// Collects names that an explicit quote really sets side by side, for use as paired names in the
// context. It reads the raw observations, so it does not depend on any check having passed.
PairedNames collect_paired_names(std::span<const LocatedObservation> observations) {
  PairedNames names;
  for (const LocatedObservation& item : observations) {
    const ModelObservation& obs = item.observation;
    if (obs.support != SupportLevel::Explicit) continue;
    const std::string_view f = text::trim_white(obs.from);
    const std::string_view t = text::trim_white(obs.to);
    const std::string_view q = obs.quote;
    // Both names must stand as bounded words, apart from each other, in a quote that says more
    // than that the two are present.
    if (!contains_bounded(q, f) || !contains_bounded(q, t) || !names_occur_apart(q, f, t) ||
        only_copresence_left(q, f, t))
      continue;
    for (std::string_view name : {f, t}) {
      // A single character turns up inside too many other words to serve as a name, and general
      // words such as 少年, "youth", or 对方, "the other party", can mean a different person in each
      // scene.
      if (text::char_count(name) < 2) continue;
      if (one_of(name, {"男人", "女人", "少女", "少年", "对方", "两人", "那人", "此人"})) continue;
      names.emplace(name);
    }
  }
  return names;
}

}  // namespace quillstead::ai::relations
