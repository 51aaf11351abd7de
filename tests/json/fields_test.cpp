/*
 * Reads a small record through a table that ties JSON keys to struct members, and checks the
 * values and error texts. The same table serves two readers: read_record, whose rules decide about
 * unknown keys and sequences, and read_args, which words its errors for a command. The order of
 * the table matters to both.
 */
#include "json/fields.h"

#include <gtest/gtest.h>

namespace quillstead::json {
namespace {

struct Note {
  std::int64_t id = 0;
  std::string text;
  // Declared with field like the required ones, yet it may be missing or null, because its type is
  // an optional.
  std::optional<std::uint32_t> rank;
  bool pinned = true;  // keeps this default when missing
};

// The table is static so that it outlives the call. Its order gives the positions in a sequence,
// the order of names in the unknown-field text and the order in which faults are found.
Fields<Note> note_fields() {
  static const Field<Note> kFields[] = {
      field<&Note::id>("id"),
      field<&Note::text>("text"),
      field<&Note::rank>("rank"),
      optional_field<&Note::pinned>("pinned"),
  };
  return kFields;
}

TEST(JsonFields, RecordsReadStrictlyFromTheirTable) {
  struct Case {
    const char* name;
    const char* text;
    // Empty braces keep the defaults: unknown keys are refused and a sequence is not taken for a
    // record.
    RecordRules rules;
    std::string error;  // empty: read
  } cases[] = {
      {"all", R"({"id":3,"text":"a","rank":7,"pinned":false})", {}, ""},
      {"optional missing or null", R"({"id":3,"text":"a","rank":null})", {}, ""},
      {"unknown closed",
       R"({"id":3,"text":"a","x":1})",
       {},
       "unknown field `x`, expected one of `id`, `text`, `rank`, `pinned`"},
      {"unknown open", R"({"id":3,"text":"a","x":1})", {.closed = false}, ""},
      {"missing", R"({"text":"a"})", {}, "missing field `id`"},
      {"null required", R"({"id":null,"text":"a"})", {}, "invalid type: null, expected i64"},
      {"fraction",
       R"({"id":1.0,"text":"a"})",
       {},
       "invalid type: floating point `1.0`, expected i64"},
      {"exponent",
       R"({"id":1e2,"text":"a"})",
       {},
       "invalid type: floating point `100.0`, expected i64"},
      {"out of range",
       R"({"id":3,"text":"a","rank":-1})",
       {},
       "invalid value: integer `-1`, expected u32"},
      {"wrong type", R"({"id":3,"text":5})", {}, "invalid type: integer `5`, expected a string"},
      {"not an object", R"([3,"a",null,true])", {}, "invalid type: sequence, expected struct Note"},
      {"sequence", R"([3,"a",null,true])", {.sequence = true}, ""},
      {"short sequence",
       R"([3,"a"])",
       {.sequence = true},
       "invalid length 2, expected struct Note with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parse result is dereferenced unchecked, so each text in the table has to be valid JSON.
    // Spelling still matters: 1e2 is a whole number in value but reads as floating point, and is
    // refused for an integer.
    auto note = read_record<Note>(*parse_strict(c.text), "struct Note", note_fields(), c.rules);
    if (c.error.empty()) {
      ASSERT_TRUE(note.has_value()) << note.error();
      EXPECT_EQ(note->id, 3);
      EXPECT_EQ(note->text, "a");
    } else {
      EXPECT_EQ(note.error(), c.error);
    }
  }
  // The loop compares id and text alone, so the other two members are checked here, once given and
  // once left to their defaults.
  auto all = read_record<Note>(*parse_strict(R"({"id":3,"text":"a","rank":7,"pinned":false})"),
                               "struct Note", note_fields());
  EXPECT_EQ(all->rank, 7u);
  EXPECT_FALSE(all->pinned);
  auto defaults =
      read_record<Note>(*parse_strict(R"({"id":3,"text":"a"})"), "struct Note", note_fields());
  EXPECT_EQ(defaults->rank, std::nullopt);
  EXPECT_TRUE(defaults->pinned);
}

TEST(JsonFields, ArgumentsGetTheShellsTexts) {
  // Two faults at once: text is null and rank is 4294967296, one past the largest u32. The error
  // names text, which comes first in the table.
  const Json args = {{"id", 3}, {"text", nullptr}, {"rank", 4294967296LL}};
  EXPECT_EQ(read_args<Note>(Json::object(), "edit_note", note_fields()).error(),
            "command edit_note missing required key id");
  EXPECT_EQ(read_args<Note>(args, "edit_note", note_fields()).error(),
            "invalid args `text` for command `edit_note`: invalid type: null, expected a string");
  EXPECT_EQ(read_args<Note>({{"id", 3}, {"text", "a"}, {"rank", 4294967296LL}}, "edit_note",
                            note_fields())
                .error(),
            "invalid args `rank` for command `edit_note`: invalid value: integer `4294967296`, "
            "expected u32");
  // An unknown key is ignored among arguments, whereas a record refuses it under the default
  // rules.
  auto read = read_args<Note>({{"id", 3}, {"text", "a"}, {"other", 1}}, "edit_note", note_fields());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "a");
}

TEST(JsonFields, UnknownFieldTextsFollowTheCountOfFields) {
  // None, one and two names each have their own wording; the form for more, "expected one of",
  // appears in the record cases above.
  const std::string_view one[] = {"a"}, two[] = {"a", "b"};
  EXPECT_EQ(unknown_field_text("x", {}), "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_field_text("x", one), "unknown field `x`, expected `a`");
  EXPECT_EQ(unknown_field_text("x", two), "unknown field `x`, expected `a` or `b`");
}

}  // namespace
}  // namespace quillstead::json
