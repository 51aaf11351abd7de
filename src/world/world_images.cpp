#include "world/world_images.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "json/value.h"

namespace quillstead::world {

namespace {

// Collects every text of a JSON text, keys and repeated keys included, with
// no tree built: a stored row that the strict reader refuses (a key twice)
// still names what it names, and a large document costs one pass.
class TextGatherer {
 public:
  explicit TextGatherer(std::unordered_set<std::string>& texts) : texts_(texts) {}
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::Json::number_integer_t) { return true; }
  bool number_unsigned(json::Json::number_unsigned_t) { return true; }
  bool number_float(json::Json::number_float_t, const std::string&) { return true; }
  bool string(std::string& text) {
    texts_.insert(std::move(text));
    return true;
  }
  bool binary(json::Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string& text) { return string(text); }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  std::unordered_set<std::string>& texts_;
};

// Every text in the stored rows of `sql`; false when one is not JSON.
std::expected<bool, AppError> gather_named(db::Connection& conn, std::string_view sql,
                                           std::unordered_set<std::string>& texts) {
  bool readable = true;
  auto walked = db::for_each_row(conn, sql, [&](const db::Statement& row) {
    if (!readable) return;
    TextGatherer gatherer(texts);
    readable = json::Json::sax_parse(row.text_view(0), &gatherer, json::Json::input_format_t::json,
                                     true, false);
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return readable;
}

db::Result<std::vector<std::string>> image_ids(db::Connection& conn) {
  std::vector<std::string> ids;
  auto walked = db::for_each_row(conn, "SELECT id FROM world_images",
                                 [&](const db::Statement& row) { ids.push_back(row.text(0)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return ids;
}

}  // namespace

std::expected<std::size_t, AppError> sweep_unnamed_world_images(db::Connection& conn) {
  // Most books have no picture: one read, and the file is not touched.
  auto any = db::exists(conn, "SELECT 1 FROM world_images");
  if (!any) return std::unexpected(std::move(any.error()));
  if (!*any) return 0;

  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  std::unordered_set<std::string> named;
  for (std::string_view sql : {std::string_view("SELECT document FROM world"),
                               std::string_view("SELECT draft FROM world_sims")}) {
    auto readable = gather_named(conn, sql, named);
    if (!readable) return std::unexpected(std::move(readable.error()));
    if (!*readable) return 0;  // what it names cannot be told: everything stays
  }
  auto ids = image_ids(conn);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::size_t removed = 0;
  for (const auto& id : *ids) {
    if (named.contains(id)) continue;
    if (auto r = db::execute(conn, "DELETE FROM world_images WHERE id=?1", id); !r)
      return std::unexpected(std::move(r.error()));
    ++removed;
  }
  if (removed == 0) return 0;  // the transaction ends unwritten
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return removed;
}

}  // namespace quillstead::world
