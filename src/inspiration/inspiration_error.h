// The inspiration library's own failure. Its display text is the whole
// message; the features that read the library on a book's behalf wrap that
// text into the application error of their own kind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quillstead::inspiration {

class InspirationError {
 public:
  enum class Kind : std::uint8_t { Database, Image, Io };

  static InspirationError database(std::string what) { return {Kind::Database, std::move(what)}; }
  static InspirationError image(std::string what) { return {Kind::Image, std::move(what)}; }
  static InspirationError io(std::string what) { return {Kind::Io, std::move(what)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const {
    switch (kind_) {
      case Kind::Database:
        return "无法读写灵感库：" + detail_;
      case Kind::Image:
        return "无法读取图片：" + detail_;
      case Kind::Io:
        break;
    }
    return "无法读写灵感库文件：" + detail_;
  }

 private:
  InspirationError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace quillstead::inspiration
