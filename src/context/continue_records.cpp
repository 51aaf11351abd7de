/*
 * Turns continuation results, overflows and receipts into ordered JSON, and reads receipts back. A
 * result enters through continue_result_json, whose visit picks the result_body overload for the
 * type held; each overload starts from tagged and appends its payload. Overflows and receipts have
 * writers of their own, which those overloads share. Reading runs the other way, from read_receipt
 * through a table of fields into nested record readers. Writers and tables share nothing but the
 * spelling of the keys, so a key changed on one side must be changed on the other.
 */
#include "context/continue_records.h"

#include <array>

#include "guard/guard_json.h"
#include "json/fields.h"
#include "llm/error_text.h"

namespace quillstead::context {
namespace {

using json::Json;
using json::OrderedJson;

// Starts from an explicit array, so an empty list is written as [] and not as null. Each inner
// pair begins with a string, so the braces build an object such as {"label":"前情","chars":120}.
OrderedJson lines_json(const std::vector<ReceiptLine>& lines) {
  OrderedJson out = OrderedJson::array();
  for (const auto& line : lines) out.push_back({{"label", line.label}, {"chars", line.chars}});
  return out;
}

OrderedJson strings_json(const std::vector<std::string>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// The object keeps insertion order, so setting the status here puts it ahead of whatever the
// caller adds.
OrderedJson tagged(std::string_view status) {
  OrderedJson out = OrderedJson::object();
  out["status"] = status;
  return out;
}

// Passed at every level of a receipt, so an extra key inside `world` or a `used` line is tolerated
// just as one at the top is.
constexpr json::RecordRules kOpen{.closed = false};

const std::array<json::Field<ReceiptLine>, 2> kLineFields = {
    json::field<&ReceiptLine::label>("label"),
    json::field<&ReceiptLine::chars>("chars"),
};
const std::array<json::Field<Omitted>, 2> kOmittedFields = {
    json::field<&Omitted::label>("label"),
    json::field<&Omitted::reason>("reason"),
};
// These keys must match source_json; note that world_revision is stored as "worldRevision".
const std::array<json::Field<Source>, 5> kSourceFields = {
    json::field<&Source::id>("id"),     json::field<&Source::title>("title"),
    json::field<&Source::when>("when"), json::field<&Source::world_revision>("worldRevision"),
    json::field<&Source::sent>("sent"),
};

// This reader and the two below fix the table and rules for their type, leaving the one-argument
// form that field_with takes in kReceiptFields.
std::expected<Source, std::string> read_source(const Json& v) {
  return json::read_record<Source>(v, "struct Source", kSourceFields, kOpen);
}
std::expected<std::vector<ReceiptLine>, std::string> read_lines(const Json& v) {
  return json::read_records<ReceiptLine>(v, "struct ReceiptLine", kLineFields, kOpen);
}
std::expected<std::vector<Omitted>, std::string> read_omitted(const Json& v) {
  return json::read_records<Omitted>(v, "struct Omitted", kOmittedFields, kOpen);
}

const std::array<json::Field<Receipt>, 3> kReceiptFields = {
    json::field_with<&Receipt::world>("world", read_source),
    json::field_with<&Receipt::used>("used", read_lines),
    json::field_with<&Receipt::omitted>("omitted", read_omitted),
};

}  // namespace

// Appends to whatever `out` already holds, so a caller that wants keys in front, such as the
// status, must set them before the call.
void put_overflow(OrderedJson& out, const Overflow& overflow) {
  OrderedJson hints = OrderedJson::array();
  for (const auto& h : overflow.hints) hints.push_back({{"text", h.text}, {"action", h.action}});
  out["needed"] = overflow.needed;
  out["budget"] = overflow.budget;
  out["required"] = lines_json(overflow.required);
  out["hints"] = std::move(hints);
  out["receipt"] = receipt_json(overflow.receipt);
}

OrderedJson source_json(const Source& source) {
  return {{"id", source.id},
          {"title", source.title},
          {"when", source.when},
          {"worldRevision", source.world_revision},
          {"sent", source.sent}};
}

OrderedJson receipt_json(const Receipt& receipt) {
  OrderedJson out = OrderedJson::object();
  // Without an era the key is left out, not written as null; read_receipt accepts both.
  if (receipt.world) out["world"] = source_json(*receipt.world);
  out["used"] = lines_json(receipt.used);
  OrderedJson omitted = OrderedJson::array();
  for (const auto& o : receipt.omitted)
    omitted.push_back({{"label", o.label}, {"reason", o.reason}});
  out["omitted"] = std::move(omitted);
  return out;
}

OrderedJson overflow_json(const Overflow& overflow) {
  OrderedJson out = OrderedJson::object();
  put_overflow(out, overflow);
  return out;
}

namespace {

// One overload is needed per alternative of ContinueResult; a new alternative without one stops
// the visit in continue_result_json from compiling.
OrderedJson result_body(const ContinueDone& r) {
  auto out = tagged("done");
  out["text"] = r.text;
  out["usage"] = ai::llm::serialize_token_usage(r.usage);
  out["fen"] = r.fen;
  out["truncated"] = r.truncated;
  out["boundaries"] = strings_json(r.boundaries);
  out["guard"] = guard::guard_json(r.guard);
  out["receipt"] = receipt_json(r.receipt);
  return out;
}
OrderedJson result_body(const ContinueInterrupted& r) {
  auto out = tagged("interrupted");
  out["text"] = r.text;
  out["reason"] = r.reason;
  // The key stays, with null for the unknown count; fen, truncated and boundaries are absent from
  // this answer.
  out["usage"] = nullptr;
  out["guard"] = guard::guard_json(r.guard);
  out["receipt"] = receipt_json(r.receipt);
  return out;
}
OrderedJson result_body(const Overflow& r) {
  auto out = tagged("overflow");
  put_overflow(out, r);
  return out;
}
OrderedJson result_body(const ContinueCancelled&) { return tagged("cancelled"); }
OrderedJson result_body(const ContinueExpired&) { return tagged("expired"); }
// Has the same shape as the ContinueFailed answer, so only the status, "key" or "error", tells the
// two apart.
OrderedJson result_body(const ContinueKeyRefused& r) {
  auto out = tagged("key");
  out["error"] = r.error;
  return out;
}
OrderedJson result_body(const ContinueFailed& r) {
  auto out = tagged("error");
  out["error"] = r.error;
  return out;
}

}  // namespace

OrderedJson continue_result_json(const ContinueResult& result) {
  return std::visit([](const auto& r) { return result_body(r); }, result);
}

std::expected<Receipt, std::string> read_receipt(const Json& value) {
  return json::read_record<Receipt>(value, "struct Receipt", kReceiptFields, kOpen);
}

}  // namespace quillstead::context
