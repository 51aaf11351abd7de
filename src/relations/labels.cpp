/*
 * Reduces labels to a comparison form of lower-cased letters and digits, then matches that form as
 * a whole against constant word tables to recognise kinship, hostility, strain and identity words.
 * The lookups normalise their own input, so they accept raw text. kinship_code is the base for
 * observation_kinship, which adds conditions on the evidence, and for is_identity_label, which
 * also draws on label_affinity_hint. The tables are the only shared data and never change, so
 * calls may come in any order.
 */
#include "relations/labels.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace quillstead::relations {

namespace {

struct KinshipRow {
  KinshipKind kind;
  // The empty word can't match by accident, because kinship_code compares only texts of exactly
  // two characters with the table.
  std::array<std::string_view, 2> selected_by;  // "" where a row has one word
};

// The grandparent row must stay first: kinship_code returns it by index for 外祖孙, whose three
// characters never reach the table loop.
constexpr std::array<KinshipRow, 10> kKinship = {{
    {{"祖孙", "grandparent_grandchild"}, {"祖孙", "外祖孙"}},
    {{"父女", "father_daughter"}, {"父女", ""}},
    {{"父子", "father_son"}, {"父子", ""}},
    {{"母女", "mother_daughter"}, {"母女", ""}},
    {{"母子", "mother_son"}, {"母子", ""}},
    {{"兄弟", "brothers"}, {"兄弟", ""}},
    {{"兄妹", "older_brother_younger_sister"}, {"兄妹", ""}},
    {{"姐妹", "sisters"}, {"姐妹", ""}},
    {{"姐弟", "older_sister_younger_brother"}, {"姐弟", ""}},
    {{"夫妻", "spouses"}, {"夫妻", "配偶"}},
}};

constexpr std::string_view kAloneTogether = "相依为命的";
constexpr std::string_view kRelationSuffix = "关系";

// Entries must stand in normalised form, here and in the lists below: "fallingout" can match,
// while "falling_out" or a capital letter never could.
constexpr std::string_view kHostile[] = {
    "enmity",    "敌对",       "对立",         "敌视",     "仇敌",     "仇人",     "敌人",
    "宿敌",      "死敌",       "决裂",         "绝交",     "割席",     "交恶",     "hostile",
    "hostility", "fallingout", "estrangement", "长期敌对", "持续敌对", "彼此敌对", "成为仇敌",
    "成为宿敌",  "成为敌人",   "反目成仇",     "正式决裂", "断绝关系"};

constexpr std::string_view kStrained[] = {
    "rivals",   "紧张",      "戒备",      "防备",     "较劲",       "怀疑",     "疏远",
    "冷淡",     "rivalry",   "suspect",   "tension",  "distrust",   "mistrust", "distance",
    "strained", "aloofness", "suspicion", "不信任",   "distancing", "关系紧张", "相互戒备",
    "相互防备", "互不信任",  "互相较劲",  "互不服气", "互为对手",   "不再亲近"};

// Identity words besides the kinship and hostile ones, which is_identity_label tests before it
// looks here.
constexpr std::string_view kIdentity[] = {
    "truce",         "同盟",           "结盟",           "停战",
    "和解",          "背叛",           "寄养",           "收养",
    "师徒",          "拜师",           "收徒",           "同门",
    "同伴",          "kinship",        "alliance",       "betrayal",
    "adoption",      "revelation",     "guardianship",   "martialpeers",
    "companionship", "reconciliation", "mentordisciple", "grandparentgrandchild"};

constexpr std::string_view kKinshipKeys[] = {"kinship", "familycare", "familyrelation"};

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view text) {
  return std::ranges::find(words, text) != std::end(words);
}

void append_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp));
    return;
  }
  std::string one;
  text::append_utf8(one, cp);
  // CJK ideographs have no case; everything else asks ICU, one character at
  // a time, so no mapping depends on its neighbours.
  if (cp >= 0x4E00 && cp <= 0x9FFF)
    out += one;
  else
    out += text::to_lower(one);
}

}  // namespace

// For example "Falling_Out!" becomes "fallingout". A label made only of punctuation or spaces
// becomes the empty string.
std::string normalize_relation_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t pos = 0; pos < label.size();) {
    // Decoding moves pos past the character, which is why the loop header has no increment.
    const char32_t cp = text::decode_utf8_fast(label, pos);
    if (text::is_letter_or_digit(cp)) append_lower(out, cp);
  }
  return out;
}

// Expects text that is already normalised; "Falling Out" would come back as it is.
std::string canonical_relation_key(std::string_view normalized) {
  if (normalized == "fallingout") return "falling_out";
  if (normalized == "martialpeers") return "martial_peers";
  if (normalized == "mentordisciple") return "mentor_disciple";
  if (normalized == "respectfuladdress") return "respectful_address";
  return std::string(normalized);
}

// Traced: "相依为命的父子关系" loses its prefix and suffix, leaving 父子, which selects father_son. The
// returned views point into the constant table, not into the local normalised string, so they stay
// valid after the call.
std::optional<KinshipKind> kinship_code(std::string_view label) {
  const std::string normalized = normalize_relation_label(label);
  std::string_view rest = normalized;
  if (rest.starts_with(kAloneTogether)) rest.remove_prefix(kAloneTogether.size());
  if (rest.ends_with(kRelationSuffix)) rest.remove_suffix(kRelationSuffix.size());
  if (rest == "外祖孙") return kKinship[0].kind;
  // Counts characters, not bytes: 父子 is two characters but six bytes in UTF-8.
  if (text::char_count(rest) != 2) return std::nullopt;
  for (const auto& row : kKinship)
    if (row.selected_by[0] == rest || row.selected_by[1] == rest) return row.kind;
  return std::nullopt;
}

// Label and relation key must agree: 父子 passes with the key "father_son" or a general one such as
// "kinship", but not with "mother_son".
std::optional<KinshipKind> observation_kinship(const Payload& payload) {
  const auto& change = payload.change;
  if (change.kind != RelationKind::Interaction) return std::nullopt;
  if (payload.overview != EvidenceBasis::State && payload.overview != EvidenceBasis::Inferred)
    return std::nullopt;
  if (change.direction != RelationDirection::Forward &&
      change.direction != RelationDirection::Mutual)
    return std::nullopt;
  if (payload.time_kind == TimeKind::Recalled) return std::nullopt;
  const auto kinship = kinship_code(change.label);
  if (!kinship || !payload.relation_key) return std::nullopt;
  const std::string key = normalize_relation_label(*payload.relation_key);
  // The table's code is normalised as well, since the key has already lost its underscores:
  // father_son is compared as fatherson.
  if (listed(kKinshipKeys, key) || key == normalize_relation_label(kinship->code)) return kinship;
  return std::nullopt;
}

std::optional<AffinityHint> label_affinity_hint(std::string_view label) {
  const std::string normalized = normalize_relation_label(label);
  if (listed(kHostile, normalized)) return AffinityHint::Hostile;
  if (listed(kStrained, normalized)) return AffinityHint::Strained;
  return std::nullopt;
}

bool is_identity_label(std::string_view label_or_key) {
  if (kinship_code(label_or_key)) return true;
  // Only the hostile hint counts; a strained label such as 紧张 is not an identity.
  if (label_affinity_hint(label_or_key) == AffinityHint::Hostile) return true;
  return listed(kIdentity, normalize_relation_label(label_or_key));
}

}  // namespace quillstead::relations
