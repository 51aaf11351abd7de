// Members that the relation records' writers share: a word of one of the
// closed sets, and a flag that defaults to false.
#pragma once

#include <optional>
#include <string_view>

#include "json/writer.h"
#include "relations/words.h"

namespace quillstead::relations {

template <class E>
void write_word(json::TextWriter& w, std::string_view name, E value) {
  w.key(name);
  w.string(word_of(value));
}

// Left out when there is none.
template <class E>
void optional_word(json::TextWriter& w, std::string_view name, const std::optional<E>& value) {
  if (value) write_word(w, name, *value);
}

// Written only when true.
inline void write_flag_if_set(json::TextWriter& w, std::string_view name, bool value) {
  if (!value) return;
  w.key(name);
  w.boolean(true);
}

}  // namespace quillstead::relations
