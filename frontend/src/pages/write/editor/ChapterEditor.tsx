import { Editor, Extension, type JSONContent } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { UndoRedo } from "@tiptap/extensions";
import { closeHistory, isHistoryTransaction, redoDepth, undoDepth } from "@tiptap/pm/history";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { useEffect, useImperativeHandle, useRef, type Ref, type RefObject } from "react";
import { afterNextFrame } from "./afterFrame";
import { cardMarks as cardMarksPlugin, refreshCardMarks, type CardMarkSource } from "./cardMarks";
import { cardPos, cardSlotPlugin, placeCard, type CardSlot } from "./cardSlot";
import { CaretRoom, caretPlace, clippingBoxes } from "./caretRoom";
import { keepFromReact } from "../../../components/reactQuiet";
import { CompositionGate } from "./compositionGate";
import { docToText, DocText } from "./docText";
import "./editor.css";
import { OwnIndent } from "./ownIndent";
import { countsAfter, countsOf, type EditCounts } from "./textCounts";
import type { TermTable } from "./termCompletion";
import { termCompletion } from "./termPopup";
import { textToParagraphs } from "./textModel";
import { typedText } from "./typedText";
import { typingFlag } from "./typingFlag";

export function textToDoc(text: string): JSONContent {
  return {
    type: "doc",
    content: textToParagraphs(text).map((line) => (line ? { type: "paragraph", content: [{ type: "text", text: line }] } : { type: "paragraph" })),
  };
}

export { clippingBoxes, docToText };

/**
 * True when the caret already stands inside every box that clips the editor
 * and inside the window, so nothing needs to scroll. The editor's own
 * scrolling measures every element around the caret, each a layout read, on
 * every keystroke.
 */
export function caretInView(view: EditorView, boxes: readonly HTMLElement[]): boolean {
  return caretPlace(view, boxes) !== null;
}

/** A text offset (UTF-16 units, LF between paragraphs) as a document position. */
export function offsetToPos(doc: PmNode, offset: number): number {
  let consumed = 0;
  let pos = 0;
  let result = 1;
  let found = false;
  doc.forEach((paragraph, at) => {
    if (found) return;
    const length = paragraph.textContent.length;
    pos = at;
    if (offset <= consumed + length) {
      result = at + 1 + Math.max(0, offset - consumed);
      found = true;
      return;
    }
    consumed += length + 1;
  });
  if (!found) result = pos + 1 + (doc.lastChild?.textContent.length ?? 0);
  return result;
}

/**
 * A document position as a text offset. Paragraphs hold text alone, so each
 * one's size is its text length and the offset follows from the paragraph
 * the position falls in, found by sizes without reading any text, since
 * the caret is turned into an offset after every keystroke.
 */
export function posToOffset(doc: PmNode, pos: number): number {
  let at = 0;
  for (let index = 0; index < doc.childCount; index++) {
    const paragraph = doc.child(index);
    const end = at + paragraph.nodeSize;
    // Each paragraph before this one is its text and one line break: two positions more than its length, one more in the text.
    if (pos < end) return at - index + Math.min(Math.max(pos - at - 1, 0), paragraph.content.size);
    at = end;
  }
  // Past the last paragraph: the whole text.
  return Math.max(0, at - doc.childCount - 1);
}

export interface ChapterEditorHandle {
  /** Selects a text range (or places the cursor) and scrolls it into view. */
  focusRange: (start: number, end: number) => void;
  hasFocus: () => boolean;
  cursorOffset: () => number;
  text: () => string;
  /** The editor's own text history, without the page's stage steps. */
  undoDepth: () => number;
  redoDepth: () => number;
  undo: () => void;
  redo: () => void;
  /** Ends the current undo event, so the next edit starts one of its own. */
  closeHistory: () => void;
  /**
   * Inserts `text` at the text offset (clamped to the text) as an undo step of
   * its own and puts the caret after it; answers that caret, or null while an
   * input method composes or without an editor.
   */
  insertAt?: (offset: number, text: string) => number | null;
  /** Replaces `from`..`to` of the text with `text` as one undo step of its own; false while an input method composes. */
  replaceAt?: (from: number, to: number, text: string) => boolean;
  /** Where the card shown in the text stands now, as a text offset; null when none is shown or its place was deleted. */
  cardOffset?: () => number | null;
  /** The editor's view, for reading its selection; null once unmounted. */
  view?: () => EditorView | null;
  /** How far the text is scrolled, so that a new view of the same chapter can keep the reader's place. */
  scrollTop?: () => number;
  scrollTo?: (top: number) => void;
}

/** The library's fix for Android's deletions asks the browser for its system at every input event; this editor runs on desktops alone. */
function withoutAndroidFix(made: Editor): Editor {
  made.unregisterPlugin("androidDelete");
  return made;
}

/** The text's scroll position, read and put back through the handle. */
const scrollOf = (host: RefObject<HTMLDivElement | null>) => ({
  scrollTop: () => host.current?.scrollTop ?? 0,
  scrollTo: (top: number) => void host.current?.scrollTo({ top, behavior: "instant" }),
});

/** The selection an input event was about to replace, on the document it was made on. */
export interface ReplacedSelection {
  start: number;
  end: number;
  document: PmNode;
}

type Route = "undo" | "redo";

/**
 * Sends the editor's undo and redo (keys and the browser's history input
 * events) to `route` first; when it does not take them, the editor's own
 * history handles them.
 */
function routedUndo(route: (dir: Route) => boolean) {
  return Extension.create({
    name: "routedUndo",
    // Ahead of the history extension's own bindings.
    priority: 1000,
    addKeyboardShortcuts() {
      return { "Mod-z": () => route("undo"), "Shift-Mod-z": () => route("redo"), "Mod-y": () => route("redo") };
    },
    addProseMirrorPlugins() {
      return [
        new Plugin({
          props: {
            handleDOMEvents: {
              beforeinput: (_view, event) => {
                const type = (event as InputEvent).inputType;
                const dir = type === "historyUndo" ? "undo" : type === "historyRedo" ? "redo" : null;
                if (!dir || !route(dir)) return false;
                event.preventDefault();
                return true;
              },
            },
          },
        }),
      ];
    },
  });
}

/** Puts back the document `before` where the current one differs from it, outside the undo history. */
function dropSince(e: Editor, before: PmNode): void {
  const doc = e.state.doc;
  const from = before.content.findDiffStart(doc.content);
  if (from === null) return;
  const ends = before.content.findDiffEnd(doc.content);
  if (!ends) return;
  let { a: endBefore, b: endNow } = ends;
  // A repeated letter lets the two ends cross the start; move both past it.
  const crossed = from - Math.min(endBefore, endNow);
  if (crossed > 0) {
    endBefore += crossed;
    endNow += crossed;
  }
  e.view.dispatch(e.state.tr.replace(from, endNow, before.slice(from, endBefore)).setMeta("addToHistory", false));
}

/**
 * Gives the scroller its frame's size in pixels: a box placed at a fixed
 * size, out of the page's flow, is laid out on its own, so a keystroke lays
 * out the text alone and not the page's grid and flex boxes around it.
 */
function useFixedSize(frame: RefObject<HTMLElement | null>, box: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const outer = frame.current;
    const inner = box.current;
    if (!outer || !inner || typeof ResizeObserver !== "function") return;
    const sized = new ResizeObserver(([entry]) => {
      const size = entry.borderBoxSize?.[0];
      const width = size ? size.inlineSize : entry.contentRect.width;
      const height = size ? size.blockSize : entry.contentRect.height;
      // A page in a hidden tab keeps its size, so showing it again changes nothing to lay out.
      if (width === 0 && height === 0) return;
      inner.style.width = `${width}px`;
      inner.style.height = `${height}px`;
    });
    sized.observe(outer);
    return () => {
      sized.disconnect();
      inner.style.width = "";
      inner.style.height = "";
    };
  }, [frame, box]);
}

interface ChapterEditorProps {
  initialText: string;
  /**
   * The text after the author's edits, with its counts; never while an input
   * method composes. `typed` when keys typed it (input events), not an undo, a paste or a command.
   */
  onText: (text: string, counts: EditCounts, typed: boolean) => void;
  /** An input method began (true) or ended (false) a composition. */
  onComposing?: (composing: boolean) => void;
  onBlur: (offset: number, text: string) => void;
  /** The caret's text offset after each selection change. */
  onCursor?: (offset: number) => void;
  /** After every transaction; `fromHistory` marks the editor's own undo and redo. */
  onTransaction?: (docChanged: boolean, fromHistory: boolean) => void;
  /** Takes the editor's undo/redo requests instead of its own history. */
  onUndo?: () => void;
  onRedo?: () => void;
  /** Every transaction that changed the text, with the selection its input event replaced (if any). */
  onEdit?: (transaction: Transaction, replaced: ReplacedSelection | null) => void;
  /** A key pressed in the editor; true when it was taken. */
  onKeyDown?: (event: KeyboardEvent) => boolean;
  /** The card names to offer while typing; null or absent offers none. */
  terms?: () => TermTable | null;
  /** Where card names are found and opened; a new value reads them all again, null or absent shows none. */
  cardMarks?: CardMarkSource | null;
  /** Takes no typing (the book is no longer the open one); the text stays to read and select. */
  readOnly?: boolean;
  /** An element shown inside the text at an offset, following the edits around it. */
  card?: CardSlot | null;
  handle: Ref<ChapterEditorHandle>;
}

/**
 * The chapter's text as paragraphs of plain text. The document starts from
 * `initialText` and is never reset from outside: a new chapter or a reload
 * mounts a new editor.
 */
export function ChapterEditor({
  initialText,
  onText,
  onComposing,
  onBlur,
  onCursor,
  onTransaction,
  onUndo,
  onRedo,
  onEdit,
  onKeyDown,
  terms,
  cardMarks,
  readOnly = false,
  card = null,
  handle,
}: ChapterEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);
  const firstText = useRef(initialText);
  const firstReadOnly = useRef(readOnly);
  const textOf = useRef(docToText);
  // Set once the text's first frame is drawn; until then a focus waits (firstFocus cancels it).
  const drawn = useRef(false);
  const firstFocus = useRef<(() => void) | null>(null);
  const callbacks = useRef({ onText, onComposing, onBlur, onCursor, onTransaction, onUndo, onRedo, onEdit, onKeyDown, terms, cardMarks });
  callbacks.current = { onText, onComposing, onBlur, onCursor, onTransaction, onUndo, onRedo, onEdit, onKeyDown, terms, cardMarks };

  useEffect(() => {
    const room = new CaretRoom(() => host.current);
    // Counted once here, then edit by edit from what each transaction replaced.
    let counts = countsOf(firstText.current);
    let lettersTouched = false;
    let beforeComposing: PmNode | null = null;
    // Set by an input event that inserts or deletes, for the transaction it brings.
    let replaced: ReplacedSelection | null = null;
    const typing = typingFlag(() => editor.current?.view.dom ?? null);
    const docText = new DocText();
    textOf.current = (doc) => docText.of(doc);
    const gate = new CompositionGate({
      report: () => {
        const e = editor.current;
        if (!e) return;
        const reported = { ...counts, lettersTouched };
        lettersTouched = false;
        callbacks.current.onText(docText.of(e.state.doc), reported, typing.take());
      },
      onComposing: (composing) => callbacks.current.onComposing?.(composing),
      begin: () => {
        beforeComposing = editor.current?.state.doc ?? null;
      },
      discard: () => {
        const e = editor.current;
        const before = beforeComposing;
        beforeComposing = null;
        if (e && before) dropSince(e, before);
      },
    });
    // Made off the page and put in after: a view made in the page reads the page's selection,
    // which lays out the whole page ahead of its frame.
    const place = document.createElement("div");
    const made = new Editor({
      element: place,
      extensions: [
        Document,
        Paragraph,
        Text,
        UndoRedo,
        OwnIndent,
        routedUndo((dir) => {
          const take = dir === "undo" ? callbacks.current.onUndo : callbacks.current.onRedo;
          if (!take) return false;
          take();
          return true;
        }),
        Extension.create({ name: "typedText", addProseMirrorPlugins: () => [typedText(() => gate.active, typing.heard), room.plugin()] }),
        termCompletion(() => callbacks.current.terms?.() ?? null),
        Extension.create({ name: "cardSlot", addProseMirrorPlugins: () => [cardSlotPlugin()] }),
        Extension.create({
          name: "cardMarks",
          addProseMirrorPlugins: () => [cardMarksPlugin(() => callbacks.current.cardMarks ?? null)],
        }),
      ],
      content: textToDoc(firstText.current),
      editable: !firstReadOnly.current,
      // The deletion events would compare the document before and after each keystroke; nothing listens to them.
      enableCoreExtensions: { delete: false },
      editorProps: {
        attributes: { "aria-label": "章节正文", role: "textbox", "aria-multiline": "true", class: "chapter-editor-text" },
        handleKeyDown: (_view, event) => callbacks.current.onKeyDown?.(event) ?? false,
        handleScrollToSelection: (view) => room.inView(view),
      },
      onUpdate: ({ transaction }) => {
        if (!transaction.docChanged) return;
        const before = replaced;
        replaced = null;
        callbacks.current.onEdit?.(transaction, before && before.document === transaction.before ? before : null);
        const after = countsAfter(counts, transaction);
        counts = { words: after.words, letters: after.letters };
        lettersTouched ||= after.lettersTouched;
        gate.changed();
      },
      onTransaction: ({ transaction }) => callbacks.current.onTransaction?.(transaction.docChanged, isHistoryTransaction(transaction)),
      onSelectionUpdate: ({ editor: e }) => callbacks.current.onCursor?.(posToOffset(e.state.doc, e.state.selection.head)),
      onBlur: ({ editor: e }) => callbacks.current.onBlur(posToOffset(e.state.doc, e.state.selection.head), docText.of(e.state.doc)),
    });
    editor.current = withoutAndroidFix(made);
    // Read whole once here, so the first keystroke reads only its paragraph.
    docText.of(made.state.doc);
    // Everything the view and its plugins put beside it (the name list among them) moves in with it.
    host.current!.append(...place.childNodes);
    drawn.current = false;
    const stopDrawn = afterNextFrame(() => (drawn.current = true));
    const heard = keepFromReact(made.view.dom);
    // The foreshadow margin's layer is a portal, whose container React listens on: beside the text, not around it.
    const layers = Object.assign(document.createElement("div"), { className: "chapter-editor-layers" });
    host.current!.append(layers);
    // Listened to after the view's own handlers, so its flush at compositionstart comes first.
    const dom = made.view.dom;
    const start = () => gate.start();
    const end = () => gate.end();
    // A composition whose end never came: keys that no longer compose, or the focus gone,
    // end it too, so what follows is not held back for good.
    const notComposing = (e: Event) => {
      if ((e as KeyboardEvent | InputEvent).isComposing === false) gate.end();
    };
    const noteInput = (e: Event) => {
      const type = (e as InputEvent).inputType ?? "";
      const { from, to } = made.state.selection;
      replaced = /^(insert|delete)/.test(type) ? { start: from, end: to, document: made.state.doc } : null;
    };
    // Captured ahead of the view's own handler, while the selection is still the one being replaced.
    dom.addEventListener("beforeinput", noteInput, true);
    const handlers: [string, (e: Event) => void][] = [
      ["compositionstart", start],
      ["compositionend", end],
      ["keydown", notComposing],
      ["beforeinput", notComposing],
      ["blur", () => gate.leave()],
    ];
    for (const [type, handler] of handlers) dom.addEventListener(type, handler);
    return () => {
      for (const [type, handler] of handlers) dom.removeEventListener(type, handler);
      dom.removeEventListener("beforeinput", noteInput, true);
      typing.stop();
      gate.dispose();
      stopDrawn();
      firstFocus.current?.();
      firstFocus.current = null;
      heard();
      layers.remove();
      editor.current = null;
      made.destroy();
    };
    // The document is made once per mount; later texts come with a new mount.
  }, []);

  // The first source is read by the plugin itself; a later one (names changed, switched on or off) redoes the underlines.
  const firstMarks = useRef(cardMarks);
  useEffect(() => {
    const view = editor.current?.view;
    if (!view || cardMarks === firstMarks.current) return;
    firstMarks.current = undefined;
    refreshCardMarks(view, !!cardMarks);
  }, [cardMarks]);

  useEffect(() => {
    const e = editor.current;
    if (e && e.isEditable === readOnly) e.setEditable(!readOnly, false);
  }, [readOnly]);

  useEffect(() => {
    const e = editor.current;
    if (!e || (!card && cardPos(e.state) === null)) return;
    const doc = e.state.doc;
    const until = card?.until == null ? null : offsetToPos(doc, card.until);
    e.view.dispatch(placeCard(e.state.tr, card && { pos: offsetToPos(doc, card.offset), element: card.element, until }));
  }, [card]);

  useImperativeHandle(
    handle,
    () => ({
      focusRange: (start, end) => {
        const e = editor.current;
        if (!e) return;
        const doc = e.state.doc;
        const from = offsetToPos(doc, Math.min(start, end));
        const to = offsetToPos(doc, Math.max(start, end));
        e.commands.setTextSelection({ from, to });
        const show = () => {
          e.view.focus();
          try {
            if (start === 0 && end === 0) host.current?.closest(".write-editor")?.scrollTo?.({ top: 0 });
            else e.view.dispatch(e.state.tr.scrollIntoView());
          } catch {
            // Scrolling is a courtesy; a layout without geometry has nothing to scroll.
          }
        };
        // Focusing and scrolling read the layout: a text not yet drawn waits for its first frame,
        // so that it is laid out once; a field the author opened meanwhile keeps its focus.
        const focused = document.activeElement;
        if (!drawn.current) {
          firstFocus.current?.();
          firstFocus.current = afterNextFrame(() => {
            firstFocus.current = null;
            const now = document.activeElement;
            if (editor.current === e && (now === focused || now === null || now === document.body)) show();
          });
        } else {
          // Focused at once, not on the next frame, so a field the author opens right after keeps its focus.
          show();
        }
      },
      hasFocus: () => editor.current?.isFocused ?? false,
      ...scrollOf(host),
      cursorOffset: () => {
        const e = editor.current;
        return e ? posToOffset(e.state.doc, e.state.selection.head) : 0;
      },
      text: () => (editor.current ? textOf.current(editor.current.state.doc) : initialText),
      undoDepth: () => (editor.current ? undoDepth(editor.current.state) : 0),
      redoDepth: () => (editor.current ? redoDepth(editor.current.state) : 0),
      undo: () => void editor.current?.commands.undo(),
      redo: () => void editor.current?.commands.redo(),
      closeHistory: () => {
        const e = editor.current;
        if (e) e.view.dispatch(closeHistory(e.state.tr));
      },
      insertAt: (offset, text) => {
        const e = editor.current;
        if (!e || e.view.composing || !e.isEditable) return null;
        const length = docToText(e.state.doc).length;
        const at = Math.max(0, Math.min(offset, length));
        const pos = offsetToPos(e.state.doc, at);
        const tr = e.state.tr.insertText(text, pos);
        tr.setSelection(TextSelection.create(tr.doc, pos + text.length));
        // Closed on both sides: neither the typing before nor after joins the step.
        e.view.dispatch(closeHistory(tr.scrollIntoView()));
        e.view.dispatch(closeHistory(e.state.tr));
        e.view.focus();
        return at + text.length;
      },
      replaceAt: (from, to, text) => {
        const e = editor.current;
        if (!e || e.view.composing || !e.isEditable) return false;
        const doc = e.state.doc;
        const length = docToText(doc).length;
        const a = offsetToPos(doc, Math.max(0, Math.min(from, length)));
        const b = offsetToPos(doc, Math.max(0, Math.min(to, length)));
        const tr = e.state.tr;
        // Line breaks become paragraphs, as typed ones do.
        const lines = text.split("\n");
        tr.insertText(lines[0], a, b);
        let at = a + lines[0].length;
        for (const line of lines.slice(1)) {
          tr.split(at);
          at += 2;
          if (line) tr.insertText(line, at);
          at += line.length;
        }
        tr.setSelection(TextSelection.create(tr.doc, at));
        e.view.dispatch(closeHistory(tr.scrollIntoView()));
        e.view.dispatch(closeHistory(e.state.tr));
        return true;
      },
      cardOffset: () => {
        const e = editor.current;
        const pos = e ? cardPos(e.state) : null;
        return e && pos !== null ? posToOffset(e.state.doc, pos) : null;
      },
      view: () => editor.current?.view ?? null,
    }),
    [initialText],
  );

  return <Framed host={host} />;
}

/** The editor's scroller in the frame that places it on the page. */
function Framed({ host }: { host: RefObject<HTMLDivElement | null> }) {
  const frame = useRef<HTMLDivElement>(null);
  useFixedSize(frame, host);
  return (
    <div ref={frame} className="chapter-editor-frame">
      <div ref={host} className="chapter-editor" />
    </div>
  );
}
