// The world board's records and commands: the document as the page composes
// it, the board state that every read and save answers, and the edit a save
// sends back.
import { invokeWithDraft } from "./draft";
import { storyWeaveApi } from "./wireStoryWeave";
import type { EntityCard, RenamePick } from "./wireLore";
import { worldPatchOf } from "./worldPatch";

export type Point = [number, number];

export interface WorldScale {
  units: number;
  length: number;
  unit: string;
}

export interface WorldFrame {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WorldBase {
  kind: "none" | "drawn" | "image";
  style: "sketch" | "paper";
  seed: number;
  imageId?: string | null;
  frame?: WorldFrame | null;
  opacity: number;
}

export interface CardIcon {
  entity: number;
  icon: string;
}

export interface WorldMap {
  width: number;
  height: number;
  scale?: WorldScale | null;
  base: WorldBase;
  icons?: CardIcon[];
}

export interface Era {
  id: string;
  title: string;
  when?: string;
  start?: number | null;
  weaveFactIds: string[];
  sim?: string | null;
}

export type TieKind = "holds" | "has" | "needs" | "yields" | "at" | "stance" | "links" | "cut" | "applies";

export interface Tie {
  id: string;
  origin?: string;
  kind: TieKind;
  from: number;
  to: number;
  source: "author" | "ai";
  since: string;
  until?: string | null;
  mode?: "road" | "water";
  label?: string;
  carries?: number[] | null;
  icon?: string;
  target?: string;
  rules?: number[];
  span?: [number, number] | null;
}

export type Reference = { entity: number } | { tie: string };

export interface Feature {
  id: string;
  origin?: string;
  shape: "point" | "line" | "area";
  role: string;
  icon?: string;
  rules?: number[];
  points: Point[];
  name: string;
  since: string;
  until?: string | null;
  ref?: Reference | null;
}

export interface VersionRoute {
  key: string;
  points: Point[];
}

export interface WorldVersion {
  id: string;
  era: string;
  title: string;
  sim?: string;
  ties: Tie[];
  /** Absent while a board read without them waits for world_read_routes. */
  routes?: VersionRoute[];
}

export interface WorldDocument {
  version: number;
  map: WorldMap;
  eras: Era[];
  ties: Tie[];
  features: Feature[];
  versions: WorldVersion[];
}

/** A card as the board shows it. */
export interface BoardCard {
  id: number;
  type: string;
  name: string;
  aliases: string[];
  source: string;
  parentId: number | null;
}

/** The what-if draft: the back end keeps it as given and looks only at these keys. */
export interface WorldSim {
  id: string;
  version: 1;
  change: { ops: unknown[] };
  branches: unknown[];
  [key: string]: unknown;
}

export interface WorldBoardState {
  cards: BoardCard[];
  draftStamp: string;
  nextId: number;
  revision: number;
  sim: WorldSim | null;
  stamp: string;
  world: WorldDocument | null;
}

/** A card made on the board, removed again by an undo and restored by a redo. */
export interface NewCard {
  id: number;
  type: "place" | "item" | "faction" | "rule";
  name: string;
}

/** A new background picture: its id and a PNG data URL. */
export interface WorldImage {
  id: string;
  data: string;
}

export interface WorldEdit {
  revision: number;
  stamp: string;
  draftStamp: string;
  world: WorldDocument | null;
  sim: WorldSim | null;
  create?: NewCard[];
  remove?: NewCard[];
  restore?: NewCard[];
  image?: WorldImage | null;
}

/** A save's answer when no card changed: the board's new revision and stamps. */
export interface WorldStamps {
  revision: number;
  stamp: string;
  draftStamp: string;
}

/** A patch's answer: the stamps, with the card list and next id when the step made or took back cards. */
export interface WorldPatchAnswer extends WorldStamps {
  cards?: BoardCard[];
  nextId?: number;
}

/** The kept versions' routes of the board at `revision`. */
export interface WorldRoutes {
  revision: number;
  versions: { id: string; routes: VersionRoute[] }[];
}

/** Whether some kept version of `doc` still waits for its routes. */
export const routesPending = (doc: WorldDocument | null) => (doc?.versions ?? []).some((v) => !v.routes);

/** `doc` with its waiting versions given the routes of `from` kept under the same id (a kept version never changes). */
export function withRoutes(doc: WorldDocument, from: ReadonlyMap<string, VersionRoute[]>): WorldDocument {
  if (!routesPending(doc)) return doc;
  return { ...doc, versions: doc.versions.map((v) => (v.routes || !from.has(v.id) ? v : { ...v, routes: from.get(v.id) })) };
}

export const routesOf = (doc: WorldDocument | null) => new Map((doc?.versions ?? []).flatMap((v) => (v.routes ? [[v.id, v.routes] as const] : [])));

/** What the card page reads of the board: the map features and ties that use cards. */
export interface WorldBoardUse {
  features?: { ref?: { entity?: number | null } | null }[];
  ties?: { from?: unknown; to?: unknown }[];
  [field: string]: unknown;
}

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args, { large: true });

export const worldApi = {
  /** The bare board: only the document. */
  readUse: (bookPath: string) => invokeWithDraft<{ world: WorldBoardUse | null }>("world_read", { bookPath }),
  // The reads send a path alone: as plain JSON text, without the sliced Blob that big arguments take
  // (which costs the opening of the page a few milliseconds before the read even goes out).
  /** The whole state the page edits against. */
  read: (bookPath: string) => invokeWithDraft<WorldBoardState>("world_read", { bookPath, editor: true }),
  /** The same state without the kept versions' routes, to draw from at once. */
  readBoard: (bookPath: string) => invokeWithDraft<WorldBoardState>("world_read_board", { bookPath }),
  /** Those routes, named by the revision of the board they belong to. */
  readRoutes: (bookPath: string) => invokeWithDraft<WorldRoutes>("world_read_routes", { bookPath }),
  /**
   * Saves over the held board. The page keeps the document and draft it sent, so a save that makes or
   * takes back no card asks for the new revision and stamps alone instead of the whole board again.
   */
  save: async (bookPath: string, held: WorldBoardState, sent: WorldEdit): Promise<WorldBoardState> => {
    // A document made before the routes came (a step, an undo) takes those the held board has by now; the
    // host keeps the stored ones of any still missing.
    const edit = sent.world ? { ...sent, world: withRoutes(sent.world, routesOf(held.world)) } : sent;
    const keepRoutes = routesPending(edit.world) ? { keepRoutes: true } : {};
    // A step that only moves, renames, adds or removes shapes and ties sends those records alone, with the
    // cards it makes (a new place) or its undo and redo take back or bring back.
    const patch = edit.image ? null : worldPatchOf(held.world, edit.world);
    if (patch) {
      const { revision, stamp, draftStamp, sim, create, remove, restore } = edit;
      const cards = { ...(create?.length ? { create } : {}), ...(remove?.length ? { remove } : {}), ...(restore?.length ? { restore } : {}) };
      const answer = await call<WorldPatchAnswer>("world_patch", { bookPath, edit: { revision, stamp, draftStamp, patch, sim, ...cards } });
      return {
        ...held,
        revision: answer.revision,
        stamp: answer.stamp,
        draftStamp: answer.draftStamp,
        cards: answer.cards ?? held.cards,
        nextId: answer.nextId ?? held.nextId,
        world: edit.world,
        sim,
      };
    }
    const answer = await call<WorldBoardState | WorldStamps>("world_save", { bookPath, edit, stampsOnly: true, ...keepRoutes });
    if ("world" in answer) return answer;
    return { ...held, revision: answer.revision, stamp: answer.stamp, draftStamp: answer.draftStamp, world: edit.world, sim: edit.sim };
  },
  /** A stored picture as its data URL. */
  image: (bookPath: string, id: string) => call<string>("world_image", { bookPath, id }),
};

/** A card edited from the board: `expected` is the card as `get_entity` read it. */
export interface CardEditRequest {
  expected: EntityCard;
  name: string;
  notes: string;
  aliases: string[];
  /** The occurrences of the preview whose text is replaced. */
  picks: RenamePick[];
  /** The `undo` of an earlier answer, handed back unchanged. */
  undo?: unknown;
}

export interface CardEditAnswer {
  card: EntityCard;
  undo: unknown;
  skipped: string[];
  state: WorldBoardState;
}

/** An event of the story weave as the world page reads it. */
export interface WeaveFact {
  id: string;
  title: string;
  note?: string | null;
}

export const worldCardApi = {
  edit: (bookPath: string, edit: CardEditRequest) => call<CardEditAnswer>("world_card", { bookPath, edit }),
  /** The story weave's events; the rest of its document is not the board's. */
  weaveFacts: async (bookPath: string): Promise<WeaveFact[]> => {
    const answer = await storyWeaveApi.storyWeaveRead<{ facts?: WeaveFact[] } | null>(bookPath);
    return answer.document?.facts ?? [];
  },
};
