// The settings record's fields, each spelled once: how the file's value is
// read, how a save writes it, and (for the members a patch may carry) how a
// patch reads and applies it. The tables are in file order, which is also
// the order a save writes.
#include "json/fields.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "platform/page_path.h"
#include "prefs/patch.h"

namespace quillstead::prefs {

namespace {

using json::Json;
using json::OrderedJson;

bool one_of(std::string_view v, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

std::string trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// When a patch's member is applied: the interval's range is checked before
// the shortcuts, and both before every other member, which decides the
// message a patch with several faults gets.
enum class Stage { first, shortcuts, rest };

// One field of record R whose patch is P (P::values is an R).
template <class R, class P>
struct Row {
  std::string_view key;
  // The file's value into the record; false makes the file unparsable.
  std::function<bool(const Json&, R&)> read;
  // The value a save writes; empty for a field that is read, never written.
  std::function<OrderedJson(const R&)> write;
  // A patch's value into the patch; the problem text (prefixed with `where`,
  // the member's path) when refused. Empty when the field cannot be patched.
  std::function<std::optional<std::string>(const Json&, P&, const std::string& where)> take;
  std::function<std::expected<void, AppError>(R&, const P&)> apply;
  Stage stage = Stage::rest;
};

template <class T>
struct Member;
template <class R, class T>
struct Member<T R::*> {
  using type = T;
};
template <auto M>
using MemberType = typename Member<decltype(M)>::type;

template <class T>
OrderedJson write_value(const T& v) {
  if constexpr (json::detail::IsOptional<T>::value)
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
  else
    return OrderedJson(v);
}

// The map's keys are unique and already in written order, so entries are
// appended: ordered_json's own insert searches its members one by one.
template <class T, class F>
OrderedJson map_json(const std::map<std::string, T>& m, F value) {
  OrderedJson::object_t out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.emplace_back(k, value(v));
  return OrderedJson(std::move(out));
}
template <class T>
OrderedJson write_value(const std::map<std::string, T>& m) {
  return map_json(m, [](const T& v) { return OrderedJson(v); });
}

// Reads the file's value by the member's kind; null only for a nullable one.
template <auto M, class R>
bool read_member(const Json& v, R& r) {
  using T = MemberType<M>;
  if constexpr (json::detail::IsOptional<T>::value) {
    if (v.is_null()) {
      (r.*M).reset();
      return true;
    }
    typename json::detail::Unwrap<T>::type value{};
    if (json::Kind<decltype(value)>::read(v, value)) return false;
    r.*M = std::move(value);
    return true;
  } else {
    return !json::Kind<T>::read(v, r.*M);
  }
}

// Reads a patch's value into the patch's copy of the member.
template <auto M, class P>
std::optional<std::string> take_member(const Json& v, P& p, const std::string& where) {
  using T = MemberType<M>;
  using V = typename json::detail::Unwrap<T>::type;
  V value{};
  if (auto problem = json::Kind<V>::read(v, value)) return where + ": " + *problem;
  p.values.*M = std::move(value);
  return std::nullopt;
}

// A field the file holds and a patch cannot change.
template <auto M, class R, class P>
Row<R, P> kept(std::string_view key) {
  return {key, read_member<M, R>, [](const R& r) { return write_value(r.*M); }, {}, {}};
}

// A field a patch stores as it comes.
template <auto M, class R, class P>
Row<R, P> stored(std::string_view key) {
  Row<R, P> row = kept<M, R, P>(key);
  row.take = take_member<M, P>;
  row.apply = [](R& r, const P& p) -> std::expected<void, AppError> {
    r.*M = p.values.*M;
    return {};
  };
  return row;
}

// A text a patch stores only when it is one of `allowed`; others are dropped.
template <auto M, class R, class P>
Row<R, P> choice(std::string_view key, std::initializer_list<std::string_view> allowed) {
  Row<R, P> row = stored<M, R, P>(key);
  row.apply = [allowed = std::vector<std::string_view>(allowed)](
                  R& r, const P& p) -> std::expected<void, AppError> {
    const std::string& v = p.values.*M;
    if (std::find(allowed.begin(), allowed.end(), v) != allowed.end()) r.*M = v;
    return {};
  };
  return row;
}

// A number a patch stores within [lo, hi]; outside it fails with `refusal`,
// or is dropped when there is none.
template <auto M, class R, class P>
Row<R, P> ranged(std::string_view key, std::uint64_t lo, std::uint64_t hi,
                 std::string_view refusal = {}) {
  Row<R, P> row = stored<M, R, P>(key);
  row.apply = [lo, hi, refusal](R& r, const P& p) -> std::expected<void, AppError> {
    auto v = p.values.*M;
    if (v >= lo && v <= hi)
      r.*M = v;
    else if (!refusal.empty())
      return std::unexpected(AppError::lore(std::string(refusal)));
    return {};
  };
  return row;
}

// A map whose values `valid` accepts; the file is unparsable otherwise.
template <auto M, class R, class P, class F>
Row<R, P> checked_map(std::string_view key, F valid) {
  Row<R, P> row = kept<M, R, P>(key);
  row.read = [valid](const Json& v, R& r) {
    if (!read_member<M, R>(v, r)) return false;
    return std::all_of((r.*M).begin(), (r.*M).end(), [&](const auto& e) { return valid(e); });
  };
  return row;
}

using InspirationRow = Row<InspirationPrefs, InspirationPatch>;
using PrefsRow = Row<Prefs, PrefsPatch>;

std::expected<OrbPosition, std::string> read_position(const Json& v) {
  static const json::Field<OrbPosition> kFields[] = {
      json::field<&OrbPosition::x>("x"),
      json::field<&OrbPosition::y>("y"),
      json::field<&OrbPosition::edge>("edge"),
  };
  auto pos = json::read_record<OrbPosition>(v, "struct OrbPosition", kFields, {.closed = false});
  if (pos && !one_of(pos->edge, {"left", "free", "right"}))
    return std::unexpected(std::string("unknown edge"));
  return pos;
}

std::expected<RecentBook, std::string> read_recent(const Json& v) {
  static const json::Field<RecentBook> kFields[] = {
      json::field<&RecentBook::path>("path"),
      json::field<&RecentBook::title>("title"),
  };
  return json::read_record<RecentBook>(v, "struct RecentBook", kFields, {.closed = false});
}

const std::vector<InspirationRow>& inspiration_rows() {
  using I = InspirationPrefs;
  using P = InspirationPatch;
  static const std::vector<InspirationRow> rows = [] {
    std::vector<InspirationRow> r;
    r.push_back(stored<&I::show_orb, I, P>("showOrb"));
    r.push_back(stored<&I::tray_only, I, P>("trayOnly"));
    r.push_back(stored<&I::autostart, I, P>("autostart"));
    r.push_back(stored<&I::double_copy, I, P>("doubleCopy"));
    r.push_back(stored<&I::copy_screenshot, I, P>("copyScreenshot"));
    InspirationRow blocked = stored<&I::blocked_apps, I, P>("blockedApps");
    blocked.take = [](const Json& v, P& p, const std::string& where) -> std::optional<std::string> {
      if (json::Kind<std::vector<std::string>>::read(v, p.values.blocked_apps))
        return where + ": " + json::unexpected_value_text(v, "a sequence of strings", false);
      return std::nullopt;
    };
    blocked.apply = [](I& i, const P& p) -> std::expected<void, AppError> {
      // Entries are trimmed; those left empty are dropped, the rest keep their order.
      i.blocked_apps.clear();
      for (const auto& app : p.values.blocked_apps)
        if (auto t = trim(app); !t.empty()) i.blocked_apps.push_back(std::move(t));
      return {};
    };
    r.push_back(std::move(blocked));
    r.push_back(kept<&I::close_hint_seen, I, P>("closeHintSeen"));
    r.push_back(kept<&I::autostart_hint_seen, I, P>("autostartHintSeen"));
    r.push_back(kept<&I::last_monitor, I, P>("lastMonitor"));
    InspirationRow positions;
    positions.key = "positions";
    positions.read = [](const Json& v, I& i) {
      if (!v.is_object()) return false;
      std::map<std::string, OrbPosition> out;
      for (auto it = v.begin(); it != v.end(); ++it) {
        auto pos = read_position(*it);
        if (!pos) return false;
        out.emplace_hint(out.end(), it.key(), std::move(*pos));
      }
      i.positions = std::move(out);
      return true;
    };
    positions.write = [](const I& i) {
      return map_json(i.positions, [](const OrbPosition& pos) {
        return OrderedJson{{"x", pos.x}, {"y", pos.y}, {"edge", pos.edge}};
      });
    };
    r.push_back(std::move(positions));
    // The earlier form of the inspiration switch: read, never written.
    InspirationRow enabled = kept<&I::enabled, I, P>("enabled");
    enabled.write = {};
    r.push_back(std::move(enabled));
    return r;
  }();
  return rows;
}

// Reads the file's members of one object by its rows; keys the record does
// not have are never looked at.
template <class R, class P>
bool read_rows(const std::vector<Row<R, P>>& rows, const Json& obj, R& out) {
  if (!obj.is_object()) return false;
  for (const auto& row : rows)
    if (auto it = obj.find(row.key); it != obj.end() && !row.read(*it, out)) return false;
  return true;
}

template <class R, class P>
OrderedJson write_rows(const std::vector<Row<R, P>>& rows, const R& record) {
  OrderedJson::object_t out;
  out.reserve(rows.size());
  for (const auto& row : rows)
    if (row.write) out.emplace_back(std::string(row.key), row.write(record));
  return OrderedJson(std::move(out));
}

// A patch's members by the rows that can take them; every other member,
// and every null, is left alone.
template <class R, class P>
std::optional<std::string> take_rows(const std::vector<Row<R, P>>& rows, const Json& obj, P& patch,
                                     std::string_view path) {
  patch.present.assign(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].take) continue;
    auto it = obj.find(rows[i].key);
    if (it == obj.end() || it->is_null()) continue;
    if (auto problem = rows[i].take(*it, patch, std::string(path) + std::string(rows[i].key)))
      return problem;
    patch.present[i] = true;
  }
  return std::nullopt;
}

template <class R, class P>
std::expected<void, AppError> apply_rows(const std::vector<Row<R, P>>& rows, R& record,
                                         const P& patch, Stage stage) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (patch.present[i] && rows[i].stage == stage)
      if (auto applied = rows[i].apply(record, patch); !applied) return applied;
  return {};
}

const std::vector<PrefsRow>& prefs_rows() {
  using P = PrefsPatch;
  static const std::vector<PrefsRow> rows = [] {
    std::vector<PrefsRow> r;
    r.push_back(stored<&Prefs::ai_enabled, Prefs, P>("aiEnabled"));
    PrefsRow modules = stored<&Prefs::modules, Prefs, P>("modules");
    modules.take = [](const Json& v, P& p, const std::string& where) -> std::optional<std::string> {
      if (json::Kind<std::map<std::string, bool>>::read(v, p.values.modules))
        return where + ": " +
               json::unexpected_value_text(v, "a map of feature ids to booleans", false);
      return std::nullopt;
    };
    modules.apply = [](Prefs& rec, const P& p) -> std::expected<void, AppError> {
      // An absent id counts as on, so switching on removes the entry.
      for (const auto& [id, on] : p.values.modules) {
        if (on)
          rec.modules.erase(id);
        else
          rec.modules[id] = false;
      }
      return {};
    };
    r.push_back(std::move(modules));
    r.push_back(ranged<&Prefs::dormant_after, Prefs, P>("dormantAfter", 1, 99, kDormantRange));
    r.push_back(kept<&Prefs::ai_provider, Prefs, P>("aiProvider"));
    r.push_back(stored<&Prefs::meme_block_high, Prefs, P>("memeBlockHigh"));
    r.push_back(stored<&Prefs::materials_web, Prefs, P>("materialsWeb"));
    r.push_back(kept<&Prefs::materials_web_seen, Prefs, P>("materialsWebSeen"));
    r.push_back(stored<&Prefs::materials_web_confirm_each, Prefs, P>("materialsWebConfirmEach"));
    r.push_back(stored<&Prefs::materials_small_skip, Prefs, P>("materialsSmallSkip"));
    r.push_back(checked_map<&Prefs::meme_level, Prefs, P>("memeLevel", [](const auto& e) {
      return one_of(e.second, {"off", "moderate", "open"});
    }));
    r.push_back(stored<&Prefs::highlight, Prefs, P>("highlight"));
    r.push_back(stored<&Prefs::term_completion, Prefs, P>("termCompletion"));
    r.push_back(choice<&Prefs::font_size, Prefs, P>("fontSize", {"s", "m", "l"}));
    r.push_back(choice<&Prefs::prose_font, Prefs, P>("proseFont", {"serif", "sans"}));
    r.push_back(choice<&Prefs::theme, Prefs, P>("theme", {"auto", "light", "dark"}));
    r.push_back(choice<&Prefs::look, Prefs, P>("look", {"pure", "glass", "cards"}));
    r.push_back(choice<&Prefs::home_view, Prefs, P>("homeView", {"auto", "last", "cast", "wall"}));
    r.push_back(stored<&Prefs::ai_confirm_above_fen, Prefs, P>("aiConfirmAboveFen"));
    PrefsRow shortcuts = kept<&Prefs::shortcuts, Prefs, P>("shortcuts");
    shortcuts.take = [](const Json& v, P& p,
                        const std::string& where) -> std::optional<std::string> {
      ShortcutPatch entries;
      bool ok = v.is_object();
      if (ok)
        for (auto it = v.begin(); it != v.end() && ok; ++it) {
          if (it->is_null())
            entries[it.key()] = std::nullopt;
          else if (it->is_string())
            entries[it.key()] = it->get<std::string>();
          else
            ok = false;
        }
      if (!ok)
        return where + ": " +
               json::unexpected_value_text(v, "a map of action ids to strings or null", false);
      p.shortcuts = std::move(entries);
      return std::nullopt;
    };
    shortcuts.apply = [](Prefs& rec, const P& p) -> std::expected<void, AppError> {
      auto merged = apply_shortcut_patch(rec.shortcuts, p.shortcuts);
      if (!merged) return std::unexpected(std::move(merged.error()));
      rec.shortcuts = std::move(*merged);
      return {};
    };
    shortcuts.stage = Stage::shortcuts;
    r.push_back(std::move(shortcuts));
    r.push_back(stored<&Prefs::backup_enabled, Prefs, P>("backupEnabled"));
    PrefsRow minutes =
        ranged<&Prefs::backup_minutes, Prefs, P>("backupMinutes", 1, 1440, kBackupMinutesRange);
    minutes.stage = Stage::first;
    r.push_back(std::move(minutes));
    r.push_back(ranged<&Prefs::script_dialogue_rate, Prefs, P>("scriptDialogueRate", 1, 3000));
    r.push_back(ranged<&Prefs::script_action_rate, Prefs, P>("scriptActionRate", 1, 3000));
    PrefsRow kind = stored<&Prefs::last_new_kind, Prefs, P>("lastNewKind");
    kind.read = [](const Json& v, Prefs& rec) {
      return read_member<&Prefs::last_new_kind, Prefs>(v, rec) &&
             (!rec.last_new_kind || one_of(*rec.last_new_kind, {"dirad", "script"}));
    };
    kind.take = [](const Json& v, P& p, const std::string& where) -> std::optional<std::string> {
      if (!v.is_string() || !one_of(v.get_ref<const std::string&>(), {"dirad", "script"}))
        return where + ": " + json::unexpected_value_text(v, "`dirad` or `script`", v.is_string());
      p.values.last_new_kind = v.get<std::string>();
      return std::nullopt;
    };
    r.push_back(std::move(kind));
    PrefsRow dir = stored<&Prefs::backup_dir, Prefs, P>("backupDir");
    // A folder the page picks is a page path; a blank text changes nothing.
    dir.take = [](const Json& v, P& p, const std::string& where) -> std::optional<std::string> {
      if (auto problem = take_member<&Prefs::backup_dir, P>(v, p, where)) return problem;
      if (trim(*p.values.backup_dir).empty()) return std::nullopt;
      if (auto path = platform::PagePath::from_text(*p.values.backup_dir); !path)
        return std::move(path.error());
      return std::nullopt;
    };
    dir.apply = [](Prefs& rec, const P& p) -> std::expected<void, AppError> {
      // Kept exactly as sent, surrounding white space included, unless blank.
      if (!trim(*p.values.backup_dir).empty()) rec.backup_dir = p.values.backup_dir;
      return {};
    };
    r.push_back(std::move(dir));
    PrefsRow recent;
    recent.key = "recent";
    recent.read = [](const Json& v, Prefs& rec) {
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        auto book = read_recent(e);
        if (!book) return false;
        rec.recent.push_back(std::move(*book));
      }
      return true;
    };
    recent.write = [](const Prefs& rec) {
      OrderedJson out = OrderedJson::array();
      for (const auto& b : rec.recent)
        out.push_back(OrderedJson{{"path", b.path}, {"title", b.title}});
      return out;
    };
    r.push_back(std::move(recent));
    PrefsRow inspiration;
    inspiration.key = "inspiration";
    inspiration.read = [](const Json& v, Prefs& rec) {
      return read_rows(inspiration_rows(), v, rec.inspiration);
    };
    inspiration.write = [](const Prefs& rec) {
      return write_rows(inspiration_rows(), rec.inspiration);
    };
    inspiration.take = [](const Json& v, P& p,
                          const std::string& where) -> std::optional<std::string> {
      if (!v.is_object())
        return where + ": " + json::unexpected_value_text(v, "struct InspirationPatch", false);
      return take_rows(inspiration_rows(), v, p.inspiration, where + ".");
    };
    inspiration.apply = [](Prefs& rec, const P& p) {
      return apply_rows(inspiration_rows(), rec.inspiration, p.inspiration, Stage::rest);
    };
    r.push_back(std::move(inspiration));
    return r;
  }();
  return rows;
}

void repair(Prefs& p) {
  // The continuation's old shortcut lives on in files of earlier versions.
  p.shortcuts.erase("aiContinue");
  if (!one_of(p.look, {"pure", "glass", "cards"})) p.look = "pure";
  if (!one_of(p.home_view, {"auto", "last", "cast", "wall"})) p.home_view = "auto";
  if (p.inspiration.enabled == false) p.modules.try_emplace("inspiration", false);
  p.inspiration.enabled.reset();
}

}  // namespace

std::optional<Prefs> prefs_from_json(const Json& doc) {
  Prefs p = default_prefs();
  if (!read_rows(prefs_rows(), doc, p)) return std::nullopt;
  repair(p);
  return p;
}

OrderedJson prefs_to_json(const Prefs& p) { return write_rows(prefs_rows(), p); }

bool PrefsPatch::carries(std::string_view key) const {
  const auto& rows = prefs_rows();
  for (std::size_t i = 0; i < rows.size() && i < present.size(); ++i)
    if (rows[i].key == key) return present[i];
  return false;
}

std::expected<PrefsPatch, std::string> read_prefs_patch(const Json& value) {
  if (!value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "struct PrefsPatch", false));
  PrefsPatch patch;
  patch.inspiration.present.assign(inspiration_rows().size(), false);
  if (auto problem = take_rows(prefs_rows(), value, patch, "")) return std::unexpected(*problem);
  return patch;
}

std::expected<void, AppError> apply_prefs_patch(Prefs& record, const PrefsPatch& patch) {
  for (Stage stage : {Stage::first, Stage::shortcuts, Stage::rest})
    if (auto applied = apply_rows(prefs_rows(), record, patch, stage); !applied) return applied;
  return {};
}

}  // namespace quillstead::prefs
