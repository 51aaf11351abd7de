/*
 * Builds the wiki's addresses by escaping text byte by byte. The two encoders work from opposite
 * lists: a path segment escapes what in_segment_set names, a form value keeps just what form_keeps
 * names.
 */
#include "memes/db/wiki_address.h"

namespace quillstead::memes {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The high four bits give the first digit: '/' is 0x2F and becomes "%2F". A multi-byte character
// becomes one escape for each of its bytes.
void put_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

bool in_segment_set(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '%':
    case '/':
    case '\\':
      return true;
    default:
      return false;
  }
}

bool form_keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (in_segment_set(c))
      put_escaped(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // A literal '+' is not in form_keeps and becomes %2B, so it stays distinct from a space: "a
    // b+" gives "a+b%2B".
    if (c == ' ')
      out += '+';
    else if (form_keeps(c))
      out += static_cast<char>(c);
    else
      put_escaped(out, c);
  }
  return out;
}

std::string meme_wiki_entry_address(std::string_view slug) {
  return std::string(kMemeWikiBase) + "entry/" + percent_encode_segment(slug);
}

std::string meme_wiki_search_address(std::string_view text) {
  return std::string(kMemeWikiBase) + "search?q=" + form_encode(text);
}

}  // namespace quillstead::memes
