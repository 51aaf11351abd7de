// The inspiration library's own failure. Its display text is the whole
// message; the features that read the library on a book's behalf wrap that
// text into the application error of their own kind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "error/app_error.h"

namespace quillstead::inspiration {

class InspirationError {
 public:
  enum class Kind : std::uint8_t { Message, Io, Database, Image };

  static InspirationError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static InspirationError database(std::string what) { return {Kind::Database, std::move(what)}; }
  // A failure of the database layer: its own words for the failures an
  // author can act on, SQLite's message (a constraint's, say) for the rest.
  static InspirationError database(const AppError& e) {
    InspirationError out{Kind::Database,
                         e.kind() == AppError::Kind::Database ? e.data() : e.text()};
    out.code_ = e.database_code();
    return out;
  }
  static InspirationError image(std::string what) { return {Kind::Image, std::move(what)}; }
  static InspirationError io(std::string what) { return {Kind::Io, std::move(what)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // SQLite's primary result code of a database failure; 0 otherwise.
  int database_code() const { return code_; }
  std::string text() const {
    switch (kind_) {
      case Kind::Message:
        return detail_;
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
  int code_ = 0;
};

}  // namespace quillstead::inspiration
