import type { Node as PmNode, ResolvedPos } from "@tiptap/pm/model";
import { Plugin, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

/** The view's DOM observer: the changes it has queued and those its observer holds, and its own read of them. */
interface Observed {
  queue: MutationRecord[];
  observer: MutationObserver | null;
  flush: () => void;
}

const observerOf = (view: EditorView): Observed | null => {
  const observed = (view as EditorView & { domObserver?: Partial<Observed> }).domObserver;
  return observed && Array.isArray(observed.queue) && typeof observed.flush === "function" ? (observed as Observed) : null;
};

/** A neighbour of a text node that takes no typed text of its edge: none, or underlined text. */
const plainNeighbour = (n: Node | null) => n === null || n instanceof Text || (n instanceof HTMLSpanElement && !n.classList.contains("ProseMirror-widget"));

/**
 * Whether a letter typed at `offset` of `node` belongs to that node in the
 * document too. Inside its text it does; at an edge, the browser may have
 * chosen the underlined name's node (whose underline does not grow) or the
 * side of an element shown in the text, where the view would put the letter
 * in another node than the browser did.
 */
function ownsEdge(node: Text, offset: number, length: number): boolean {
  if (offset > 0 && offset < length) return true;
  if (!(node.parentNode instanceof HTMLParagraphElement)) return false;
  return offset === 0 ? plainNeighbour(node.previousSibling) : plainNeighbour(node.nextSibling);
}

/**
 * The document position where `text` went into a text node of the view, or
 * null when the browser's change is anything else: the records must be one
 * change of one text node's characters that put `text` right before the
 * collapsed caret and left the rest of the node as it was.
 */
export function typedAt(view: EditorView, records: readonly MutationRecord[], text: string): number | null {
  if (records.length !== 1 || records[0].type !== "characterData") return null;
  const node = records[0].target;
  const before = records[0].oldValue;
  const now = node.nodeValue;
  if (!(node instanceof Text) || before === null || now === null || now.length !== before.length + text.length) return null;
  const sel = (view.root as Document).getSelection?.();
  if (!sel?.isCollapsed || sel.focusNode !== node) return null;
  const offset = sel.focusOffset - text.length;
  if (offset < 0 || now !== before.slice(0, offset) + text + before.slice(offset)) return null;
  if (!ownsEdge(node, offset, before.length)) return null;
  let start: number;
  try {
    start = view.posAtDOM(node, 0);
  } catch {
    return null;
  }
  // The node held what the document holds there, so the change is the typed text alone.
  const doc = view.state.doc;
  if (start + before.length > doc.content.size || textAt(doc, view.state.selection.$head, start, start + before.length) !== before) return null;
  return start + offset;
}

/**
 * The text of `from`..`to`, read from the paragraph of the editor's caret
 * when it lies there: a read by document positions walks the chapter's
 * paragraphs up to it, and the caret's place is resolved already.
 */
function textAt(doc: PmNode, $caret: ResolvedPos, from: number, to: number): string {
  if ($caret.depth > 0) {
    const start = $caret.start();
    if (from >= start && to <= $caret.end()) return $caret.parent.textBetween(from - start, to - start);
  }
  return doc.textBetween(from, to);
}

/**
 * A typed character is put into the document from what the input event
 * says, instead of the view reading the page back and comparing it with the
 * document: the browser has already written it, as in any editable text,
 * and the view then finds its text node and caret already as they should be.
 * Only a plain character typed at a collapsed caret takes this path; a
 * composition, typing over a selection, a replacement the browser chose
 * itself (autocorrect, a spelling fix) and any change that is not exactly the
 * typed text stay with the view's own reading of the page.
 *
 * Heard at the window ahead of every other listener: the view's observer
 * reads the page in the first microtask after the change, and a browser runs
 * microtasks after each listener of an event it dispatches. `heard` is told
 * of every input event first, so that whoever follows them needs no listener
 * of its own.
 */
export function typedText(composing: () => boolean, heard?: (event: Event) => void): Plugin {
  return new Plugin({
    view: (view) => {
      const win = view.dom.ownerDocument.defaultView;
      const typed = (event: Event) => {
        heard?.(event);
        const input = event as InputEvent;
        const text = input.data;
        if (input.inputType !== "insertText" || input.isComposing || view.composing || composing() || !text || /[\r\n]/.test(text)) return;
        if (!(input.target instanceof Node) || !view.dom.contains(input.target)) return;
        const observed = observerOf(view);
        if (!observed || observed.queue.length > 0 || !observed.observer) return;
        const records = observed.observer.takeRecords();
        const at = view.state.selection instanceof TextSelection ? typedAt(view, records, text) : null;
        if (at === null) {
          // Read by the view as it would have been.
          observed.queue.push(...records);
          observed.flush();
          return;
        }
        const insert = () => {
          const tr = view.state.tr.insertText(text, at);
          return tr.setSelection(TextSelection.create(tr.doc, at + text.length)).scrollIntoView();
        };
        if (!view.someProp("handleTextInput", (f) => f(view, at, at, text, insert))) view.dispatch(insert());
      };
      win?.addEventListener("input", typed, true);
      return { destroy: () => win?.removeEventListener("input", typed, true) };
    },
  });
}
