#include "structure/stored_stage_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillstead::ai::structure {
namespace {

// The writer never writes a number past 64 bits; 19 digits never overflow.
constexpr std::size_t kMaxDigits = 19;
constexpr std::size_t kEmotions = static_cast<std::size_t>(StageEmotion::Desire) + 1;
constexpr std::size_t kMoods = static_cast<std::size_t>(ReaderMood::Compassion) + 1;

// Bytes of the well-formed UTF-8 sequence that starts at `pos` with a byte
// of 0x80 or more (the table of well-formed sequences: no overlong form, no
// surrogate, nothing past U+10FFFF), 0 when there is none.
std::size_t well_formed_length(std::string_view t, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char lead = at(pos);
  std::size_t length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > t.size()) return 0;
  if (at(pos + 1) < lo || at(pos + 1) > hi) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(pos + i) < 0x80 || at(pos + i) > 0xBF) return 0;
  return length;
}

// A cursor over the text that takes only what the writer writes; a read
// that fails may leave it anywhere, as the whole reading is then given up.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  bool take(std::string_view token) {
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  std::optional<std::uint64_t> number() {
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    const std::size_t digits = end - pos_;
    if (digits == 0 || digits > kMaxDigits || (digits > 1 && text_[pos_] == '0'))
      return std::nullopt;
    std::uint64_t value = 0;
    for (; pos_ < end; ++pos_) value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
    return value;
  }

  std::optional<std::uint8_t> small_number() {
    const auto value = number();
    if (!value || *value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
  }

  std::optional<bool> boolean() {
    if (take("true")) return true;
    if (take("false")) return false;
    return std::nullopt;
  }

  // A quoted text without escapes or control characters.
  std::optional<std::string_view> string() {
    if (!take("\"")) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"') return text_.substr(start, pos_++ - start);
      if (b < 0x20 || b == '\\' || b == 0x7F) return std::nullopt;
      if (b < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = well_formed_length(text_, pos_);
      if (length == 0) return std::nullopt;
      pos_ += length;
    }
    return std::nullopt;
  }

  // Only the written name: the general reading takes the aliases.
  template <class E, std::size_t Count, class NameOf>
  std::optional<E> written_name(NameOf name_of) {
    const auto name = string();
    if (!name) return std::nullopt;
    for (std::size_t i = 0; i < Count; ++i)
      if (name_of(static_cast<E>(i)) == *name) return static_cast<E>(i);
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<ChapterMoodSpan> read_span(Reader& r) {
  ChapterMoodSpan span;
  if (!r.take("{\"startOffset\":")) return std::nullopt;
  const auto start = r.number();
  if (!start || !r.take(",\"endOffset\":")) return std::nullopt;
  const auto end = r.number();
  if (!end || !r.take(",\"mood\":")) return std::nullopt;
  const auto mood = r.written_name<ReaderMood, kMoods>(mood_name);
  if (!mood || !r.take(",\"intensity\":")) return std::nullopt;
  const auto intensity = r.small_number();
  if (!intensity) return std::nullopt;
  span.start = *start;
  span.end = *end;
  span.mood = *mood;
  span.intensity = *intensity;
  if (r.take(",\"manual\":")) {
    span.manual = r.boolean();
    if (!span.manual) return std::nullopt;
  }
  if (r.take(",\"reactionVersion\":")) {
    span.reaction_version = r.small_number();
    if (!span.reaction_version) return std::nullopt;
  }
  if (!r.take("}")) return std::nullopt;
  return span;
}

std::optional<ChapterStage> read_stage(Reader& r) {
  ChapterStage stage;
  if (!r.take("{")) return std::nullopt;
  // The members before the title, each followed by a comma.
  if (r.take("\"slotKey\":")) {
    const auto v = r.string();
    if (!v || !r.take(",")) return std::nullopt;
    stage.slot_key.emplace(*v);
  }
  if (r.take("\"frameId\":")) {
    const auto v = r.string();
    if (!v || !r.take(",")) return std::nullopt;
    stage.frame_id.emplace(*v);
  }
  if (r.take("\"collapsed\":")) {
    stage.collapsed = r.boolean();
    if (!stage.collapsed || !r.take(",")) return std::nullopt;
  }
  if (!r.take("\"title\":")) return std::nullopt;
  const auto title = r.string();
  if (!title || !r.take(",\"startOffset\":")) return std::nullopt;
  const auto start = r.number();
  if (!start || !r.take(",\"endOffset\":")) return std::nullopt;
  const auto end = r.number();
  if (!end) return std::nullopt;
  stage.title = *title;
  stage.start = *start;
  stage.end = *end;
  if (r.take(",\"emotion\":")) {
    stage.emotion = r.written_name<StageEmotion, kEmotions>(emotion_name);
    if (!stage.emotion) return std::nullopt;
  }
  if (r.take(",\"intensity\":")) {
    stage.intensity = r.small_number();
    if (!stage.intensity) return std::nullopt;
  }
  if (r.take(",\"moods\":[") && !r.take("]")) {
    do {
      auto span = read_span(r);
      if (!span) return std::nullopt;
      stage.moods.push_back(*span);
    } while (r.take(","));
    if (!r.take("]")) return std::nullopt;
  }
  if (!r.take("}")) return std::nullopt;
  return stage;
}

}  // namespace

std::optional<std::vector<ChapterStage>> read_written_stage_list(std::string_view stages_json) {
  Reader r(stages_json);
  if (!r.take("[")) return std::nullopt;
  std::vector<ChapterStage> stages;
  if (!r.take("]")) {
    do {
      auto stage = read_stage(r);
      if (!stage) return std::nullopt;
      stages.push_back(std::move(*stage));
    } while (r.take(","));
    if (!r.take("]")) return std::nullopt;
  }
  if (!r.at_end()) return std::nullopt;
  return stages;
}

}  // namespace quillstead::ai::structure
