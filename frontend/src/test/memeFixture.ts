import type { MemeAuthor, MemeView } from "../bridge/wire";

// A meme entry as the back end shows it, for the tests of the companion's meme tools.

export const memeAuthor = (fields: Partial<MemeAuthor> = {}): MemeAuthor => ({ edits: {}, note: "", risk: null, starred: false, hidden: false, ...fields });

export function memeEntry(id: number, fields: Partial<MemeView> = {}): MemeView {
  return {
    id,
    title: "梗" + id,
    summary: "释义" + id,
    origin: "",
    usage: "",
    other: "",
    aliases: [],
    tags: [],
    era: "2020",
    author: memeAuthor(),
    risk: 1,
    slug: "m" + id,
    sourceVideo: null,
    detailState: "ready",
    detailError: null,
    gone: false,
    wikiChanged: false,
    ...fields,
  };
}
