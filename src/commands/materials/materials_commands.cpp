/*
 * Lists the materials linked to a book and registers the materials commands. materials_links is
 * answered here: it checks the settings, locks the book, reads its work_id, locks the store, and
 * turns each row of kLinksSql into JSON through link_of. The other commands go to gated_command,
 * each with a constant table of the arguments it takes, or an empty one. Rows are read strictly by
 * stored type, and one damaged row fails the whole list.
 */
#include "commands/materials/materials_commands.h"

#include <mutex>

#include "commands/materials/materials_gate.h"
#include "commands/materials/materials_records.h"
#include "materials/material_records.h"
#include "materials/record_json.h"
#include "platform/page_path.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/book_state.h"

namespace quillstead::commands {

using json::Json;
using json::OrderedJson;
using lib::CommandContext;
using lib::CommandResult;
using materials::record_json::or_null;

namespace {

// The column order is a contract with link_of, which reads by number: id is 0, citation 3,
// deleted_at 6, target 7 and label 8. A null ?2 lifts the target filter, and an item linked to two
// targets then gives two rows. Deleted items are left out, and the highest id comes first.
constexpr std::string_view kLinksSql =
    "SELECT "
    "s.id,s.kind,s.quote,s.citation,s.checked_at,s.created_at,s.deleted_at,l.target,l.label\n"
    "            FROM saved s JOIN links l ON s.id=l.saved_id WHERE l.work_id=?1 AND (?2 IS NULL "
    "OR l.target=?2)\n"
    "            AND s.deleted_at IS NULL ORDER BY s.id DESC";

// Columns are read by their stored type, never converted: a text where an
// integer belongs is a damaged row, not a number.
struct LinkRow {
  // A reference and not a copy: it shows the statement's current row, so a LinkRow is of use only
  // until the next step().
  const db::Statement& row;
  // The first mismatch found. Once it is set, typed() refuses every later read and the readers
  // return empty defaults, so a caller can read several columns and test for a fault once.
  std::optional<AppError> fault;

  // True when column i holds the wanted type, or null where that is allowed. For example, a text
  // in column 5 makes integer(5) return 0 and records an error that names index 5.
  bool typed(int i, int type, bool nullable) {
    if (fault) return false;
    int have = row.column_type(i);
    if (have == type || (nullable && have == SQLITE_NULL)) return true;
    fault = AppError::database("Invalid column type " + std::string(db::column_type_name(row, i)) +
                               " at index: " + std::to_string(i) + ", name: " + row.column_name(i));
    return false;
  }
  std::string text(int i) { return typed(i, SQLITE_TEXT, false) ? row.text(i) : std::string(); }
  std::int64_t integer(int i) { return typed(i, SQLITE_INTEGER, false) ? row.int64(i) : 0; }
  // A null column gives JSON null without a fault. A wrong type gives null too, but with the fault
  // set, so the caller must look at `fault` before using the result.
  OrderedJson optional_integer(int i) {
    if (!typed(i, SQLITE_INTEGER, true) || row.is_null(i)) return nullptr;
    return row.int64(i);
  }
};

// An object whose members go in as given, without the search for an
// existing key that operator[] makes; a list of a thousand links builds
// seven thousand members.
class Members {
 public:
  // Starts as an object, so even with nothing added it gives {} and not null. The count only
  // reserves room; a wrong one costs speed, not correctness.
  explicit Members(std::size_t count) : value_(OrderedJson::value_t::object) {
    value_.get_ref<OrderedJson::object_t&>().reserve(count);
  }
  template <class T>
  Members& add(const char* key, T&& member) {
    // Nothing looks for a duplicate: a key added twice would stand in the object twice, so callers
    // must give each key once. Members keep the order in which they are added.
    value_.get_ref<OrderedJson::object_t&>().emplace_back(key, std::forward<T>(member));
    return *this;
  }
  // Moves the value out, so nothing should be added afterwards.
  OrderedJson take() { return std::move(value_); }

 private:
  OrderedJson value_;
};

// The citation as write_citation writes it (all five members, in order),
// built without its per-member search, from a record that is not kept.
OrderedJson citation_json(materials::Citation&& c) {
  // The strings are moved out of the citation, which is why it is taken as an rvalue; its caller
  // must not read it again.
  return Members(5)
      .add("title", std::move(c.title))
      .add("url", or_null(std::move(c.url)))
      .add("grade", std::move(c.grade))
      .add("passageId", or_null(std::move(c.passage_id)))
      .add("clueId", or_null(std::move(c.clue_id)))
      .take();
}

std::expected<OrderedJson, AppError> link_of(const db::Statement& row) {
  LinkRow r{row, std::nullopt};
  // Columns are read in the order the row reader takes them, so the first
  // one that fails is the one reported.
  std::string target = r.text(7), label = r.text(8), citation_text = r.text(3);
  // The seven are added in three places: id, kind and text here, then citation, checkedAt and
  // createdAt, and last saved.
  Members item(7);
  item.add("id", r.integer(0)).add("kind", r.text(1)).add("text", r.text(2));
  // Tested before the citation is parsed. A bad column 3 leaves citation_text empty, and parsing
  // that would report a citation problem in place of the wrong column type.
  if (r.fault) return std::unexpected(std::move(*r.fault));
  auto citation = materials::parse_citation(citation_text);
  if (!citation)
    return std::unexpected(
        AppError::database("Conversion error from type Text at index: 3, " + citation.error()));
  item.add("citation", citation_json(std::move(*citation)))
      .add("checkedAt", r.optional_integer(4))
      .add("createdAt", r.integer(5));
  // Called for the fault it may record, which is tested below; the result is not needed. `saved`
  // means that deleted_at is null, which the filter in kLinksSql makes true for every row it
  // returns.
  r.typed(6, SQLITE_INTEGER, true);
  item.add("saved", row.is_null(6));
  if (r.fault) return std::unexpected(std::move(*r.fault));
  return Members(3)
      .add("target", std::move(target))
      .add("label", std::move(label))
      .add("item", item.take())
      .take();
}

// Arguments of the gated commands, in reading order.
constexpr ArgSpec string_arg(std::string_view key) { return {key, true, &check_kind<std::string>}; }
constexpr ArgSpec kSaveInputArg{"input", true, &check_record<read_save_input>};
// This entry and the queries one are named because several tables below use them, so a change here
// reaches each of those commands.
constexpr ArgSpec kSearchInputArg{"input", true, &check_record<read_search_input>};
constexpr ArgSpec kQueriesArg{"queries", false, &check_kind<std::vector<std::string>>};

constexpr ArgSpec kLink[] = {
    string_arg("bookPath"),
    {"activeDraftId", false, &check_kind<std::int64_t>},
    string_arg("target"),
    {"id", true, &check_kind<std::int64_t>},
    {"linked", true, &check_kind<bool>},
};
constexpr ArgSpec kSaveInput[] = {kSaveInputArg};
constexpr ArgSpec kParallelsStart[] = {
    string_arg("bookPath"),
    {"start", true, &check_record<read_parallels_start>},
};
constexpr ArgSpec kParallelsEstimate[] = {
    string_arg("bookPath"),
    {"request", true, &check_record<read_parallels_request>},
    {"previewOnly", false, &check_kind<bool>},
};
constexpr ArgSpec kBrowserSearch[] = {
    kSearchInputArg,
    kQueriesArg,
    {"engine", false, &check_kind<std::string>},
};
constexpr ArgSpec kWebPreview[] = {kSearchInputArg, kQueriesArg};
constexpr ArgSpec kWebHistory[] = {{"clear", false, &check_kind<bool>}};
constexpr ArgSpec kOpenSource[] = {string_arg("url")};
constexpr ArgSpec kImportText[] = {{"path", true, &check_kind<platform::PagePath>}};
constexpr ArgSpec kPackId[] = {string_arg("id")};
constexpr ArgSpec kMotifChange[] = {
    {"motif", false, &check_record<read_motif>},
    {"id", false, &check_kind<std::string>},
};
constexpr ArgSpec kPassage[] = {{"id", true, &check_kind<std::int64_t>}};
constexpr ArgSpec kCandidates[] = {{"change", false, &check_record<read_candidate_change>}};
constexpr ArgSpec kLookup[] = {{"input", true, &check_record<read_lookup_input>}};
constexpr ArgSpec kSearch[] = {kSearchInputArg};

}  // namespace

// Opens the store through the slot and tells the page if a damaged file was set aside. It takes no
// lock of its own, so the caller must hold slot.mutex, as materials_links does.
std::expected<materials::MaterialsDb*, AppError> materials_store(platform::Shell& shell,
                                                                 ai::llm::MaterialsSlot& slot) {
  // Must be read before the open, which may fill the slot. The notice is then looked for only by
  // the call that found the slot empty, not by each later one.
  const bool was_open = slot.value != nullptr;
  auto store = ai::llm::open_spend_store(slot, shell.folders().config);
  // Replacing a damaged file is never silent.
  if (store && !was_open)
    if (auto notice = materials::set_aside_notice(**store))
      (void)shell.emit("materials-notice", platform::Json{{"text", *notice}});
  return store;
}

// Gives an array, empty when nothing matches. A failing step or a damaged row returns its error,
// and the links built up to then are dropped.
std::expected<OrderedJson, AppError> list_material_links(db::Connection& conn,
                                                         std::string_view work_id,
                                                         std::optional<std::string_view> target) {
  auto stmt = conn.prepare(kLinksSql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->bind(1, work_id);
  // Only a missing target binds null and lifts the filter. An empty string is a target like any
  // other and matches only links whose target is empty.
  if (target)
    stmt->bind(2, *target);
  else
    stmt->bind(2, nullptr);
  OrderedJson links = OrderedJson::array();
  while (true) {
    // Two layers are tested, the error first: *more is true while there is a row to read and false
    // at the end.
    auto more = stmt->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto link = link_of(*stmt);
    if (!link) return std::unexpected(std::move(link.error()));
    links.push_back(std::move(*link));
  }
  return links;
}

// Answers the links of one book, narrowed to `target` when it is given. The arguments and settings
// are checked before either lock is taken, so a call refused for those reasons waits for nobody.
CommandResult materials_links(CommandContext& ctx) {
  auto book_path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  auto target = json::optional_arg<std::string>(ctx.args, ctx.name, "target");
  if (!target) return lib::fail_text(target.error());

  const auto& config = ctx.shell.folders().config;
  if (!prefs::load_prefs(config).module_on("materials"))
    return lib::fail(AppError::materials("现实素材已在设置里关闭"));
  // The store is opened from this folder, so an empty path has to stop the command here.
  if (config.empty()) return lib::fail(AppError::materials("找不到现实素材的配置文件夹"));

  auto& state = ctx.shell.state<session::AppState>();
  // The book's lock first, then the store's, as every user of both takes them.
  std::lock_guard book_lock(state.book_slot.mutex);
  // No draft is named, because links are kept by work_id and so belong to the work as a whole.
  auto book = session::checked_book(state, *book_path, std::nullopt);
  if (!book) return lib::fail(std::move(book.error()));
  auto work_id = work::read_meta((*book)->conn, "work_id");
  if (!work_id) return lib::fail(std::move(work_id.error()));
  // The read succeeded but found no work_id. Without one no link can be matched, so this is a
  // failure and not an empty list.
  if (!*work_id) return lib::fail(AppError::materials("作品缺少识别信息"));

  auto& slot = state.ai_state.materials;
  // Held until the function returns, so the store taken from the slot stays under the lock while
  // its rows are read.
  std::lock_guard store_lock(slot.mutex);
  auto store = materials_store(ctx.shell, slot);
  if (!store) return lib::fail(materials::store_error(std::move(store.error())));
  auto links =
      list_material_links((*store)->conn, **work_id,
                          *target ? std::optional<std::string_view>(**target) : std::nullopt);
  // Failures of the store go through store_error, while those of the book above are passed on as
  // they are.
  if (!links) return lib::fail(materials::store_error(std::move(links.error())));
  return std::move(*links);
}

// Ties each command name to its handler or argument table. A new gated command needs a row here,
// and a table above unless it takes no arguments.
void register_materials_commands(lib::CommandTable& t) {
  t.add("materials_links", &materials_links);
  // A captureless lambda per command: each names its own argument table.
  auto none = [](CommandContext& c) { return gated_command(c, {}); };
  t.add("materials_link", [](CommandContext& c) { return gated_command(c, kLink); });
  // This command and the next share kSaveInput, so a change to that table changes what both
  // accept.
  t.add("materials_to_inspiration", [](CommandContext& c) { return gated_command(c, kSaveInput); });
  t.add("materials_set_saved", [](CommandContext& c) { return gated_command(c, kSaveInput); });
  // `none` passes an empty table: the command declares no arguments but still goes through
  // gated_command.
  t.add("materials_list_saved", none);
  t.add("materials_parallels_cancel", none);
  t.add("materials_parallels_status", none);
  t.add("materials_parallels_start",
        [](CommandContext& c) { return gated_command(c, kParallelsStart); });
  t.add("materials_parallels_estimate",
        [](CommandContext& c) { return gated_command(c, kParallelsEstimate); });
  t.add("materials_restore", none);
  t.add("materials_browser_search",
        [](CommandContext& c) { return gated_command(c, kBrowserSearch); });
  t.add("materials_web_preview", [](CommandContext& c) { return gated_command(c, kWebPreview); });
  t.add("materials_web_history", [](CommandContext& c) { return gated_command(c, kWebHistory); });
  t.add("materials_web_settings", none);
  t.add("materials_open_source", [](CommandContext& c) { return gated_command(c, kOpenSource); });
  t.add("materials_list_clues", none);
  t.add("materials_import_text", [](CommandContext& c) { return gated_command(c, kImportText); });
  // Removing a pack and starting one, below, both take only the `id` from kPackId.
  t.add("materials_pack_remove", [](CommandContext& c) { return gated_command(c, kPackId); });
  t.add("materials_pack_cancel", none);
  t.add("materials_pack_status", none);
  t.add("materials_pack_start", [](CommandContext& c) { return gated_command(c, kPackId); });
  t.add("materials_pack_list", none);
  t.add("materials_motif_change", [](CommandContext& c) { return gated_command(c, kMotifChange); });
  t.add("materials_motifs", none);
  t.add("materials_get_passage", [](CommandContext& c) { return gated_command(c, kPassage); });
  t.add("materials_chronicle_candidates",
        [](CommandContext& c) { return gated_command(c, kCandidates); });
  t.add("materials_chronicle_lookup", [](CommandContext& c) { return gated_command(c, kLookup); });
  t.add("materials_search", [](CommandContext& c) { return gated_command(c, kSearch); });
  t.add("materials_stats", none);
}

}  // namespace quillstead::commands
