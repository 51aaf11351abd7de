// The editor's list of card names: shown under the caret after typed text
// (an input method's chosen characters included) that starts a card name.
// Tab takes the highlighted name; Enter takes it only once the arrows have
// moved through the list, so a plain Enter still starts a new paragraph.
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { RestTimer } from "./restTimer";
import { LOOK_BACK, type Suggestion, type TermTable } from "./termCompletion";

export const termPopupKey = new PluginKey("termPopup");
/** How long typing rests before the list looks at the text before the caret, and the longest steady typing waits. */
export const TERM_REST_MS = 60;
const TERM_MAX_MS = 300;
/** The keys the list takes while it shows. */
const LIST_KEYS = new Set(["ArrowDown", "ArrowUp", "Tab", "Enter", "Escape"]);

/** The few characters before an empty selection, within its paragraph; null otherwise. */
export function textBeforeCaret(state: EditorState): string | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const $head = selection.$head;
  if (!$head.parent.isTextblock) return null;
  const at = $head.parentOffset;
  return $head.parent.textBetween(Math.max(0, at - LOOK_BACK * 2), at, undefined, "\ufffc");
}

class TermPopupView {
  private readonly box: HTMLDivElement;
  private items: Suggestion[] = [];
  private active = 0;
  private moved = false;
  /** Set by a taken name or Escape: nothing shows until the text changes again. */
  private quiet = false;
  private taking = false;
  // The list follows typing once it rests; a key the list may take reads it first.
  private readonly typed = new RestTimer(TERM_REST_MS, TERM_MAX_MS, () => {
    if (!this.view.composing) this.refresh();
  });

  constructor(
    private readonly view: EditorView,
    private readonly table: () => TermTable | null,
  ) {
    this.box = document.createElement("div");
    this.box.className = "term-popup";
    this.box.setAttribute("role", "listbox");
    this.box.setAttribute("aria-label", "设定词提示");
    this.box.hidden = true;
    // Pressing keeps the caret in the text.
    this.box.addEventListener("mousedown", (e) => {
      e.preventDefault();
      const option = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
      if (option) this.take(Number(option.dataset.index));
    });
    view.dom.parentElement?.appendChild(this.box);
  }

  update(view: EditorView, previous: EditorState | null) {
    if (view.composing) return this.hide();
    // A new document object is a change; comparing the two would walk every paragraph on each keystroke.
    const docChanged = previous === null || previous.doc !== view.state.doc;
    if (docChanged && !this.taking) this.quiet = false;
    if (this.quiet) return this.hide();
    if (!docChanged) {
      if (previous && !previous.selection.eq(view.state.selection)) this.hide();
      return;
    }
    // Names shown stay as they are until typing rests.
    this.typed.poke();
  }

  /** Reads the text before the caret again and shows what completes it. */
  refresh() {
    this.typed.cancel();
    const table = this.table();
    const before = textBeforeCaret(this.view.state);
    const items = table && before ? table.suggest(before) : [];
    if (items.length === 0) return this.hide();
    this.items = items;
    this.active = 0;
    this.moved = false;
    this.render();
    this.place();
  }

  private render() {
    this.box.replaceChildren(
      ...this.items.map((item, i) => {
        const option = document.createElement("div");
        option.setAttribute("role", "option");
        option.id = `term-option-${i}`;
        option.dataset.index = String(i);
        option.setAttribute("aria-selected", String(i === this.active));
        option.className = i === this.active ? "term-option is-active" : "term-option";
        option.textContent = item.term;
        if (item.card !== item.term) {
          const note = document.createElement("small");
          note.textContent = item.card;
          option.append(note);
        }
        return option;
      }),
    );
    this.box.hidden = false;
    this.view.dom.setAttribute("aria-activedescendant", `term-option-${this.active}`);
  }

  private place() {
    const parent = this.box.offsetParent as HTMLElement | null;
    try {
      // Under the start of what was typed, which the chosen name replaces.
      const head = this.view.state.selection.head;
      const at = this.view.coordsAtPos(Math.max(0, head - (this.items[0]?.typed ?? 0)));
      const origin = parent?.getBoundingClientRect() ?? { left: 0, top: 0 };
      this.box.style.left = `${Math.max(0, at.left - origin.left + (parent?.scrollLeft ?? 0))}px`;
      this.box.style.top = `${at.bottom - origin.top + (parent?.scrollTop ?? 0) + 4}px`;
    } catch {
      // A layout without geometry still lists the names at the editor's corner.
    }
  }

  hide() {
    this.typed.cancel();
    if (this.box.hidden) return;
    this.box.hidden = true;
    this.items = [];
    this.view.dom.removeAttribute("aria-activedescendant");
  }

  get open() {
    return !this.box.hidden && this.items.length > 0;
  }

  /** Keys while the list shows; true when taken. */
  key(event: KeyboardEvent): boolean {
    if (event.isComposing || this.view.composing) return false;
    if (this.typed.pending && LIST_KEYS.has(event.key)) this.typed.flush();
    if (!this.open) return false;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const n = this.items.length;
      this.active = (this.active + (event.key === "ArrowDown" ? 1 : n - 1)) % n;
      this.moved = true;
      this.render();
      return true;
    }
    if (event.key === "Tab" && !event.shiftKey) return this.take(this.active);
    if (event.key === "Enter" && this.moved) return this.take(this.active);
    if (event.key === "Escape") {
      this.quiet = true;
      this.hide();
      return true;
    }
    return false;
  }

  private take(index: number): boolean {
    const item = this.items[index];
    if (!item) return false;
    const { state } = this.view;
    const head = state.selection.head;
    this.quiet = true;
    this.hide();
    this.taking = true;
    try {
      this.view.dispatch(state.tr.insertText(item.term, head - item.typed, head).scrollIntoView());
    } finally {
      this.taking = false;
    }
    this.view.focus();
    return true;
  }

  destroy() {
    this.typed.cancel();
    this.box.remove();
  }
}

/** The list as an editor extension; `table` answers the current terms, or null when switched off. */
export function termCompletion(table: () => TermTable | null) {
  let current: TermPopupView | null = null;
  return Extension.create({
    name: "termCompletion",
    // Ahead of the paragraph's Enter and the page's own keys.
    priority: 1100,
    addProseMirrorPlugins() {
      return [
        new Plugin({
          key: termPopupKey,
          view: (view) => {
            current = new TermPopupView(view, table);
            return {
              update: (v, prev) => current?.update(v, prev),
              destroy: () => {
                current?.destroy();
                current = null;
              },
            };
          },
          props: {
            handleKeyDown: (_view, event) => current?.key(event) ?? false,
            handleDOMEvents: {
              // The chosen characters are in the text by the time the composition has ended.
              compositionend: () => {
                window.setTimeout(() => current?.refresh(), 0);
                return false;
              },
              blur: () => {
                current?.hide();
                return false;
              },
            },
          },
        }),
      ];
    },
  });
}
