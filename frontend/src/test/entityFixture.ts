import type { EntityCard } from "../bridge/wire";

/** A person card as `get_entity` answers it, with one undated field. */
export function card(fields: Partial<EntityCard> = {}): EntityCard {
  return {
    biography: null,
    id: 1,
    type: "person",
    name: "林照",
    notes: "少年",
    source: "author",
    aliases: ["阿照"],
    excludes: [],
    fields: [{ key: "身份", value: "书生", fromChapter: null, untilChapter: null, fromTitle: "" }],
    parentId: null,
    links: [],
    backlinks: [],
    ...fields,
  };
}
