/*
 * Carries episode plans and scene outlines between their structs and JSON text. Reading descends
 * through the json::Kind specializations and field tables, and a problem travels back up as a text
 * that read_pending_plan replaces with one fixed script error. Writing streams the same keys
 * through a json::TextWriter, the larger writers calling the smaller ones. The two directions
 * share no key table, so a key changed in a reader has to change in its writer as well, or stored
 * plans stop reading back.
 */
#include "script/episode_plan.h"

#include <array>

#include "json/fields.h"
#include "json/parse.h"

namespace quillstead::json {

// Accepts an action in two forms: the plain string "skip", or an object with that single key and a
// null value, {"skip": null}. An object with two keys or a non-null value is refused as an
// unexpected value.
template <>
struct Kind<script::SceneAction> {
  static constexpr std::string_view expected = "enum SceneAction";
  static std::optional<std::string> read(const Json& v, script::SceneAction& out) {
    static constexpr std::array<std::pair<std::string_view, script::SceneAction>, 3> kValues = {
        {{"keep", script::SceneAction::Keep},
         {"condense", script::SceneAction::Condense},
         {"skip", script::SceneAction::Skip}}};
    const std::string* name = nullptr;
    if (v.is_string()) {
      // The name is pointed at inside `v` rather than copied, so it is usable only while `v` is
      // alive and unchanged.
      name = &v.get_ref<const std::string&>();
    } else if (v.is_object() && v.size() == 1 && v.begin()->is_null()) {
      name = &v.begin().key();
    } else {
      return unexpected_value_text(v, expected, false);
    }
    // The match is exact and case-sensitive: "Skip" falls through to the unknown variant text, and
    // `out` keeps its earlier value.
    for (const auto& [text, value] : kValues) {
      if (*name != text) continue;
      out = value;
      return std::nullopt;
    }
    return "unknown variant `" + *name + "`, expected one of `keep`, `condense`, `skip`";
  }
};

template <>
struct Kind<script::Point> {
  static constexpr std::string_view expected = "struct Point";
  static std::optional<std::string> read(const Json& v, script::Point& out);
};

template <>
struct Kind<script::OutlineScene> {
  static constexpr std::string_view expected = "struct OutlineScene";
  static std::optional<std::string> read(const Json& v, script::OutlineScene& out);
};

namespace {

// Turns the expected result of read_record into the convention of Kind::read, where nullopt means
// success. `out` is assigned only after the whole record has been read, so a failure leaves it
// untouched.
template <class R>
std::optional<std::string> read_into(const Json& v, std::string_view what, Fields<R> fields,
                                     RecordRules rules, R& out) {
  auto record = read_record<R>(v, what, fields, rules);
  if (!record) return std::move(record.error());
  out = std::move(*record);
  return std::nullopt;
}

constexpr RecordRules kOpen = {.closed = false, .sequence = true};

}  // namespace

std::optional<std::string> Kind<script::Point>::read(const Json& v, script::Point& out) {
  static const Field<script::Point> kFields[] = {
      field<&script::Point::chapter>("chapter"),
      field<&script::Point::para>("para"),
  };
  return read_into<script::Point>(v, expected, kFields, kOpen, out);
}

std::optional<std::string> Kind<script::OutlineScene>::read(const Json& v,
                                                            script::OutlineScene& out) {
  using S = script::OutlineScene;
  static const Field<S> kFields[] = {
      field<&S::int_ext>("intExt"),        field<&S::location>("location"),
      field<&S::time_of_day>("timeOfDay"), field<&S::start_para>("startPara"),
      field<&S::end_para>("endPara"),      optional_field<&S::characters>("characters"),
      field<&S::summary>("summary"),       optional_field<&S::action>("action"),
  };
  // The table lists eight fields and the minimum is 7; the one at the end, action, is optional.
  // Adding or reordering fields means looking at this number again.
  return read_into<S>(v, expected, kFields, {.closed = false, .sequence = true, .min_sequence = 7},
                      out);
}

}  // namespace quillstead::json

namespace quillstead::script {

namespace {

constexpr std::string_view kUnreadable = "无法读取这一集的剧本数据";

}  // namespace

// These texts must stay equal to the names Kind<script::SceneAction> reads. Keep leaves the switch
// and shares the final return, which also covers a value outside the enumerators.
std::string_view scene_action_text(SceneAction action) {
  switch (action) {
    case SceneAction::Condense:
      return "condense";
    case SceneAction::Skip:
      return "skip";
    case SceneAction::Keep:
      break;
  }
  return "keep";
}

std::expected<EpisodePlan, std::string> read_episode_plan(const nlohmann::json& value) {
  using P = EpisodePlan;
  static const json::Field<P> kFields[] = {
      json::field<&P::from>("from"),
      json::field<&P::to>("to"),
      json::field<&P::event>("event"),
      json::optional_field<&P::payoff>("payoff"),
      json::optional_field<&P::payoff_core>("payoffCore"),
      json::field<&P::hook>("hook"),
      json::field<&P::hook_kind>("hookKind"),
      json::optional_field<&P::act>("act"),
      json::optional_field<&P::beat>("beat"),
      json::field<&P::scenes>("scenes"),
  };
  return json::read_record<P>(value, "struct EpisodePlan", kFields, json::kOpen);
}

std::expected<std::vector<OutlineScene>, std::string> read_outline(const nlohmann::json& value) {
  std::vector<OutlineScene> out;
  // A returned text means failure here; whatever was read into `out` by then is dropped with it.
  if (auto problem = json::Kind<std::vector<OutlineScene>>::read(value, out))
    return std::unexpected(std::move(*problem));
  return out;
}

std::expected<std::pair<EpisodePlan, bool>, AppError> read_pending_plan(std::string_view text) {
  const auto unreadable = std::unexpected(AppError::script(std::string(kUnreadable)));
  auto value = json::parse_strict(text);
  // The order matters: the array and size tests must pass before element 1 is indexed, since
  // indexing a non-array throws and a short array would be extended. A one-element array stops at
  // the size test, and [plan, 1] stops because 1 is not a boolean.
  if (!value || !value->is_array() || value->size() != 2 || !(*value)[1].is_boolean())
    return unreadable;
  auto plan = read_episode_plan((*value)[0]);
  if (!plan) return unreadable;
  return std::pair{std::move(*plan), (*value)[1].get<bool>()};
}

void write_point(json::TextWriter& out, std::string_view key, const Point& point) {
  out.key(key);
  out.begin_object();
  out.key("chapter");
  out.integer(point.chapter);
  out.key("para");
  // The number goes out as bare digits, so paragraph 3 is written as 3 and not as "3".
  out.raw(std::to_string(point.para));
  out.end_object();
}

void write_outline_scene(json::TextWriter& out, const OutlineScene& scene) {
  out.begin_object();
  out.key("intExt");
  out.string(scene.int_ext);
  out.key("location");
  out.string(scene.location);
  out.key("timeOfDay");
  out.string(scene.time_of_day);
  out.key("startPara");
  out.raw(std::to_string(scene.start_para));
  out.key("endPara");
  out.raw(std::to_string(scene.end_para));
  out.key("characters");
  out.begin_array();
  // A scene without characters still gets the key, with an empty array.
  for (const auto& name : scene.characters) out.string(name);
  out.end_array();
  out.key("summary");
  out.string(scene.summary);
  out.key("action");
  out.string(scene_action_text(scene.action));
  out.end_object();
}

// Every key is written even when its value is empty or false, including those the reader treats as
// optional.
void write_episode_plan(json::TextWriter& out, const EpisodePlan& plan) {
  out.begin_object();
  write_point(out, "from", plan.from);
  write_point(out, "to", plan.to);
  const auto text = [&out](std::string_view key, const std::string& value) {
    out.key(key);
    out.string(value);
  };
  text("event", plan.event);
  text("payoff", plan.payoff);
  out.key("payoffCore");
  out.boolean(plan.payoff_core);
  text("hook", plan.hook);
  text("hookKind", plan.hook_kind);
  text("act", plan.act);
  text("beat", plan.beat);
  out.key("scenes");
  out.begin_array();
  for (const auto& scene : plan.scenes) write_outline_scene(out, scene);
  out.end_array();
  out.end_object();
}

std::expected<std::string, AppError> episode_plan_to_json(const EpisodePlan& plan) {
  // Any std::exception raised while writing, a failed allocation included, becomes the save error,
  // so the caller sees a returned failure instead of a throw.
  try {
    json::TextWriter out;
    write_episode_plan(out, plan);
    return std::string(out.text());
  } catch (const std::exception&) {
    return std::unexpected(AppError::script("无法保存剧本，这次修改还未写入"));
  }
}

// Writes the two-element array that read_pending_plan expects, the plan first and the flag second.
// Unlike episode_plan_to_json it catches nothing, so an exception from the writer reaches the
// caller.
std::string pending_plan_json(const EpisodePlan& plan, bool synced) {
  json::TextWriter out;
  out.begin_array();
  write_episode_plan(out, plan);
  out.boolean(synced);
  out.end_array();
  return std::string(out.text());
}

}  // namespace quillstead::script
