// What the back end sends and takes: the records of the commands in api.ts,
// one file per subsystem.
export type * from "./wireBook";
export type * from "./wireChapters";
export type * from "./wireLore";
export type * from "./wireAi";
export type * from "./wireVidozod";
export type * from "./wireMaterials";
export type * from "./wireReview";
export type * from "./wireForeshadow";
export type * from "./wireHome";
export type * from "./wireWorld";
export { CATALOGUE_CHANGED, CHAPTER_TEXT_CHANGED } from "./wireChapters";
export { OPEN_BOOK_CHANGED } from "./wireBook";
export type * from "./wireMemes";
export type * from "./wireRelations";
export type * from "./wireScriptWeave";
export type * from "./wireStoryWeave";
export type * from "./wireScript";
export type * from "./wireStoryboard";
