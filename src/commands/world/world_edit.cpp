/*
 * Reads the argument of a whole save from JSON into an Edit, with its new cards and picture.
 * read_edit describes the members in a field table and leaves the nested lists and the image to
 * the smaller readers, while the document and draft stay raw JSON for later code to judge.
 * read_new_cards also serves the patch form of a save.
 */
#include "commands/world/world_edit.h"

#include "json/fields.h"
#include "json/lists.h"

namespace quillstead::world {

namespace {

using json::Json;

// A list that may be left out; present, it must be an array.
template <auto Member>
json::Field<Edit> card_list_field(std::string_view key) {
  auto f = json::field_with<Member>(key, read_new_cards);
  // A missing key leaves the member's empty vector in place, so later code sees no difference
  // between an absent list and an empty one.
  f.required = false;
  return f;
}

}  // namespace

std::expected<std::vector<NewCard>, std::string> read_new_cards(const Json& v) {
  return json::read_list<NewCard>(v, read_new_card);
}

std::expected<NewCard, std::string> read_new_card(const Json& v) {
  static const json::Field<NewCard> fields[] = {
      json::field<&NewCard::id>("id"),
      json::field<&NewCard::type>("type"),
      json::field<&NewCard::name>("name"),
  };
  // Not closed, so a card sent with further keys still reads and those keys are dropped.
  return json::read_record<NewCard>(v, "struct NewCard", fields,
                                    {.closed = false, .sequence = true});
}

std::expected<Image, std::string> read_image(const Json& v) {
  static const json::Field<Image> fields[] = {
      json::field<&Image::id>("id"),
      json::field<&Image::data>("data"),
  };
  return json::read_record<Image>(v, "struct Image", fields, {.closed = false, .sequence = true});
}

std::expected<Edit, std::string> read_edit(const Json& v) {
  // The rows follow the order in which an Edit given as an array lists its values, so a new row in
  // the middle would shift the later ones.
  static const json::Field<Edit> fields[] = {
      json::field<&Edit::revision>("revision"),
      json::field<&Edit::stamp>("stamp"),
      json::field<&Edit::draft_stamp>("draftStamp"),
      json::field<&Edit::world>("world"),
      json::field<&Edit::sim>("sim"),
      card_list_field<&Edit::create>("create"),
      card_list_field<&Edit::remove>("remove"),
      card_list_field<&Edit::restore>("restore"),
      json::field_with<&Edit::image>("image", read_image),
  };
  return json::read_record<Edit>(v, "struct Edit", fields, {.closed = true, .sequence = true});
}

}  // namespace quillstead::world
