/*
 * Reads and writes a small JSON file holding one day's cost. Reading is strict and answers none
 * for whatever does not fit exactly, while writing passes its error on to the caller.
 */
#include "materials/spend_record.h"

#include <fstream>
#include <string>

#include "json/parse.h"
#include "platform/files.h"

namespace quillstead::materials {

namespace fs = std::filesystem;

namespace {

// Far more than {"day":…,"cost":…} ever takes.
constexpr std::size_t kMaxRecordBytes = 256;

}  // namespace

std::optional<SpendRecord> read_spend_record(const fs::path& folder) {
  std::error_code ec;
  const fs::path file = folder / kSpendRecordFile;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // One byte more than allowed, so that a longer file shows itself: it fills all 257 bytes and is
  // refused, instead of being cut and parsed.
  std::string text(kMaxRecordBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxRecordBytes) return std::nullopt;
  auto doc = json::parse_strict(text);
  // Exactly two members, both looked up below, means an object with an extra member is refused.
  if (!doc || !doc->is_object() || doc->size() != 2) return std::nullopt;
  auto day = doc->find("day");
  auto cost = doc->find("cost");
  if (day == doc->end() || cost == doc->end()) return std::nullopt;
  auto d = json::strict_integer<std::int64_t>(*day);
  auto c = json::strict_integer<std::int64_t>(*cost);
  if (!d || !c || *c < 0) return std::nullopt;
  return SpendRecord{*d, *c};
}

std::expected<void, AppError> write_spend_record(const fs::path& folder,
                                                 const SpendRecord& record) {
  // Two 64-bit numbers take at most 20 characters each, so the text stays far below
  // kMaxRecordBytes.
  const std::string text =
      "{\"day\":" + std::to_string(record.day) + ",\"cost\":" + std::to_string(record.cost) + "}";
  auto written =
      platform::replace_file(folder / kSpendRecordFile, text, platform::kPrivateFileMode);
  if (!written) return std::unexpected(AppError::io(written.error()));
  return {};
}

}  // namespace quillstead::materials
