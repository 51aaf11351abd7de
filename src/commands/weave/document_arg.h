// The weave document as a command argument: the format's reader texts
// become the shell's argument refusal, so a bad document never reaches the
// book. A caller bounds the value first (weave_value_within_bounds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/args.h"
#include "weave/document.h"
#include "weave/format.h"

namespace quillstead::json {

template <>
struct Kind<weave::Document> {
  static constexpr std::string_view expected = "struct Document";
  static std::optional<std::string> read(const Json& v, weave::Document& out) {
    auto doc = weave::read_weave_document(v);
    if (!doc) return std::move(doc.error());
    out = std::move(*doc);
    return std::nullopt;
  }
};

}  // namespace quillstead::json
