#include "json/writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/bridge_json.h"

namespace quillstead::json {
namespace {

std::string written(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}
std::string dumped(std::string_view s) { return compact_text(OrderedJson(std::string(s))); }

TEST(TextWriter, StringsAreWrittenAsTheValuesDumpWritesThem) {
  const std::string cases[] = {
      "",
      "第一章 风起",
      "say \"hi\" \\ back/slash",
      std::string("\x00\x01\x1f\x7f", 4),
      "\b\t\n\f\r\v",
      "😀 emoji, 𠀀 beyond the plane",
      "\xEF\xBB\xBF bom and \xE2\x80\xA8 line separator",
      // Not UTF-8: lone continuation, cut sequences, overlongs, surrogates,
      // past U+10FFFF, a bad byte inside a good sequence.
      "\x80",
      "abc\xE4\xB8",
      "\xE4\xB8 mid",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF5\x80",
      "\xFF\xFE",
      "\xE4\x41\xB8\xAD",
      "\xF0\x9F\x98",
      "ok\xF0\x9F\x98\"x",
  };
  for (const auto& s : cases) {
    EXPECT_EQ(written(s), dumped(s)) << ::testing::PrintToString(s);
    EXPECT_EQ(json_string_size(s), written(s).size()) << ::testing::PrintToString(s);
  }
}

// Each escape comes from a table: every ASCII byte, alone and between text.
TEST(TextWriter, EveryAsciiByteIsWrittenAsTheValuesDumpWritesIt) {
  for (int b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    for (const std::string& s : {std::string(1, c), "a" + std::string(1, c) + "字"}) {
      EXPECT_EQ(written(s), dumped(s)) << b;
      EXPECT_EQ(json_string_size(s), written(s).size()) << b;
    }
  }
}

// Runs of three-byte characters (the common leads, E0 and ED among them),
// each run ended by every kind of byte that stops it, or by the end.
TEST(TextWriter, RunsOfChineseTextEndWhereTheirCharactersDo) {
  const std::string runs[] = {"", "字", "中文，标点（全角）！", "\xEE\x80\x80\xEF\xBF\xBF",
                              "\xE0\xA0\x80\xED\x9F\xBF字"};
  const std::string tails[] = {
      "",     "a",        "\"",       "\\",           std::string(1, '\0'), "\x1f",
      "\xE4", "\xE4\xB8", "\xE4\x41", "\xE0\x80\xAF", "\xED\xA0\x80",       "\xEF\xBF",
      "\x80", "😀",        "𠀀字",     "\xF0\x9F\x98"};
  for (const auto& run : runs)
    for (const auto& tail : tails)
      for (const std::string& s : {run + tail, run + tail + run, tail + run + "x"}) {
        EXPECT_EQ(written(s), dumped(s)) << ::testing::PrintToString(s);
        EXPECT_EQ(json_string_size(s), written(s).size()) << ::testing::PrintToString(s);
      }
}

// Random strings over the bytes where the two could differ: every escape,
// the lead and continuation bytes at the edges of the valid ranges.
TEST(TextWriter, RandomBytesAreWrittenAsTheValuesDumpWritesThem) {
  const unsigned char alphabet[] = {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1F, 0x20, '"',
                                    '\\', 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(20261227);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 12);
  for (int n = 0; n < 50000; ++n) {
    std::string s;
    for (std::size_t i = length(random); i > 0; --i)
      s.push_back(static_cast<char>(alphabet[pick(random)]));
    ASSERT_EQ(written(s), dumped(s)) << ::testing::PrintToString(s);
    ASSERT_EQ(json_string_size(s), written(s).size()) << ::testing::PrintToString(s);
  }
}

TEST(TextWriter, ValuesMatchTheOrderedDumpAndKeepTheirRoom) {
  OrderedJson value = OrderedJson::array();
  value.push_back({{"id", 1},
                   {"volumeId", nullptr},
                   {"title", "卷\"一\""},
                   {"n", -9223372036854775807LL - 1},
                   {"ok", true},
                   {"empty", OrderedJson::array()},
                   {"inner", {{"k\n", false}, {"list", {1, 2, 3}}}}});
  value.push_back(OrderedJson::object());

  TextWriter out(5);
  out.begin_array();
  out.begin_object();
  out.key("id");
  out.integer(1);
  out.key("volumeId");
  out.null();
  out.key("title");
  out.string("卷\"一\"");
  out.key("n");
  out.integer(-9223372036854775807LL - 1);
  out.key("ok");
  out.boolean(true);
  out.key("empty");
  out.begin_array();
  out.end_array();
  out.key("inner");
  out.begin_object();
  out.key("k\n");
  out.boolean(false);
  out.key("list");
  out.raw("[1,2,3]");
  out.end_object();
  out.end_object();
  out.begin_object();
  out.end_object();
  out.end_array();
  JsonText text = std::move(out).finish();
  EXPECT_EQ(text.head(), 5u);
  EXPECT_EQ(text.text(), compact_text(value));
}

// Member names of every kind, short plain ones and the rest, beside one
// another as the dump writes them.
TEST(TextWriter, MemberNamesAreWrittenAsTheDumpWritesThem) {
  const std::vector<std::string> names = {"",
                                          "a",
                                          std::string(43, 'k'),
                                          std::string(44, 'k'),
                                          std::string(45, 'k'),
                                          std::string(300, 'k'),
                                          "名字",
                                          "a\"b",
                                          "c\\d",
                                          "e\x01",
                                          "f\x7f",
                                          "g\xff"};
  OrderedJson value = OrderedJson::object();
  TextWriter out;
  out.begin_object();
  for (std::size_t i = 0; i < names.size(); ++i) {
    value[names[i]] = static_cast<std::int64_t>(i);
    out.key(names[i]);
    out.integer(static_cast<std::int64_t>(i));
  }
  out.end_object();
  EXPECT_EQ(std::move(out).finish().text(), compact_text(value));
  // An empty view with no storage behind it is a name like any other.
  TextWriter bare;
  bare.begin_object();
  bare.key(std::string_view{});
  bare.integer(1);
  bare.end_object();
  EXPECT_EQ(std::move(bare).finish().text(), "{\"\":1}");
}

// A text written to the size reserved for it leaves the writer where it
// was written, with the tail room still behind it: a large answer is not
// copied on its way out.
TEST(TextWriter, AReservedTextIsNotMovedWhenFinished) {
  for (std::size_t head : {std::size_t{0}, platform::kAnswerHead.size()}) {
    const std::string piece(1000, 'x');
    TextWriter out(head);
    const std::size_t size = 2 + 3000 * (piece.size() + 2) + 2999;
    out.reserve(size);
    out.begin_array();
    for (int i = 0; i < 3000; ++i) out.string(piece);
    out.end_array();
    ASSERT_EQ(out.size(), size);
    const char* written = out.text().data();
    JsonText text = std::move(out).finish();
    EXPECT_EQ(text.text().data(), written) << head;
    EXPECT_EQ(text.text().size(), size);
    const std::string buffer = std::move(text).release();
    EXPECT_GE(buffer.capacity() - buffer.size(), kTailRoom);
  }
}

// The envelope around a text is the one around the same value, with the
// writer's room or without any.
TEST(TextWriter, TheAnswerEnvelopeAroundATextIsTheValuesEnvelope) {
  for (std::size_t head : {platform::kAnswerHead.size(), std::size_t{0}, std::size_t{40}}) {
    TextWriter out(head);
    out.begin_array();
    out.string("题\\目");
    out.integer(7);
    out.end_array();
    EXPECT_EQ(platform::answer_envelope(std::move(out).finish()),
              platform::answer_envelope(true, OrderedJson::array({"题\\目", 7})))
        << head;
  }
}

}  // namespace
}  // namespace quillstead::json
