/*
 * Turns the model's text into a Batch or a Cause through tables that tie each JSON key to a struct
 * member; a reply that does not fit comes back as an error text.
 */
#include "commands/story_weave_plan/beats/reply.h"

#include "commands/story_weave_plan/reply.h"

namespace quillstead::commands::story_weave_plan::beats {

namespace {

// Lets a beat also arrive as a plain array, whose values have no keys to go by, so the order of
// kBeatFields is part of the format.
constexpr json::RecordRules kSequenceToo{.sequence = true};

// `need` may be null but, in the array form, never left off.
const json::Field<Beat> kBeatFields[] = {
    json::field<&Beat::title>("title"),
    json::field<&Beat::summary>("summary"),
    json::field<&Beat::need>("need"),
};

std::expected<std::vector<Beat>, std::string> read_beats(const json::Json& v) {
  return json::read_records<Beat>(v, "struct Beat", kBeatFields, kSequenceToo);
}

const json::Field<Batch> kBatchFields[] = {
    json::field_with<&Batch::items>("items", read_beats),
};

const json::Field<Cause> kCauseFields[] = {
    json::field<&Cause::story>("story"),
    json::field<&Cause::gaps>("gaps"),
};

}  // namespace

std::expected<Batch, std::string> read_batch_reply(std::string_view text) {
  return read_reply_record<Batch>(text, "struct Batch", kBatchFields);
}

std::expected<Cause, std::string> read_cause_reply(std::string_view text) {
  return read_reply_record<Cause>(text, "struct Cause", kCauseFields);
}

}  // namespace quillstead::commands::story_weave_plan::beats
