// One world document that every check passes against the cards of
// kWorldCards, and a way to change it by JSON Patch for each case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/world/world_picture.h"
#include "json/value.h"

namespace quillstead::world::world_testing {

// 1, 2 places; 3, 7 factions; 4 an item; 5 a rule; 6 a person.
inline constexpr const char* kWorldCards =
    "INSERT INTO entities(id,type,name,notes,source) VALUES (1,'place','京城','','manual'),"
    "(2,'place','渡口','','manual'),(3,'faction','青云门','','manual'),"
    "(4,'item','盐','','manual'),(5,'rule','宵禁','','manual'),(6,'person','林远','','manual'),"
    "(7,'faction','天剑宗','','manual')";

// Tests reach rows by index, so new rows belong at the end of a list and existing ones must keep
// their places. The parts depend on each other: entity numbers are cards of kWorldCards, the line
// f3 follows the road t1 from the point of f1 to that of f2, and the route in v1 uses that road's
// key. Faction 3 holds place 1 until e2 and faction 7 from e2 on, so the two spans meet without
// overlapping. Era e1 spells out its empty values while e2 omits them, which exercises both forms.
inline constexpr const char* kWorldDocument = R"({
 "version": 4,
 "map": {"width": 1000, "height": 640, "scale": {"units": 100, "length": 10, "unit": "里"},
   "base": {"kind": "drawn", "style": "sketch", "seed": 7, "imageId": null, "frame": null,
            "opacity": 1},
   "icons": [{"entity": 1, "icon": "town"}]},
 "eras": [{"id": "e1", "title": "故事开始", "when": "", "start": null, "weaveFactIds": []},
          {"id": "e2", "title": "十年后", "weaveFactIds": ["w1"]}],
 "ties": [
   {"id": "t1", "kind": "links", "from": 2, "to": 1, "source": "author", "since": "e1",
    "mode": "road", "carries": [4], "rules": [5], "icon": "road"},
   {"id": "t2", "kind": "holds", "from": 3, "to": 1, "source": "ai", "since": "e1", "until": "e2"},
   {"id": "t3", "kind": "holds", "from": 7, "to": 1, "source": "author", "since": "e2"},
   {"id": "t4", "kind": "stance", "from": 3, "to": 7, "source": "author", "since": "e1",
    "label": "敌对"},
   {"id": "t5", "kind": "cut", "from": 1, "to": 2, "source": "author", "since": "e2",
    "mode": "road", "span": [0, 1], "label": "山崩"}],
 "features": [
   {"id": "f1", "shape": "point", "role": "place", "points": [[100, 100]], "name": "",
    "since": "e1", "ref": {"entity": 1}, "icon": "town"},
   {"id": "f2", "shape": "point", "role": "place", "points": [[900, 500]], "name": "",
    "since": "e1", "ref": {"entity": 2}},
   {"id": "f3", "shape": "line", "role": "route", "points": [[100, 100], [500, 300], [900, 500]],
    "name": "", "since": "e1", "ref": {"tie": "t1"}},
   {"id": "f4", "shape": "area", "role": "region", "points": [[0, 0], [200, 0], [200, 200]],
    "name": "京畿", "since": "e1", "ref": {"entity": 1}, "rules": [5]},
   {"id": "f5", "shape": "point", "role": "person", "points": [[120, 45.5]], "name": "",
    "since": "e1", "ref": {"entity": 6}}],
 "versions": [{"id": "v1", "era": "e1", "title": "更新前 · 1", "ties": [],
   "routes": [{"key": "links:1-2:road", "points": [[100, 100], [900, 500]]}]}]
})";

// Parsed on each call, so a test may change its copy freely.
inline json::Json world_document() { return json::Json::parse(kWorldDocument); }

// The document after a JSON Patch given as text.
inline json::Json patched(const std::string& ops) {
  // The patch works on a copy and returns it. Text that is not JSON, or an operation on a path
  // that does not exist, throws and gives no document.
  return world_document().patch(json::Json::parse(ops));
}

// A 1 × 1 PNG as a browser's canvas writes one.
inline constexpr const char* kTinyPngUrl =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA"
    "60e6kgAAAABJRU5ErkJggg==";

// PNG stores its numbers with the most significant byte first: 64 becomes the bytes 0, 0, 0, 64.
// The string is built from a list of characters, so the zero bytes are kept.
inline std::string be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// One chunk: length, type, data, CRC.
inline std::string png_chunk(std::string_view type, std::string_view data) {
  // The CRC covers the type and the data but not the length, and the length counts the data alone.
  // The two are joined first for that reason; an empty IEND has length 0 and a CRC over its four
  // letters.
  std::string body = std::string(type) + std::string(data);
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// The 13 bytes of an IHDR: two sizes of four bytes, then five single bytes. The defaults mean 8
// bits per channel in RGBA; the zeros are the compression, the filter and no interlacing.
inline std::string png_header(std::uint32_t width, std::uint32_t height, char depth = 8,
                              char colour = 6) {
  return be32(width) + be32(height) + std::string{depth, colour, 0, 0, 0};
}

// A PNG file of that form whose IDAT holds `filler` bytes: the board checks
// the file's form, not the picture inside.
inline std::string png_file(std::uint32_t width, std::uint32_t height, std::size_t filler = 10) {
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", png_header(width, height)) +
         png_chunk("IDAT", std::string(filler, 'x')) + png_chunk("IEND", "");
}

// Three bytes at a time become four letters of six bits each. A last group that is short is filled
// with zero bits and padded with equals signs to keep the length a multiple of four.
inline std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Going through unsigned char matters for bytes above 127, such as the 0x89 that opens a PNG:
    // a signed char would widen to a negative number and set the higher bits of the group.
    std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    // One byte left gives two letters and two equals signs, two bytes give three letters and one.
    // The single byte 0x89 becomes iQ==.
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= taken ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

inline std::string png_url(std::string_view file) {
  return std::string(kPngDataPrefix) + base64(file);
}

// A PNG data URL of exactly `url_bytes` bytes (22 more than a multiple of 4).
inline std::string png_url_of_size(std::size_t url_bytes) {
  // Four letters carry three bytes, so the file length is a multiple of 3 and its base64 needs no
  // padding. For 1022 bytes of URL, the 1000 after the prefix give a file of 750.
  const std::size_t file = (url_bytes - kPngDataPrefix.size()) / 4 * 3;
  // A file from png_file has 57 bytes besides its filler: 8 of signature, 25 of IHDR, and 12 each
  // around IDAT and IEND. A 750-byte file thus takes 693 of filler. The URL must be at least 98
  // bytes, or this unsigned subtraction wraps.
  return png_url(png_file(64, 64, file - 57));
}

}  // namespace quillstead::world::world_testing
