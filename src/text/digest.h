// SHA-256 as 64 lowercase hexadecimal digits, whole or fed piece by piece.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillstead::text {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string text_digest_hex(std::string_view text);

}  // namespace quillstead::text
