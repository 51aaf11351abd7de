#include "inspiration/link.h"

#include <boost/url/parse.hpp>
#include <string>

namespace quillstead::inspiration {

bool parses_as_web_address(std::string_view trimmed) {
  auto url = boost::urls::parse_absolute_uri(trimmed);
  std::string encoded;  // the parsed view points into it
  if (!url) {
    // An address with a host in Chinese characters is still an address;
    // the strict grammar wants it percent-encoded.
    for (unsigned char c : trimmed) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      if (c < 0x80) {
        encoded += static_cast<char>(c);
      } else {
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    url = boost::urls::parse_absolute_uri(encoded);
    if (!url) return false;
  }
  std::string scheme(url->scheme());
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return (scheme == "http" || scheme == "https") && url->has_authority() &&
         !url->encoded_host().empty();
}

}  // namespace quillstead::inspiration
