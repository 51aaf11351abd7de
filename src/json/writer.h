// JSON written as text as it is produced, for answers too large to build as
// a value first. The text is byte for byte what compact_text gives for the
// same value built as OrderedJson: members in the order they are written,
// integers in decimal, non-ASCII raw, the short escapes for \b \t \n \f \r
// \" \\ and \u00xx for the other control bytes, bytes that are not UTF-8
// replaced as the value's own dump replaces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillstead::json {

// A JSON value already written as text. The text may sit behind `head`
// bytes of room, so that whoever wraps it (the bridge's answer envelope)
// can write its own start in front without moving the value; the buffer has
// room for kTailRoom more bytes after it too.
inline constexpr std::size_t kTailRoom = 8;
class JsonText {
 public:
  JsonText() = default;
  JsonText(std::string buffer, std::size_t head) : buffer_(std::move(buffer)), head_(head) {}

  std::string_view text() const { return std::string_view(buffer_).substr(head_); }
  std::size_t head() const { return head_; }
  // The whole buffer, room included; the text is the part after head().
  std::string release() && { return std::move(buffer_); }

 private:
  std::string buffer_;
  std::size_t head_ = 0;
};

class TextWriter {
 public:
  // `head`: bytes of room kept in front of the text (see JsonText).
  explicit TextWriter(std::size_t head = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member's name; its value follows.
  void key(std::string_view name);

  void string(std::string_view value);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // A value already written as JSON text.
  void raw(std::string_view value_text) {
    separate();
    out_.append(value_text);
  }
  // A value that `write` appends as JSON text straight to the text; gives
  // where in the text it begins.
  template <class Write>
  std::size_t raw_with(Write&& write) {
    separate();
    const std::size_t begin = out_.size() - head_;
    write(out_);
    return begin;
  }
  std::string_view text() const { return std::string_view(out_).substr(head_); }

  // Room for `bytes` of text and the tail room finish() keeps, so that a
  // text written to its reserved size is never copied on the way out.
  void reserve(std::size_t bytes) { out_.reserve(head_ + bytes + kTailRoom); }
  std::size_t size() const { return out_.size() - head_; }
  // The reserved buffer, for advice about its pages.
  char* buffer() { return out_.data(); }
  std::size_t capacity() const { return out_.capacity(); }
  JsonText finish() &&;

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }

  std::string out_;
  std::size_t head_;
  bool need_comma_ = false;
};

// The length of the well-formed UTF-8 sequence that starts with the
// non-ASCII byte at `i`; 0 when it is not one (overlong, a surrogate, past
// U+10FFFF, cut).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// `value` as a JSON string, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view value);
// The size in bytes of what append_json_string appends, without writing it.
std::size_t json_string_size(std::string_view value);
void append_json_integer(std::string& out, std::int64_t value);

}  // namespace quillstead::json
