import {
  api,
  type CardFieldEdit,
  type CardFieldEntry,
  type EntityCard,
  type EntityField,
  type EntityInput,
  type EntityLink,
  type RemovedField,
} from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { fieldGroups, fieldSections, groupId, nameTaken, setGroupStart, setGroupValue, timelineOf, type Timeline } from "./cardFields";
import { fieldOf, linkOf, type CardChange } from "./cardSaves";

const store = () => useAppStore.getState();
export const UNNAMED = "未命名";

export interface Notice {
  id: number;
  name: string;
  changes: number;
  /** The place among the own lines where the removed line stood. */
  at: number;
}

export interface CardDraftState {
  input: EntityInput;
  timeline: Timeline | null;
  /** Bumped when the fields were answered anew, so field rows start again from them. */
  generation: number;
  /** A field edit runs. */
  busy: boolean;
  editError: { place: string; text: string } | null;
  removed: RemovedField[];
  notices: Notice[];
  focusGroup: string | null;
  pickerField: string | null;
  newRow: { suggestions: string[] | null; renaming: RemovedField | null } | null;
  /** Bumped when the name field is to start again from the input's name. */
  nameRound: number;
}

/** Where the draft's changes go: the page's save queue and its copy of the fields. */
export interface CardDraftHands {
  onChange: (change: CardChange) => void;
  onFieldsEdited: (fields: CardFieldEntry[]) => void;
  onRename?: (from: string, to: string) => void;
}

function inputOf(card: EntityCard): EntityInput {
  const { name, notes, aliases, excludes } = card;
  return { name, notes, aliases, excludes, fields: card.fields.map(fieldOf), links: card.links.map(linkOf) };
}

/** The group of a name whose rows come last: where an added or restored line lands. */
function lastGroupOf(fields: readonly EntityField[], name: string): string | null {
  let found: string | null = null;
  let last = -1;
  for (const g of fieldGroups(fields)) {
    const end = g.rows[g.rows.length - 1];
    if (g.key === name && end > last) {
      last = end;
      found = groupId(g.key, g.occurrence);
    }
  }
  return found;
}

/**
 * What the card editor edits, as the card was when it opened. Plain edits
 * become a new input handed to the save queue; adding, renaming, removing and
 * restoring an own field line are sent at once, after every pending save, and
 * their answer becomes the fields. While a field edit runs, typed changes are
 * held back and handed on after it, so a save never goes out with the fields
 * from before the edit. `follow()` gives the latest hands on every render.
 */
export class CardDraft {
  private state: CardDraftState;
  private readonly listeners = new Set<() => void>();
  private readonly readLinks: EntityLink[];
  private editing = false;
  private held = false;
  private lastName: string;
  private hands: CardDraftHands = { onChange: () => undefined, onFieldsEdited: () => undefined };

  constructor(
    private readonly bookPath: string,
    readonly opened: EntityCard,
  ) {
    this.readLinks = opened.links.map(linkOf);
    this.lastName = opened.name;
    this.state = {
      input: inputOf(opened),
      timeline: null,
      generation: 0,
      busy: false,
      editError: null,
      removed: [],
      notices: [],
      focusGroup: null,
      pickerField: null,
      newRow: null,
      nameRound: 0,
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): CardDraftState => this.state;

  private patch(change: Partial<CardDraftState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  follow(hands: CardDraftHands): void {
    this.hands = hands;
  }

  private get cardId(): number {
    return this.opened.id;
  }

  private get type(): string {
    return this.opened.type;
  }

  /** Reads the chapters the fields' timeline counts in; the answer is dropped once `stop` ran. */
  loadTimeline(draftId: number): () => void {
    let live = true;
    api.listVolumes(this.bookPath, draftId).then(
      (volumes) => live && this.patch({ timeline: timelineOf(volumes), generation: this.state.generation + 1 }),
      (failure) => live && store().showToast(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }

  private handOn(next: EntityInput): void {
    this.patch({ input: next });
    if (this.editing) this.held = true;
    else this.hands.onChange({ input: next, readLinks: this.readLinks });
  }

  readonly update = (change: (now: EntityInput) => EntityInput): void => this.handOn(change(this.state.input));

  readonly setValue = (key: string, occurrence: number, value: string): void =>
    this.update((now) => {
      const group = fieldGroups(now.fields).find((g) => g.key === key && g.occurrence === occurrence);
      return { ...now, fields: setGroupValue(now.fields, group, key, value, this.state.timeline) };
    });

  readonly setStart = (index: number, chapterId: number): void => this.update((now) => ({ ...now, fields: setGroupStart(now.fields, index, chapterId) }));

  readonly setLinks = (change: (now: EntityLink[]) => EntityLink[]): void => this.update((now) => ({ ...now, links: change(now.links) }));

  // The name a restored entry had, read before the answer drops it from the trash.
  private entryName(id: number): string {
    const { removed, notices } = this.state;
    return removed.find((r) => r.id === id)?.key ?? notices.find((n) => n.id === id)?.name ?? "";
  }

  /** One field edit at a time, its failure shown where it was made; true when it went through. */
  readonly edit = async (change: CardFieldEdit, place: string): Promise<boolean> => {
    if (this.editing) return false;
    this.editing = true;
    this.patch({ busy: true, editError: null });
    try {
      await store().flushPending();
      const restoredName = change.type === "restore" ? this.entryName(change.id) : "";
      const answer = await api.editCardField(this.bookPath, this.cardId, change);
      const fields = answer.fields.map(fieldOf);
      const before = fieldSections(this.type, this.state.input.fields).own.findIndex((g) => groupId(g.key, g.occurrence) === place);
      this.patch({ input: { ...this.state.input, fields }, removed: answer.removed });
      this.hands.onFieldsEdited(answer.fields);
      let notices = this.state.notices;
      if (change.type === "remove" && answer.archived !== null) {
        const changes = answer.removed.find((r) => r.id === answer.archived)?.changes ?? 0;
        notices = [...notices, { id: answer.archived, name: change.key || "未命名的一行", changes, at: Math.max(0, before) }];
      }
      if (change.type === "restore") notices = notices.filter((n) => n.id !== change.id);
      const shownName = change.type === "add" ? change.name.trim() : change.type === "restore" ? (change.name?.trim() ?? restoredName) : null;
      this.patch({ generation: this.state.generation + 1, notices, focusGroup: shownName === null ? null : lastGroupOf(fields, shownName) });
      return true;
    } catch (failure) {
      this.patch({ editError: { place, text: errorText(failure) } });
      return false;
    } finally {
      this.editing = false;
      this.patch({ busy: false });
      if (this.held) {
        this.held = false;
        this.hands.onChange({ input: this.state.input, readLinks: this.readLinks });
      }
    }
  };

  /** The row for a new line, with the names the type suggests and the lines removed before. */
  readonly openNewRow = (): void => {
    this.patch({ newRow: { suggestions: null, renaming: null } });
    api.cardFieldOptions(this.bookPath, this.cardId).then(
      (options) => {
        const { newRow } = this.state;
        this.patch({ removed: options.removed, newRow: newRow ? { ...newRow, suggestions: options.suggestions } : newRow });
      },
      (failure) => this.patch({ editError: { place: "new", text: errorText(failure) } }),
    );
  };

  readonly closeNewRow = (): void => this.patch({ newRow: null });

  /** Brings a removed line back; one whose name is taken now asks for another name first. */
  readonly restore = (entry: RemovedField, name?: string, place = "new"): void => {
    if (name === undefined && !entry.legacyName && nameTaken(entry.key, this.type, this.state.input.fields)) {
      this.patch({ newRow: { suggestions: null, renaming: entry } });
      return;
    }
    void this.edit(name === undefined ? { type: "restore", id: entry.id } : { type: "restore", id: entry.id, name }, place).then((done) => {
      if (done && place === "new") this.patch({ newRow: null });
    });
  };

  readonly showPicker = (field: string | null): void => this.patch({ pickerField: field });

  readonly setName = (name: string): void => this.update((now) => ({ ...now, name }));

  /** The name is left: blank becomes "未命名"; a real change of name is offered for a rename through the book. */
  readonly leaveName = (text: string): void => {
    let name = text.trim();
    if (name === "") {
      name = UNNAMED;
      this.update((now) => ({ ...now, name }));
      this.patch({ nameRound: this.state.nameRound + 1 });
    }
    const before = this.lastName;
    this.lastName = name;
    if (name !== before && name !== UNNAMED && before !== UNNAMED) this.hands.onRename?.(before, name);
  };
}
