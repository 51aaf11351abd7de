/**
 * Card names in the chapter text get a pale underline, as decorations (the
 * document is never touched), and a click on one opens its card. The names
 * are found by the book's own finder, so what is underlined is what the
 * mention index counts (aliases, exclude phrases, the longest name first).
 *
 * A keystroke only maps the drawn underlines and notes the range it changed
 * (the full set follows its edits at once when next read). Once
 * typing rests and a frame is drawn, the changed paragraphs alone are sent to
 * the finder in one call; an answer is kept per paragraph text, so a text met
 * again (undo, a paragraph moved) needs no call.
 *
 * All the underlines found are kept, but only those of the paragraphs on and
 * near the screen are drawn; the drawn stretch moves a frame after a scroll.
 */
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Mapping, type StepMap } from "@tiptap/pm/transform";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import type { MentionHit } from "../../../bridge/wireHome";
import { afterNextFrame } from "./afterFrame";
import { drawnSpan, spanHolds, watchViewport, type Span } from "./cardMarksWindow";

export const CARD_MARK = "card-mark";
/** How long typing must rest before the changed paragraphs are looked at. */
export const MARKS_REST_MS = 300;
/** Steady typing is looked at no later than this after its first change. */
export const MARKS_MAX_WAIT_MS = 1500;
const CACHE_LIMIT = 4000;
/** Edits the full set of underlines may wait for before it is mapped all the same. */
const UNMAPPED_LIMIT = 256;

/** Where the page finds names and opens cards; null switches the underlines off. */
export interface CardMarkSource {
  /** Moves when the book's names may have changed. */
  version?: number;
  find: (text: string) => Promise<MentionHit[]>;
  open: (entityId: number, newTab: boolean) => void;
}

/** A card name within one paragraph, in UTF-16 units of its text. */
export interface MarkRange {
  entityId: number;
  start: number;
  end: number;
}

/**
 * Splits the hits found in `texts` joined by line feeds into ranges per text.
 * A hit that reaches over a line feed belongs to no paragraph and is dropped.
 */
export function rangesPerText(texts: readonly string[], hits: readonly MentionHit[]): MarkRange[][] {
  const out: MarkRange[][] = texts.map(() => []);
  let index = 0;
  let start = 0;
  for (const hit of hits) {
    while (index < texts.length && hit.start >= start + texts[index].length + 1) {
      start += texts[index].length + 1;
      index++;
    }
    if (index === texts.length) break;
    if (hit.start < start || hit.end > start + texts[index].length) continue;
    out[index].push({ entityId: hit.entityId, start: hit.start - start, end: hit.end - start });
  }
  return out;
}

/** The underlines of one paragraph starting at `pos`. */
export function paragraphMarks(pos: number, ranges: readonly MarkRange[]): Decoration[] {
  return ranges.map((r) => Decoration.inline(pos + 1 + r.start, pos + 1 + r.end, { class: CARD_MARK, "data-card-id": String(r.entityId) }));
}

/**
 * Edits not followed yet: the first `count` maps of `maps`. States made one
 * after another share one array and append to it, so a keystroke adds its
 * map without copying those before.
 */
interface Unmapped {
  maps: StepMap[];
  count: number;
}

interface MarksState {
  /** Every underline found, on the document before `unmapped`. */
  set: DecorationSet;
  /** The edits `set` has not followed yet: while a stretch is drawn, only that stretch follows each keystroke. */
  unmapped: Unmapped | null;
  /** The stretch drawn; null draws all (the editor has not been measured). */
  span: Span | null;
  /** The underlines of that stretch, handed to the view. */
  shown: DecorationSet;
  /** Where the last of `shown` ends: an edit after it moves none of them. */
  shownEnd: number;
  /** Ranges of the document changed since their paragraphs were last looked at. */
  dirty: readonly (readonly [number, number])[];
}

type MarksMeta =
  | { kind: "fresh"; paragraphs: { pos: number; ranges: readonly MarkRange[] }[]; span: Span | null }
  | { kind: "span"; span: Span | null }
  | { kind: "reset" }
  | { kind: "off" };

export const cardMarksKey = new PluginKey<MarksState>("cardMarks");

const whole = (doc: PmNode): MarksState["dirty"] => [[0, doc.content.size]];

/** The same stretches with those that meet or overlap joined: typing in one place keeps one range. */
function joined(ranges: [number, number][]): [number, number][] {
  if (ranges.length < 2) return ranges;
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [[sorted[0][0], sorted[0][1]]];
  for (const [from, to] of sorted.slice(1)) {
    const last = out[out.length - 1];
    if (from <= last[1]) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  }
  return out;
}

/** Every underline found, on `doc`, the document of the state. */
function allMarks(state: MarksState, doc: PmNode): DecorationSet {
  const waiting = state.unmapped;
  return waiting ? state.set.map(new Mapping(waiting.maps.slice(0, waiting.count)), doc) : state.set;
}

/** `waiting` followed by `maps`; appended in place when no later state took the array. */
function appended(waiting: Unmapped | null, maps: readonly StepMap[]): Unmapped {
  if (!waiting) return { maps: maps.slice(), count: maps.length };
  const own = waiting.count === waiting.maps.length ? waiting.maps : waiting.maps.slice(0, waiting.count);
  own.push(...maps);
  return { maps: own, count: own.length };
}

/** Where the last underline of `set` ends; -1 with none. */
const lastEnd = (set: DecorationSet): number => set.find().reduce((end, d) => Math.max(end, d.to), -1);

/** The drawn underlines after `tr`: the same set when every change lies after the last of them. */
function shownAfter(state: MarksState, tr: Transaction): Pick<MarksState, "shown" | "shownEnd"> {
  let before = true;
  // Positions ahead of every change stay where they are, through each step.
  for (const map of tr.mapping.maps) map.forEach((from) => (before &&= from >= state.shownEnd));
  if (before) return { shown: state.shown, shownEnd: state.shownEnd };
  return { shown: state.shown.map(tr.mapping, tr.doc), shownEnd: state.shownEnd < 0 ? -1 : tr.mapping.map(state.shownEnd, -1) };
}

function mapped(state: MarksState, tr: Transaction): MarksState {
  const maps = tr.mapping.maps;
  const dirty: [number, number][] = state.dirty.map(([from, to]) => [tr.mapping.map(from, -1), tr.mapping.map(to, 1)]);
  maps.forEach((map, i) => {
    const later = i + 1 < maps.length ? tr.mapping.slice(i + 1) : null;
    map.forEach((_a, _b, start, end) => dirty.push(later ? [later.map(start, -1), later.map(end, 1)] : [start, end]));
  });
  // Many small edits between two looks fold into the one range around them.
  const folded = dirty.length > 64 ? [[Math.min(...dirty.map((d) => d[0])), Math.max(...dirty.map((d) => d[1]))] as [number, number]] : joined(dirty);
  const span: Span | null = state.span && [tr.mapping.map(state.span[0], -1), tr.mapping.map(state.span[1], 1)];
  const waiting = state.unmapped?.count ?? 0;
  if (!span || waiting + maps.length > UNMAPPED_LIMIT) {
    const set = state.set.map(state.unmapped ? new Mapping(state.unmapped.maps.slice(0, waiting).concat(maps)) : tr.mapping, tr.doc);
    return { set, unmapped: null, dirty: folded, span, ...(span ? shownAfter(state, tr) : { shown: set, shownEnd: -1 }) };
  }
  // The full set follows once, when it is next read (the paragraphs looked at, the stretch moved).
  return { set: state.set, unmapped: appended(state.unmapped, maps), dirty: folded, span, ...shownAfter(state, tr) };
}

/** The state drawing `span` of its underlines. */
function drawing(state: MarksState, doc: PmNode, span: Span | null): MarksState {
  const set = allMarks(state, doc);
  const shown = span ? DecorationSet.create(doc, set.find(span[0], span[1])) : set;
  return { ...state, set, unmapped: null, span, shown, shownEnd: span ? lastEnd(shown) : -1 };
}

function withFresh(state: MarksState, doc: PmNode, paragraphs: Extract<MarksMeta, { kind: "fresh" }>["paragraphs"], span: Span | null): MarksState {
  let set = allMarks(state, doc);
  for (const { pos, ranges } of paragraphs) {
    const node = doc.nodeAt(pos);
    if (!node) continue;
    // Every underline that reaches into the paragraph, also one that a split left reaching over its end.
    const start = pos + 1;
    const end = pos + node.nodeSize - 1;
    const stale = set.find(start, end).filter((d) => d.to > start && d.from < end);
    set = set.remove(stale).add(doc, paragraphMarks(pos, ranges));
  }
  return drawing({ ...state, set, unmapped: null, dirty: [] }, doc, span);
}

/** The paragraphs that the ranges touch, each once, in document order. */
export function touchedParagraphs(doc: PmNode, ranges: MarksState["dirty"]): { pos: number; node: PmNode }[] {
  const seen = new Map<number, PmNode>();
  for (const [from, to] of ranges) {
    const a = Math.max(0, Math.min(from, doc.content.size));
    const b = Math.max(a, Math.min(to, doc.content.size));
    doc.nodesBetween(a, b, (node, pos) => {
      if (node.isTextblock) seen.set(pos, node);
      return false;
    });
  }
  return [...seen].sort((x, y) => x[0] - y[0]).map(([pos, node]) => ({ pos, node }));
}

/** Looks at changed paragraphs off the key path and hands their underlines to the view. */
class MarksController {
  private readonly cache = new Map<string, MarkRange[]>();
  private generation = 0;
  private rest: ReturnType<typeof setTimeout> | null = null;
  private firstWait: number | null = null;
  // When the current rest ends, and when its timer was set to fire.
  private due = 0;
  private restEnd = 0;
  private cancelFrame: (() => void) | null = null;
  private asking = false;
  private readonly unwatch: () => void;
  private retry: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private view: EditorView,
    private readonly source: () => CardMarkSource | null,
  ) {
    this.unwatch = watchViewport(view, () => this.follow());
  }

  /** The stretch to draw, measured now; the one drawn while the editor cannot be measured. */
  private span(): Span | null {
    return drawnSpan(this.view) ?? cardMarksKey.getState(this.view.state)?.span ?? null;
  }

  /** Moves the drawn stretch along with the screen, once it no longer reaches far enough. */
  private follow(): void {
    const view = this.view;
    const state = cardMarksKey.getState(view.state);
    if (!state || !this.source() || spanHolds(view, state.span)) return;
    if (view.composing) {
      if (this.retry) clearTimeout(this.retry);
      this.retry = setTimeout(() => this.follow(), MARKS_REST_MS);
      return;
    }
    const span = drawnSpan(view);
    if (span) view.dispatch(view.state.tr.setMeta(cardMarksKey, { kind: "span", span } satisfies MarksMeta).setMeta("addToHistory", false));
  }

  update(view: EditorView): void {
    this.view = view;
    const state = cardMarksKey.getState(view.state);
    if (!state || state.dirty.length === 0 || !this.source()) return;
    this.schedule(false);
  }

  /** Names changed or the underlines came back on: nothing known still holds. */
  forget(): void {
    this.cache.clear();
    this.generation++;
  }

  schedule(now: boolean): void {
    if (this.asking || this.cancelFrame) return;
    const at = Date.now();
    this.firstWait ??= at;
    this.due = at + (now ? 0 : Math.max(0, Math.min(MARKS_REST_MS, this.firstWait + MARKS_MAX_WAIT_MS - at)));
    // A rest armed to end sooner moves on by itself when it ends, so a keystroke arms no timer.
    if (this.rest && this.restEnd <= this.due) return;
    if (this.rest) clearTimeout(this.rest);
    this.arm(this.due - at);
  }

  private arm(wait: number): void {
    this.restEnd = Date.now() + wait;
    this.rest = setTimeout(() => {
      this.rest = null;
      const left = this.due - Date.now();
      if (left > 0) return this.arm(left);
      this.cancelFrame = afterNextFrame(() => {
        this.cancelFrame = null;
        this.firstWait = null;
        void this.look();
      });
    }, wait);
  }

  private async look(): Promise<void> {
    const source = this.source();
    const view = this.view;
    const state = cardMarksKey.getState(view.state);
    if (!source || !state || state.dirty.length === 0) return;
    // Underlines that change under an input method's composition would break it.
    if (view.composing) return this.schedule(false);
    const paragraphs = touchedParagraphs(view.state.doc, state.dirty);
    const missing = [...new Set(paragraphs.map((p) => p.node.textContent).filter((t) => !this.cache.has(t)))];
    if (missing.length === 0) {
      const fresh = paragraphs.map(({ pos, node }) => ({ pos, ranges: this.cache.get(node.textContent)! }));
      view.dispatch(
        view.state.tr.setMeta(cardMarksKey, { kind: "fresh", paragraphs: fresh, span: this.span() } satisfies MarksMeta).setMeta("addToHistory", false),
      );
      return;
    }
    const generation = this.generation;
    const asked = view.state.doc;
    this.asking = true;
    let found: MentionHit[] | null = null;
    try {
      found = await source.find(missing.join("\n"));
    } catch {
      // Without an answer the underlines stay as they were; the next edit asks again.
    } finally {
      this.asking = false;
    }
    if (this.view !== view || generation !== this.generation) return this.schedule(true);
    if (!found) return;
    if (this.cache.size + missing.length > CACHE_LIMIT) this.cache.clear();
    rangesPerText(missing, found).forEach((ranges, i) => this.cache.set(missing[i], ranges));
    // Typed on meanwhile: the new text waits for typing to rest, as any edit does, instead of
    // being asked for at once, which asked again after every answer while the typing went on.
    this.schedule(view.state.doc === asked);
  }

  destroy(): void {
    this.unwatch();
    if (this.retry) clearTimeout(this.retry);
    if (this.rest) clearTimeout(this.rest);
    this.cancelFrame?.();
    this.generation++;
  }
}

const controllers = new WeakMap<EditorView, MarksController>();

/** Clicks on an underline with no selection made open the card, with Ctrl or the middle button in a new tab. */
function openClicked(view: EditorView, event: MouseEvent, source: CardMarkSource | null): boolean {
  // The browser's selection, since the editor's may still be the one from before the click.
  if (!source || view.dom.ownerDocument.getSelection()?.isCollapsed === false) return false;
  const mark = (event.target as HTMLElement | null)?.closest?.(`.${CARD_MARK}`);
  const id = Number(mark?.getAttribute("data-card-id"));
  if (!mark || !Number.isSafeInteger(id)) return false;
  source.open(id, event.ctrlKey || event.metaKey || event.button === 1);
  return true;
}

/** The plugin; `source` is read when needed, so switching it needs only `refreshCardMarks`. */
export function cardMarks(source: () => CardMarkSource | null): Plugin<MarksState> {
  return new Plugin<MarksState>({
    key: cardMarksKey,
    state: {
      init: (_config, state) => ({
        set: DecorationSet.empty,
        unmapped: null,
        dirty: source() ? whole(state.doc) : [],
        span: null,
        shown: DecorationSet.empty,
        shownEnd: -1,
      }),
      apply: (tr, value, _old, state) => {
        const meta = tr.getMeta(cardMarksKey) as MarksMeta | undefined;
        if (meta?.kind === "off") return { ...value, set: DecorationSet.empty, unmapped: null, dirty: [], shown: DecorationSet.empty, shownEnd: -1 };
        if (meta?.kind === "reset") return { ...value, dirty: whole(state.doc) };
        const next = tr.docChanged ? mapped(value, tr) : value;
        if (meta?.kind === "span") return drawing(next, state.doc, meta.span);
        return meta?.kind === "fresh" ? withFresh(next, state.doc, meta.paragraphs, meta.span) : next;
      },
    },
    view: (view) => {
      const controller = new MarksController(view, source);
      controllers.set(view, controller);
      controller.update(view);
      return {
        update: (v) => controller.update(v),
        destroy: () => {
          controllers.delete(view);
          controller.destroy();
        },
      };
    },
    props: {
      decorations: (state) => cardMarksKey.getState(state)?.shown,
      handleClick: (view, _pos, event) => openClicked(view, event, source()),
      handleDOMEvents: {
        auxclick: (view, event) => event.button === 1 && openClicked(view, event, source()),
      },
    },
  });
}

/** Reads every name again (the names changed, or the underlines were switched on), or clears them (off). */
export function refreshCardMarks(view: EditorView, on: boolean): void {
  controllers.get(view)?.forget();
  view.dispatch(view.state.tr.setMeta(cardMarksKey, (on ? { kind: "reset" } : { kind: "off" }) satisfies MarksMeta).setMeta("addToHistory", false));
}

export const cardMarksOf = (state: EditorState): DecorationSet | undefined => {
  const marks = cardMarksKey.getState(state);
  return marks && allMarks(marks, state.doc);
};
