/*
 * Answers questions about who a short text names, working on raw UTF-8 bytes and on the roster of
 * persons with their aliases. A name is first turned into the form that stands in the text; the
 * pair's two forms are then tested for standing apart, so that a short name inside a longer one is
 * not taken for a second person. On top of that come searches for a third person, who may come
 * from the roster or from the paired names. The last group strips both names from a text and
 * judges what is left against fixed phrases, or judges the words around one name. Several results
 * are views into the caller's strings or the roster, so those must outlive them.
 */
#include "relation_scan/checks/people.h"

#include <algorithm>
#include <vector>

#include "relation_scan/checks/text_tests.h"
#include "relations/storage/scan_support.h"

namespace quillstead::ai::relations {

namespace {

using quillstead::relations::contains_bounded;

// An empty name counts as absent here, so callers may pass one without checking it.
bool bounded(std::string_view text, std::string_view name) {
  return !name.empty() && contains_bounded(text, name);
}

// Every non-overlapping occurrence, left to right.
std::vector<text::ByteRange> occurrences(std::string_view text, std::string_view needle) {
  std::vector<text::ByteRange> out;
  // An empty needle would match at every position without moving the search on, and the loop would
  // not end.
  if (needle.empty()) return out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) break;
    out.push_back({{at}, {at + needle.size()}});
    from = at + needle.size();
  }
  return out;
}

std::string remove_all(std::string_view text, std::string_view needle) {
  // The same guard against an endless search; the text comes back whole.
  if (needle.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    from = at + needle.size();
  }
  out.append(text.substr(from));
  return out;
}

// The text without both forms, reduced to its alphanumeric characters.
std::string remainder_without(std::string_view text, std::string_view a, std::string_view b) {
  // Punctuation and spaces are dropped along with the names, so callers can compare the result
  // with bare phrases.
  const std::string rest = remove_all(remove_all(text, a), b);
  std::string out;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::decode_utf8(rest, pos);
    // Copies the character's original bytes, so a multi-byte character stays whole.
    if (text::is_letter_or_digit(cp)) out.append(rest, start, pos - start);
  }
  return out;
}

bool is_one_of(char32_t cp, std::u32string_view set) {
  return set.find(cp) != std::u32string_view::npos;
}

// The roster persons who carry the name, at most two looked for.
std::vector<const RosterPerson*> carriers(Roster roster, std::string_view name) {
  std::vector<const RosterPerson*> out;
  for (const RosterPerson& p : roster) {
    if (carries_name(p, name)) {
      out.push_back(&p);
      // Two carriers already show that the name is ambiguous, and callers need only tell one from
      // several. The pointers lead into the roster's own storage.
      if (out.size() == 2) break;
    }
  }
  return out;
}

// Tries the main name before the aliases. The view returned points into the roster, not into the
// text.
std::optional<std::string_view> roster_form_in(const RosterPerson& p, std::string_view text) {
  if (bounded(text, p.name)) return std::string_view(p.name);
  for (const std::string& alias : p.aliases)
    if (bounded(text, alias)) return std::string_view(alias);
  return std::nullopt;
}

bool names_of_person_in(const RosterPerson& p, std::string_view text, std::string_view a,
                        std::string_view b) {
  std::vector<std::string> names;
  names.reserve(p.aliases.size() + 1);
  names.push_back(p.name);
  names.insert(names.end(), p.aliases.begin(), p.aliases.end());
  return third_name_in_text(text, a, b, names);
}

// A paired name that is not one of the actors' own names.
bool paired_is_other(std::string_view n, std::string_view a, std::string_view b, Roster roster) {
  // Another alias of one of the actors is no other person, so the roster is asked as well as the
  // two forms.
  if (n == a || n == b) return false;
  for (const RosterPerson& p : roster)
    if (carries_name(p, n) && (carries_name(p, a) || carries_name(p, b))) return false;
  return true;
}

// The name must also stand clear of both actors' names: with 李明 as an actor, a 明 found only inside
// 李明 is no third person.
bool counts_as_third(std::string_view text, std::string_view n, std::string_view a,
                     std::string_view b) {
  return !n.empty() && bounded(text, n) && names_occur_apart(text, a, n) &&
         names_occur_apart(text, b, n);
}

}  // namespace

bool carries_name(const RosterPerson& person, std::string_view name) {
  return person.name == name || std::ranges::find(person.aliases, name) != person.aliases.end();
}

// Prefers text1 over text2. Within text1 the name as given comes first, then the other forms of
// its carrier; in text2 the carrier's forms come before the name as given. The view returned is
// either the argument or a roster string.
std::optional<std::string_view> find_person_form(std::string_view name, std::string_view text1,
                                                 std::string_view text2, Roster roster) {
  if (name.empty()) return std::nullopt;
  if (bounded(text1, name)) return name;
  const auto people = carriers(roster, name);
  // With two carriers the name can't be tied to one person, so no other form is tried and only the
  // name itself may match.
  if (people.size() == 1) {
    if (auto f = roster_form_in(*people[0], text1)) return f;
    if (auto f = roster_form_in(*people[0], text2)) return f;
  }
  if (bounded(text2, name)) return name;
  return std::nullopt;
}

std::optional<std::string_view> find_actor_in_quotes(
    std::string_view name, std::string_view quote,
    std::span<const std::optional<std::string_view>> texts, Roster roster) {
  // Only the first five entries are looked at, and absent ones count towards the five.
  for (const auto& t : texts.first(std::min<std::size_t>(texts.size(), 5))) {
    if (!t) continue;
    if (auto f = find_person_form(name, quote, *t, roster)) return f;
  }
  return std::nullopt;
}

// True at once when neither name contains the other, without looking at the text, so it does not
// prove that either name is there. Otherwise the shorter name needs one occurrence outside the
// longer: for 林 and 林晚, "林晚来了" fails, while "林晚看着林" passes on its last character. Two equal names
// fail, since each occurrence covers itself.
bool names_occur_apart(std::string_view text, std::string_view a, std::string_view b) {
  const bool a_in_b = contains(b, a);
  const bool b_in_a = contains(a, b);
  if (!a_in_b && !b_in_a) return true;
  const std::string_view longer = b_in_a ? a : b;
  const std::string_view shorter = b_in_a ? b : a;
  const auto covers = occurrences(text, longer);
  for (const text::ByteRange& s : occurrences(text, shorter)) {
    const bool covered = std::ranges::any_of(
        covers, [&](const text::ByteRange& l) { return s.start >= l.start && s.end <= l.end; });
    if (!covered) return true;
  }
  return false;
}

bool both_named_apart(std::string_view text, std::string_view a, std::string_view b) {
  // The bounded tests supply the presence that names_occur_apart leaves unproved.
  return bounded(text, a) && bounded(text, b) && names_occur_apart(text, a, b);
}

bool any_text_names_apart(std::span<const std::optional<std::string_view>> texts,
                          std::string_view a, std::string_view b) {
  return std::ranges::any_of(texts,
                             [&](const auto& t) { return t && names_occur_apart(*t, a, b); });
}

// Needs a roster person who carries both names; two equal names that nobody in the roster carries
// give false.
bool names_one_person(Roster roster, std::string_view a, std::string_view b) {
  return std::ranges::any_of(
      roster, [&](const RosterPerson& p) { return carries_name(p, a) && carries_name(p, b); });
}

bool person_is_actor(const RosterPerson& person, std::string_view a, std::string_view b,
                     std::optional<std::string_view> c) {
  return carries_name(person, a) || carries_name(person, b) ||
         (c && !c->empty() && carries_name(person, *c));
}

bool third_name_in_text(std::string_view text, std::string_view a, std::string_view b,
                        std::span<const std::string> candidates) {
  return std::ranges::any_of(candidates,
                             [&](const std::string& n) { return counts_as_third(text, n, a, b); });
}

bool other_person_in_text(std::string_view text, std::string_view a, std::string_view b,
                          Roster roster, const PairedNames& paired) {
  for (const RosterPerson& p : roster) {
    // A person who carries either actor's name is skipped whole, so an actor's other aliases don't
    // count as someone else.
    if (carries_name(p, a) || carries_name(p, b)) continue;
    if (names_of_person_in(p, text, a, b)) return true;
  }
  return std::ranges::any_of(paired, [&](const std::string& n) {
    return paired_is_other(n, a, b, roster) && counts_as_third(text, n, a, b);
  });
}

// Passes when both actors are really present in the scene, the anchor or focus points to them, and
// nobody else is named in the wide text. The optional third actor c is exempt from that last
// search.
bool pair_alone_in_text(const PairScene& scene, std::string_view a, std::string_view b,
                        std::optional<std::string_view> c, Roster roster, const PairedNames& paired,
                        bool pronouns) {
  const auto lines = cut_at_marks(scene.wide, {"\n"});
  // A name in the anchor counts outright. In the wide text it needs a line that says more than
  // co-presence: "甲和乙在场" leaves only 在场 and does not make either present.
  auto present = [&](std::string_view form) {
    if (bounded(scene.anchor, form)) return true;
    return std::ranges::any_of(lines, [&](const MarkPiece& line) {
      return bounded(line.text, form) && !only_copresence_left(line.text, a, b);
    });
  };
  if (!present(a) || !present(b)) return false;
  if (!names_occur_apart(scene.wide, a, b)) return false;

  bool refers = bounded(scene.anchor, a) || bounded(scene.anchor, b) ||
                contains_any(scene.focus, kQuoteMarks);
  // Pronouns are a fallback the caller must allow; they stand in for a name in the anchor or quote
  // marks in the focus.
  if (!refers && pronouns)
    refers = contains_any(scene.anchor, {"他", "你", "她", "我", "两人", "二人", "双方", "彼此",
                                         "对方", "这俩", "那俩"});
  if (!refers) return false;

  for (const RosterPerson& p : roster) {
    if (person_is_actor(p, a, b, c)) continue;
    if (names_of_person_in(p, scene.wide, a, b)) return false;
  }
  for (const std::string& n : paired) {
    if (n == a || n == b || (c && n == *c)) continue;
    // A paired name may be an alias of an actor, c included, and is then no outsider.
    const bool actor_name = std::ranges::any_of(roster, [&](const RosterPerson& p) {
      return carries_name(p, n) && person_is_actor(p, a, b, c);
    });
    if (actor_name) continue;
    if (counts_as_third(scene.wide, n, a, b)) return false;
  }
  return true;
}

bool only_copresence_left(std::string_view text, std::string_view a, std::string_view b) {
  // The string is kept in a local because r is a view into it.
  std::string rest = remainder_without(text, a, b);
  std::string_view r = drop_leading(rest, [](char32_t cp) { return is_one_of(cp, U"与及跟和"); });
  if (r.size() >= 6 && r.starts_with("两人")) r.remove_prefix(std::string_view("两人").size());
  // Nothing left but the names, or a bare joining word, is co-presence too.
  if (r.empty() || r == "and") return true;
  for (std::string_view w :
       {"还有", "同在", "在场", "也在", "在一起", "也到场", "也在场", "都在场", "并排站着",
        "一起出现", "一同到场", "同时到场", "都在这里", "站在一起"})
    if (r == w) return true;
  return false;
}

bool only_look_or_help_left(std::string_view text, std::string_view a, std::string_view b) {
  const std::string rest = remainder_without(text, a, b);
  // Unlike only_copresence_left, an empty remainder is no match: bare names show neither a look
  // nor help.
  if (rest.empty()) return false;
  const std::string_view r =
      drop_leading(rest, [](char32_t cp) { return is_one_of(cp, U"他她向对替朝给"); });
  // Looks must make up the whole remainder, so "甲看着乙" passes and "甲看着乙冷笑" does not.
  for (std::string_view w : {"看向", "看着", "望向", "打量", "转向", "走向", "瞥了一眼", "看了一眼",
                             "转头看向", "转身看向", "走到身边", "转头看了眼", "转头看了一眼"})
    if (r == w) return true;
  if (r.size() >= 6) {
    // Help and avoidance need only open the remainder, so "甲扶起乙就走" passes whatever follows.
    for (std::string_view w : {"照看", "照顾", "扶起", "扶住", "伸手扶", "救起", "救下", "保护",
                               "搀扶", "安慰", "帮", "援助", "躲开", "闪开", "避开", "求饶"})
      if (r.starts_with(w)) return true;
    return false;
  }
  return r.size() >= 3 && r.starts_with("帮");
}

// Judges the first occurrence of the person's form by what stands before it (head) and after it
// (tail). The head must be short and must not make the person an object or name somebody else
// first; the tail must go on with something the person can lead.
bool person_leads_text(std::string_view text, std::string_view name, Roster roster,
                       const PairedNames& paired) {
  const auto f = find_person_form(name, text, text, roster);
  if (!f) return false;
  const std::size_t s = text.find(*f);
  if (s == std::string_view::npos) return false;
  const std::size_t e = s + f->size();
  const std::string_view head = text.substr(0, s);
  // A head such as 附在李四身上的 before 张三 only describes 张三, who still leads. The verb and other-name
  // tests below would reject it for 附在 or 李四, so they are skipped.
  const bool control =
      head.size() >= 3 && head.ends_with("的") &&
      (contains_any(head, {"附在", "寄居", "体内", "身上"}) || control_signs(head));
  // At most 22 characters may come before the name, even for a describing head.
  if (text::char_count(head) >= 23) return false;
  if (!control) {
    // One of these words before the name tends to make the person the one acted on, as in "他让张三去".
    if (contains_any(head, {"让",   "逼",   "问",   "叫",   "令",   "看着", "任由",
                            "借着", "对",   "接管", "操控", "操纵", "控制", "占据",
                            "支配", "附身", "附在", "夺走", "夺取", "假扮", "冒充"}))
      return false;
    auto is_other = [&](std::string_view n) {
      // The person's own name, and below it the person's other aliases, may stand in the head
      // without counting as someone else.
      if (n.empty() || !bounded(head, n) || n == name) return false;
      return !std::ranges::any_of(roster, [&](const RosterPerson& p) {
        return carries_name(p, n) && carries_name(p, name);
      });
    };
    if (std::ranges::any_of(paired, is_other)) return false;
    for (const RosterPerson& p : roster) {
      if (is_other(p.name)) return false;
      if (std::ranges::any_of(p.aliases, is_other)) return false;
    }
  }
  const std::string_view tail =
      drop_leading(text.substr(e), [](char32_t cp) { return text::is_white_space(cp); });
  if (!tail.empty()) {
    std::size_t pos = 0;
    const char32_t first = text::decode_utf8(tail, pos);
    // A name followed by 的 owns something, and one followed by a mark ends its phrase; neither
    // leads a statement.
    if (is_one_of(first, U",。的！，？")) return false;
  }
  return !text::trim_white(tail).empty();
}

// Opening curly and corner marks are not in the set, so a text that begins with speech keeps its
// opening mark.
std::string_view trim_leading_quote_marks(std::string_view text) {
  return drop_leading(
      text, [](char32_t cp) { return text::is_white_space(cp) || is_one_of(cp, U"\",”」』，"); });
}

std::optional<std::array<std::string_view, 2>> locate_pair_forms(std::string_view text,
                                                                 std::string_view a,
                                                                 std::string_view b, Roster roster,
                                                                 const PairedNames& paired) {
  (void)paired;
  const auto fa = find_person_form(a, text, text, roster);
  const auto fb = find_person_form(b, text, text, roster);
  if (!fa || !fb) return std::nullopt;
  // If both names resolve to the same form this fails, so the two views returned differ.
  if (!both_named_apart(text, *fa, *fb)) return std::nullopt;
  return std::array{*fa, *fb};
}

}  // namespace quillstead::ai::relations
