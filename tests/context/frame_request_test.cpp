/*
 * Checks how a frame request is read from JSON, as an object with named members or as an array by
 * position. Text is parsed first and the value then handed to the reader, which returns either a
 * request or a message naming the problem. The object cases start from one minimal valid request
 * and change a few members, while the array cases vary the number of items. The messages are part
 * of what is checked, mostly by a fragment and for missing fields in full.
 */
#include "context/frame_request.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace quillstead::context {
namespace frame_request_test {

// Holds just enough members for the reader to accept it; removing scope, for example, is an error.
constexpr const char* kMinimal =
    R"({"chapterId":3,"insertOffset":0,"baseText":"","frameId":"f","title":"t","note":"",)"
    R"("scope":"full","targetChars":100})";

// Text that is not valid JSON is a mistake in the test, so parsing is expected to succeed and only
// the reader's own message is returned.
std::expected<FrameRequest, std::string> read(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << text;
  return read_frame_request(*value);
}

// Members left out fall back to false, an empty list or none, depending on their type, and leaving
// them out is not an error.
TEST(FrameRequestReader, MinimalObjectTakesTheDefaults) {
  auto r = read(kMinimal);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->chapter_id, 3);
  EXPECT_EQ(r->insert_offset, 0u);
  EXPECT_EQ(r->frame_id, "f");
  EXPECT_EQ(r->title, "t");
  EXPECT_EQ(r->scope, FrameScope::Full);
  EXPECT_EQ(r->target_chars, 100);
  EXPECT_FALSE(r->rewrite || r->skip_replay || r->only_selected);
  EXPECT_TRUE(r->completed.empty());
  EXPECT_FALSE(r->era_id || r->world_revision || r->world_stamp || r->append_chars ||
               r->occurrence_id || r->slot_id || r->continuation);
}

TEST(FrameRequestReader, ObjectCases) {
  struct Case {
    const char* replace;  // the members that follow the minimal ones, or that replace them
    const char* problem;  // nullptr: reads
  };
  // The closing brace is cut off here and put back before parsing.
  const std::string base = std::string(kMinimal).substr(0, std::string(kMinimal).size() - 1);
  // The number rows sit at the edges of the types: 9223372036854775808 is one more than a signed
  // 64-bit id can hold, while 18446744073709551615 is the largest unsigned offset and reads. Null
  // is accepted for optional members such as "eraId", but not for a flag or list that merely has a
  // default. The scope's spelling is case-sensitive, and it may also come as an object with one
  // key.
  const Case cases[] = {
      {R"("scope":"Full")", "unknown variant `Full`"},
      {R"("scope":{"partial":null})", nullptr},
      {R"("insertOffset":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("chapterId":-5)", nullptr},
      {R"("chapterId":9223372036854775808)", "expected i64"},
      {R"("insertOffset":18446744073709551615)", nullptr},
      {R"("mode":"anything")", nullptr},
      {R"("note":null)", "invalid type: null"},
      {R"("rewrite":null)", "invalid type: null, expected a boolean"},
      {R"("completed":null)", "invalid type: null, expected a sequence"},
      {R"("completed":["a",1])", "expected a string"},
      {R"("appendChars":null,"eraId":null,"worldRevision":-2)", nullptr},
      {R"("targetChars":1.5)", "expected u64"},
      {R"("baseText":7)", "expected a string"},
  };
  for (const auto& c : cases) {
    // The case's members in place of the minimal ones.
    auto value = json::parse_strict(base + "}");
    ASSERT_TRUE(value);
    auto extra = json::parse_strict(std::string("{") + c.replace + "}");
    ASSERT_TRUE(extra) << c.replace;
    // Members are replaced or added by key, so each request differs from a valid one only in what
    // its row names, and a refusal can be traced to that.
    for (auto& [key, v] : extra->items()) (*value)[key] = v;
    auto r = read_frame_request(*value);
    if (!c.problem) {
      EXPECT_TRUE(r) << c.replace << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.replace;
      EXPECT_NE(r.error().find(c.problem), std::string::npos) << c.replace << ": " << r.error();
    }
  }
}

TEST(FrameRequestReader, NamesTheFirstMissingKeyInDeclaredOrder) {
  // The first row lacks the chapter id, the offset and the title, yet only the first of them is
  // reported. Giving the chapter id moves the message on to the offset.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"baseText":"","frameId":"f","note":"","scope":"full","targetChars":1})",
       "missing field `chapterId`"},
      {R"({"chapterId":1,"baseText":"","frameId":"f","note":"","scope":"full","targetChars":1})",
       "missing field `insertOffset`"},
      {R"({"chapterId":1,"insertOffset":0,"baseText":"","frameId":"f","title":"t","note":"",)"
       R"("targetChars":1})",
       "missing field `scope`"},
  };
  for (const auto& [text, problem] : cases) {
    auto r = read(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), problem);
  }
}

TEST(FrameRequestReader, ArrayByPosition) {
  // The order of items is the format here: chapter id fourth, offset fifth, text sixth, scope
  // tenth, target length eleventh. Moving a field would make stored arrays read wrongly.
  const std::string sixteen =
      R"(null,null,null,4,2,"ab","f","t","n","partial",50,null,false,null,null,null)";
  struct Case {
    std::string items;
    const char* problem;
  };
  // Sixteen items are required and three more may follow, so 15 and 20 are refused by their
  // length. A seventeenth item of null is refused too, because the default stands in for a missing
  // item and not for null.
  const Case cases[] = {
      {sixteen.substr(0, sixteen.rfind(',')), "invalid length 15"},
      {sixteen, nullptr},
      {sixteen + R"(,true,true,["s1"])", nullptr},
      {sixteen + R"(,true,true,["s1"],1)", "invalid length 20"},
      {sixteen + ",null", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = read("[" + c.items + "]");
    if (c.problem) {
      ASSERT_FALSE(r) << c.items;
      EXPECT_NE(r.error().find(c.problem), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << c.items << ": " << r.error();
    EXPECT_EQ(r->chapter_id, 4);
    EXPECT_EQ(r->insert_offset, 2u);
    EXPECT_EQ(r->base_text, "ab");
    EXPECT_EQ(r->scope, FrameScope::Partial);
    EXPECT_EQ(r->target_chars, 50);
  }
  auto full = read("[" + sixteen + R"(,true,true,["s1"]])");
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->skip_replay && full->only_selected);
  EXPECT_EQ(full->completed, std::vector<std::string>{"s1"});
  // A bare string, number or boolean is neither of the two forms, and the message names the type
  // that was expected.
  for (const char* other : {R"("text")", "7", "true"}) {
    auto r = read(other);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("expected struct FrameRequest"), std::string::npos) << r.error();
  }
}

}  // namespace frame_request_test
}  // namespace quillstead::context
