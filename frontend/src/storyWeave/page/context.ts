// What the page shell offers the zones and tools built on it. The shell owns
// the model, the history and publishing; a zone renders into its fixed
// containers, handles its events by delegation and changes the model in
// place, inside an operation the shell records.
import type { AxisRange, BeatLink, Document, IdKind, Part, TimeFold, Track, WorkingFact } from "../model/types";

export type SelectionType = "occurrence" | "fact" | "part" | "unit" | "track";
export type SelectionScope = "reading" | "world" | "other";

export interface Selection {
  scope: SelectionScope;
  type: SelectionType;
  ids: string[];
  primary: string;
}

export type ReadMode = "chapters" | "units";

/** Everything of the view that the history keeps beside the document. */
export interface ViewState {
  factZoom: 0 | 1 | 2;
  /** The visible window of the time axis in minutes, or null for the home window. */
  worldView: { start: number; span: number } | null;
  readMode: ReadMode;
  readScale: number;
  readZoom: number;
  /** Remembered part widths of the units view, by part id. */
  readPartSizing: Record<string, number>;
  selection: Selection | null;
  /** The open inspector; null when closed. */
  editor: { type: string; id: string } | null;
}

/** Settings the host sends; the page reads them, only the shell writes them. */
export interface PageFlags {
  pictures: boolean;
  materials: boolean;
  materialsLinks: { target: string; label: string; item: { id: number; text: string; citation?: { title?: string; url?: string } } }[];
  aiEnabled: boolean;
  planAvailable: boolean;
  /** "章", or "集" for a screenplay draft. */
  unitWord: "章" | "集";
  /** "auto" or a positive whole number. */
  rowPreference: "auto" | number;
  shortcuts: Record<"undo" | "redo" | "deleteStorySegment" | "editPlanDirection" | "toggleStorySelection", string>;
  /** True while the page draws itself for the first time, from its host's init. */
  opening?: boolean;
}

export interface WeaveModel {
  tracks: Track[];
  /** Insertion-ordered; the key is the fact id. */
  events: Map<string, WorkingFact>;
  parts: Part[];
  axisRange: AxisRange | null;
  timeFolds: TimeFold[];
  beatLinks: BeatLink[];
  view: ViewState;
  flags: PageFlags;
}

export type ZoneName = "world" | "reading";

/** A part of the page that draws from the model. */
export interface Zone {
  /** Draws again from the model (cached layouts the zone keeps may be reused). */
  redraw(): void;
  /** Drops cached layouts: the model changed under them. */
  invalidate?(): void;
  /** Paints a new selection (the shell has already set it). */
  selectionChanged?(selection: Selection | null, options: SelectOptions): void;
  /** The zone's scroll position, kept in the history's view. */
  scrollPosition?(): { left: number; top: number };
  setScrollPosition?(position: { left: number; top: number }): void;
  /** Closes the zone's menus and inline boxes before a replay or a load. */
  closeMenus?(): void;
  /** Selects and reveals a record named by the host's navigation. */
  reveal?(kind: "occurrence" | "event", id: string): boolean;
}

export interface SelectOptions {
  /** The inspector shows the primary 540 ms later, unless the selection changed meanwhile. */
  delay?: boolean;
  /**
   * A plain click: clearing an event selection waits 540 ms, so a double
   * click does not flash an empty selection; any other selection or a double
   * click in between cancels the clearing.
   */
  settle?: boolean;
  reveal?: boolean;
  focus?: boolean;
  announce?: boolean;
  /** false: the inspector stays as it is (what a drag selects only moves with it). */
  inspect?: boolean;
}

/**
 * A value still being typed (an open inline box, a focused inspector field).
 * `apply` writes it into a copy of the document the host asks for; the model
 * itself is not changed.
 */
export interface PendingSource {
  apply(document: Document): void;
  /** An inline title or date box: while open, publications wait for it. */
  inline?: boolean;
}

export interface OperationStart {
  document: string;
  view: string;
}

export interface WeavePage {
  readonly model: WeaveModel;
  /** The page's fixed container of this id (see the page file). */
  el(id: string): HTMLElement;
  /** Puts a text in the feedback line; announcements are read out only. */
  report(text: string, announcementOnly?: boolean): void;
  /** A new record id: the kind, "-" and a random token. */
  newId(kind: IdKind): string;
  register(name: ZoneName, zone: Zone): void;
  /** Drops the zone's cached layouts and draws it again (both when none is named). */
  redraw(name?: ZoneName): void;
  /** Sets the selection; the only way the page changes it. */
  select(next: Selection | null, options?: SelectOptions): void;
  /**
   * Runs `show` (an inspector for the selection just set) once the selection
   * has settled, 540 ms later, unless another selection is set meanwhile. The
   * page keeps one such wait for both zones: a newer one replaces it.
   */
  showWhenSettled(show: () => void): void;
  /** Calls the listener after every redraw the page runs (the zone named, or both). */
  onRedraw(listener: (name?: ZoneName) => void): void;
  /** Calls the listener after every selection the page sets, once the zones have painted it. */
  onSelect(listener: (selection: Selection | null, options: SelectOptions) => void): void;
  /**
   * An author action the capture-phase listeners do not see as one (a drag,
   * a key on a scroller): start it, change the model, record it.
   */
  startOperation(): OperationStart;
  recordOperation(start: OperationStart, options?: { keepView?: boolean; viewOnly?: boolean }): void;
  /** True during a composition, a drag or an open inline box: edits wait. */
  busy(): boolean;
  /** Marks a drag as running (redraws on resize wait for its end). */
  setDragging(on: boolean): void;
  openEvent(eventId: string, sceneId?: string, beatId?: string): void;
  /** Posts a message to the host; the page adds the identity. */
  send(message: { type: string; [key: string]: unknown }): void;
  /** Registers (or, with null, withdraws) a value still being typed. */
  setPending(name: string, source: PendingSource | null): void;
  /**
   * During a drag, the events or parts as they were before it: documents
   * written meanwhile carry these, never a half-finished drag.
   */
  setDragHold(hold: { events?: Map<string, WorkingFact>; parts?: Part[] } | null): void;
  /** The document as it would be published now (without pending values). */
  documentText(): string;
  /** Replaces the whole model by a checked document and drops cached layouts. */
  load(document: Document): void;
  /**
   * The reading zone's load normalisation (sizeless parts laid out, whole-event
   * tellings spread over scenes); identity until a zone installs one.
   */
  setDisplayNormaliser(normalise: (document: Document) => Document): void;
  /** The episode wording ("集") of a screenplay draft. */
  readonly episodes: boolean;
  /** Whether the page's own check accepts the document. */
  check(document: unknown): boolean;
  /** Text edits of inspector fields join one history entry until the field is left. */
  textInput(field: HTMLElement): void;
  /** A wheel or slider change of the view; consecutive ones of a kind join. */
  viewEdit(kind: ViewEditKind, release?: boolean): void;
  /** A wheel step on a date field; steps join one entry until 450 ms of quiet. */
  dateStep(field: HTMLElement): void;
  /** Runs "undo", "redo" or "event-back"; answers whether it was handled. */
  applyHistoryAction(action: string): boolean;
  /**
   * Installs the handler of a key the host routes to the page: the deletion
   * request of the internal timeline, the focused-card toggle, or the event
   * page's own back step. Null withdraws it.
   */
  setHostAction(action: HostAction, handler: (() => boolean) | null): void;
  /** The zone registered under a name (a drag that leaves one zone asks another for its target). */
  zoneOf(name: ZoneName): Zone | undefined;
  /** Adds a part of the view that undo and redo bring back. */
  keepView(keeper: ViewKeeper): void;
}

/** A part of the view kept in the history's view text beside the axes and the selection. */
export interface ViewKeeper {
  /** The fields it adds to the view text; keys left out when there is nothing to keep. */
  read(): Record<string, unknown>;
  /** Restores them once the zones and the inspector have been drawn from a view. */
  restore(view: Record<string, unknown>): void;
  /** Restored after the others: what it focuses lies inside what they restore. */
  late?: boolean;
}

export type HostAction = "delete-chapter-child" | "toggle-selection" | "event-back";

export type ViewEditKind = "world-slider" | "world-pan" | "world-zoom" | "reading-pan" | "reading-zoom";
