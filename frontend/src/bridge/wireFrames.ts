// A chapter's frame notes and its direction hints, as the back end sends and takes them.
import { invokeWithDraft } from "./draft";
import { storyWeaveApi } from "./wireStoryWeave";

export type NoteScope = "full" | "partial";

/** One frame's note; the back end keeps every key, null where a value is absent. */
export interface FrameNote {
  frameId: string;
  slotKey: string | null;
  title: string;
  /** Where a planned frame goes among the stages; null for a stage's frame and a detached note. */
  position: number | null;
  noteText: string;
  noteScope: NoteScope;
  targetChars: number | null;
  reserveRows: number | null;
  noteOpen: boolean;
}

/** The event after a frame note of a chapter was saved, moved or removed. */
export const CHAPTER_FRAME_NOTES_CHANGED = "chapter-frame-notes-changed";

export interface ChapterFrameNotesChanged {
  bookPath: string;
  chapterId: number;
}

export interface CastEntry {
  key: string;
  entityId: number | null;
  name: string;
  storyRole?: string;
}

export interface RelationPlan {
  id: number;
  a: CastEntry;
  b: CastEntry;
  pairKey: string;
  ordinal: number;
  label: string;
  affinity: string | null;
}

export type ClueDue = { kind: "overdue"; by: number } | { kind: "due" } | { kind: "approaching"; within: number } | { kind: "dormant"; since: number };

export interface DirectionClue {
  clueId: number;
  title: string;
  quote: string;
  chapterId: number;
  start: number;
  due: ClueDue;
}

export interface DirectionRelated {
  people: string[];
  cast: CastEntry[];
  plans: RelationPlan[];
  clues: DirectionClue[];
  clueDetails: { clueId: number; anchorId: number; reveals: { id: number; title: string; chapterId: number | null }[] }[];
  extraClueIds: number[];
  boundaries: string[];
}

export interface WeaveBeat {
  id: string;
  text: string;
}

export interface WeaveEvent {
  id: string;
  title: string;
  note?: string;
  parentId?: string | null;
  track?: string;
  /** On the weave's axis, in minutes (and seconds). */
  start?: number;
  startSecond?: number;
  end?: number;
  endSecond?: number;
  beats?: WeaveBeat[];
  plotSlots?: { id: string; title: string; summary?: string }[];
}

export interface WeaveTelling {
  id: string;
  factId: string;
  unitId: string | null;
  from: number;
  span: number;
  note: string;
  beats?: WeaveBeat[];
}

export interface WeavePart {
  id: string;
  title: string;
  chapters: number | null;
  occurrences: WeaveTelling[];
}

export interface WeaveDocument {
  tracks: { id: string; title: string; color: number }[];
  facts: WeaveEvent[];
  parts: WeavePart[];
}

export interface WeaveAnchor {
  occurrenceId: string;
  slotId: string | null;
  author: boolean;
  /** Slot keys the author marked done, or not done, whatever the text says. */
  doneSlots?: string[];
  undoneSlots?: string[];
}

/** The facts of the people in a chapter; only what the direction bar shows is named. */
export interface ChapterPeople {
  entities: { entityId: number; name: string; items: { key: string; value: string; terminal: boolean; since: { kind: string; ordinal?: number } }[] }[];
  terminal: { name: string }[];
}

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args);

export const frameNotesApi = {
  read: (bookPath: string, chapterId: number) => call<FrameNote[]>("chapter_frame_notes_read", { bookPath, chapterId }),
  save: (bookPath: string, chapterId: number, note: FrameNote) => call<null>("chapter_frame_note_save", { bookPath, chapterId, note }),
  move: (bookPath: string, chapterId: number, frameId: string, dest: FrameNote) =>
    call<FrameNote>("chapter_frame_note_move", { bookPath, chapterId, frameId, dest }),
  remove: (bookPath: string, chapterId: number, frameId: string) => call<null>("chapter_frame_note_remove", { bookPath, chapterId, frameId }),
};

export const directionApi = {
  related: (bookPath: string, chapterId: number, occurrenceId: string | null) =>
    call<DirectionRelated>("chapter_direction_related", { bookPath, chapterId, occurrenceId }),
  weave: async (bookPath: string) => (await storyWeaveApi.storyWeaveRead<WeaveDocument | null>(bookPath)).document,
  anchor: (bookPath: string, chapterId: number) => call<WeaveAnchor | null>("chapter_weave_anchor_read", { bookPath, chapterId }),
  people: (bookPath: string, chapterId: number, entityIds: number[]) => call<ChapterPeople>("facts_chapter_people", { bookPath, chapterId, entityIds }),
};
