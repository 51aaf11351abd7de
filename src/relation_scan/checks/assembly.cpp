/*
 * Turns verdicts already reached, most of them carried in ItemConditions, into the texts and spans
 * that an item shows. main_path in check.cpp settles the label and key first, then the contact
 * kind, because whether one was kept decides how far review_span may move the quote. The review
 * reasons form a chain in which the first text set is kept. Wordings are built last, since they
 * need the final label, direction and quote. No state is held here, and model text that fails its
 * test gives way to a fixed text, a plain fallback or no value.
 */
#include "relation_scan/checks/assembly.h"

#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations {

namespace rel = quillstead::relations;

namespace {

// Says that the source's account of this relation still needs checking. It stands in when the item
// must be flagged but has no usable reason of its own.
constexpr std::string_view kUncertainDefault = "原文对这段关系的说法仍需核对";

// 未有依据 means "no basis", so it names no relation and is refused even though it is a well-formed
// short text. Treat the result as borrowed from v, which has to outlive it.
std::optional<std::string_view> usable_label(const json::Json& v) {
  if (!v.is_string()) return std::nullopt;
  auto t = valid_short_text(v.get_ref<const std::string&>(), 26);
  if (!t || *t == "未有依据") return std::nullopt;
  return t;
}

}  // namespace

// A non-blank reason flags the item whatever its support level. If valid_short_text refuses the
// reason, the default note takes its place, so the flag itself is not lost.
std::optional<std::string> uncertain_review_reason(const ModelObservation& obs) {
  if (obs.uncertain_reason && !text::is_blank(*obs.uncertain_reason)) {
    if (auto t = valid_short_text(*obs.uncertain_reason, 120)) return std::string(*t);
    return std::string(kUncertainDefault);
  }
  if (obs.support == SupportLevel::Uncertain) return std::string(kUncertainDefault);
  return std::nullopt;
}

std::string reference_review_reason() { return "引文通过附近的称呼或指代判断人物，请核对双方身份"; }

// Earlier tests win: a reason passed in, then hearsay, then a doubtful identity, then a guesser
// who was not found. What remains is whether the references to the pair are clear. One text in
// which pair_alone_in_text holds is enough to clear the item, and the reference note is what is
// left when every attempt fails.
std::optional<std::string> state_review_reason(
    std::optional<std::string> reason, const ModelObservation& obs, const ItemConditions& cond,
    std::string_view a, std::string_view b, const Guesser& guesser, const ItemTexts& texts,
    const std::optional<LocatedSupport>& support, Roster roster, const PairedNames& paired) {
  if (reason) return reason;
  if (starts_with_hearsay(texts.quote)) return "原文只转述了传闻，请核对这段关系";
  if (obs.kind == ObservationKind::Identity && speculation_or_claim(texts.quote))
    return "原文中的身份说法还需要核对";
  // named without form means the reply gave a guesser whom find_actor_in_quotes could not place in
  // the texts. A hypothesis that names no guesser passes on to the tests below.
  if (cond.hypothesis && guesser.named && !guesser.form) return "请核对这段猜测出自谁";
  // With both people named apart in the quote itself, no nearby name or pronoun has to be
  // resolved, so the reference note would have nothing to ask.
  if (cond.both_apart_in_quote) return std::nullopt;
  if (cond.opposition_proof && (cond.companion || cond.negative != NegativeClass::None))
    return std::nullopt;

  // Handed on as the pronouns argument, so an item without one of these proofs and without a
  // hypothesis gets the stricter reading. The single-sentence test below passes true regardless.
  const bool flag =
      cond.state_proof || cond.hostility_proof || cond.opposition_proof || cond.hypothesis;
  const auto c = guesser.form;
  auto alone = [&](std::string_view wide, std::string_view focus, bool pronouns) {
    return pair_alone_in_text({wide, focus, texts.quote}, a, b, c, roster, paired, pronouns);
  };
  if (texts.context_span) {
    if (alone(*texts.context_span, texts.paragraph, flag)) return std::nullopt;
    // Just the first sentence that names both with more than copresence is tried. The break ends
    // the search even when that sentence fails, and the wider texts follow.
    for (const MarkPiece& s : cut_at_marks(*texts.context_span, kSentenceMarks)) {
      if (both_named_apart(s.text, a, b) && !only_copresence_left(s.text, a, b)) {
        if (alone(s.text, texts.paragraph, true)) return std::nullopt;
        break;
      }
    }
  }
  if (alone(texts.paragraph, texts.paragraph, flag)) return std::nullopt;
  if (alone(texts.scene, texts.paragraph, flag)) return std::nullopt;
  if (texts.extended && alone(*texts.extended, texts.paragraph, flag)) return std::nullopt;
  if (texts.hypothesis_join && alone(*texts.hypothesis_join, texts.paragraph, flag))
    return std::nullopt;
  // The span joins support and quote in one stretch of the piece when adjacent is set. For support
  // in the prior text it would hold the support alone.
  if (support && support->adjacent && alone(support->span_text(), texts.paragraph, flag))
    return std::nullopt;
  return reference_review_reason();
}

// Last link of the reason chain. main_path passes the direction it has settled, not the model's,
// so a Convergent item turned Mutual is no longer exempt here.
std::optional<std::string> default_state_reason(std::optional<std::string> reason,
                                                bool needs_review, RelationDirection direction) {
  if (reason) return reason;
  if (needs_review && direction != RelationDirection::Convergent)
    return "这处关系状态的原文依据还需要核对";
  return std::nullopt;
}

// A detected frame outranks the words of the quote: a staged sword blow with 挥刀 in it becomes
// 扮演互动, not 出手动作. Attack words count when no frame was found.
LabelAndKey action_label_and_key(std::optional<ActionFrame> frame, std::string_view quote) {
  if (frame) {
    switch (*frame) {
      case ActionFrame::Banter:
        return {"拌嘴打趣", "banter"};
      case ActionFrame::Controlled:
        return {"受控出手", "controlled_action"};
      case ActionFrame::Coerced:
        return {"受迫行动", "coerced_action"};
      case ActionFrame::Staged:
        return {"扮演互动", "staged_action"};
    }
  }
  if (contains_any(quote, {"挥刀", "挥拳", "出手", "攻击", "砍向", "刺向"}))
    return {"出手动作", "action"};
  return {"当场互动", "interaction"};
}

LabelAndKey fallback_label_and_key(const ItemConditions& cond, std::string_view key,
                                   std::string_view label, RelationDirection direction) {
  if (cond.companion) return {"同伴", "companionship"};
  if (cond.hypothesis && key == "internal_competition")
    return {"疑似内部竞争", "internal_competition"};
  // The proof shows standing hostility, so a label or key that claims a break is replaced. Key
  // "falling_out" with direction Opposed gives 敌对 and "hostility"; with Forward the label is the
  // one-way 敌视.
  if (cond.opposition_proof && cond.negative == NegativeClass::Hostile) {
    const bool falling_out =
        key == "fallingout" || key == "falling_out" ||
        std::ranges::any_of(Phrases{"决裂", "断交", "仇敌", "宿敌", "死敌", "反目成仇"},
                            [&](std::string_view w) { return label == w; });
    if (falling_out)
      return {direction == RelationDirection::Forward ? "敌视" : "敌对", "hostility"};
  }
  return {std::string(label), std::string(key)};
}

// `which` names a member of the wordings object, "from" or "to". A gap at any level, or a refused
// label, leads to the fallback, which is marked Inferred.
rel::RelationWording wording_for_direction(const ModelObservation& obs, const char* which,
                                           std::string_view fallback, std::string_view quote,
                                           bool use_model) {
  if (use_model && obs.wordings && obs.wordings->is_object()) {
    auto side = obs.wordings->find(which);
    if (side != obs.wordings->end() && side->is_object()) {
      auto label = side->find("label");
      if (label != side->end()) {
        if (auto text = usable_label(*label)) {
          auto basis = side->find("basis");
          // Stated takes three things at once: the model says so, the support is Explicit, and the
          // label stands word for word in the quote. Otherwise the model's label is still used,
          // but as Inferred.
          const bool stated = basis != side->end() && basis->is_string() &&
                              basis->get_ref<const std::string&>() == "stated" &&
                              obs.support == SupportLevel::Explicit && contains(quote, *text);
          return {std::string(*text),
                  stated ? rel::RelationBasis::Stated : rel::RelationBasis::Inferred};
        }
      }
    }
  }
  return {std::string(fallback), rel::RelationBasis::Inferred};
}

rel::RelationWordings build_item_wordings(const ModelObservation& obs, std::string_view label,
                                          RelationDirection direction, std::string_view quote,
                                          bool use_model) {
  // A one-way label describes the `from` side, so it cannot be repeated for the other. With 施压 and
  // Forward, `to` falls back to 施压中的另一方, "the other party in 施压"; other directions share the
  // label.
  const std::string to_fallback = direction == RelationDirection::Forward
                                      ? std::string(label) + "中的另一方"
                                      : std::string(label);
  return {wording_for_direction(obs, "from", label, quote, use_model),
          wording_for_direction(obs, "to", to_fallback, quote, use_model)};
}

std::optional<std::string> occurred_when_in_quotes(std::optional<std::string_view> occurred,
                                                   std::string_view window_text,
                                                   std::optional<std::string_view> context,
                                                   std::optional<std::string_view> extended) {
  // The time text must stand verbatim in one of the three texts, so a phrase the model worded
  // itself is dropped.
  if (!occurred) return std::nullopt;
  if (contains(window_text, *occurred) || (context && contains(*context, *occurred)) ||
      (extended && contains(*extended, *occurred)))
    return std::string(*occurred);
  return std::nullopt;
}

std::optional<ContactKind> check_contact_kind(const ModelObservation& obs,
                                              const ItemConditions& cond, std::string_view quote) {
  if (!obs.contact_kind || cond.revelation) return std::nullopt;
  // An inferred item keeps its contact kind when opposition is proven, an affinity was given and
  // the item is not a companionship. The framed-key pass alone does not get it past this line.
  if (cond.inferred && (!cond.opposition_proof || cond.companion || !obs.affinity))
    return std::nullopt;
  if (cond.hypothesis || obs.kind != ObservationKind::Interaction) return std::nullopt;
  // An absent time kind counts as not current. The later default of Current in main_path does not
  // reach this test, which reads the observation.
  const bool current = obs.time_kind == TimeKind::Current;
  if ((!current || obs.direction == RelationDirection::Forward) && !cond.framed_key_pass)
    return std::nullopt;
  if (starts_with_hearsay(quote) || has_divider_line(quote)) return std::nullopt;
  if (*obs.contact_kind == ContactKind::Call && missed_call_phrase(quote)) return std::nullopt;
  return obs.contact_kind;
}

// main_path uses the answer, for support in another chapter, to record that chapter as the basis.
// Each branch describes an item that its own quote would not carry: a state it does not state, an
// opposed span, or a guess joined to the prior text.
bool keep_prior_block(const std::optional<LocatedSupport>& support, const ItemConditions& cond,
                      bool hypothesis_join) {
  if (!support) return false;
  return (cond.state_proof && cond.supporting_pair && !cond.stated_affinity) ||
         (cond.opposition_proof && !cond.framed_key_pass) ||
         (hypothesis_join && !cond.both_apart_in_quote);
}

text::ByteRange review_span(const std::optional<LocatedSupport>& support,
                            const ItemConditions& cond, bool no_contact_kind,
                            text::ByteRange quote) {
  // Offsets of support in the prior text count from that text, so they must not be used to cut
  // this piece.
  if (!support || !support->adjacent || support->in_prior) return quote;
  const bool proven = (cond.state_proof && cond.supporting_pair) ||
                      (cond.opposition_proof && (!cond.framed_key_pass || cond.supporting_pair));
  if (!proven) return quote;
  // A kept contact kind pins the start of the shown quote. Take a proven item with quote 300–360:
  // support at 400–450 may widen it to 300–450, but support at 100–160 leaves it as it was.
  if (!no_contact_kind && support->span.start != quote.start) return quote;
  if (text::char_count(support->span_text()) > kMaxQuoteChars) return quote;
  return support->span;
}

}  // namespace quillstead::ai::relations
