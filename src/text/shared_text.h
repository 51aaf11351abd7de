// An immutable text that copies share instead of duplicating: a run's plan
// holds each chapter's text in its structure input and its arc excerpt, and
// over a whole book those copies cost more than everything else the plan
// works out. Reads as a plain string; never changes once made.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quillstead::text {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): a text is a shared text
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT
  explicit SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  const std::string& str() const { return text_ ? *text_ : no_text(); }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT

  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }
  std::size_t find(char c, std::size_t from = 0) const { return str().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return str().find(s, from); }
  std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    return std::string_view(str()).substr(from, count);
  }

  // The buffer, for another holder of the same text.
  const std::shared_ptr<const std::string>& buffer() const { return text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

 private:
  static const std::string& no_text() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;
};

}  // namespace quillstead::text
