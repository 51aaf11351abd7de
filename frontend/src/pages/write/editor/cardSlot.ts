// One element shown inside the text at a position that follows the edits
// around it; an edit that deletes its place leaves it displaced. The text
// after it that it would replace is marked while it stands.
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

/** What the page shows in the text: an element of its own at a text offset. */
export interface CardSlot {
  offset: number;
  element: HTMLElement;
  /** The end offset of the text after it that it would replace; null or absent for none. */
  until?: number | null;
}

interface Placed {
  pos: number;
  element: HTMLElement;
  until?: number | null;
}

/** The class of the text the card would replace. */
export const REPLACED_CLASS = "continue-replaced";

const key = new PluginKey<Placed | null>("cardSlot");

/** Shows `placed` (or nothing) from this transaction on, outside the undo history. */
export function placeCard(tr: Transaction, placed: Placed | null): Transaction {
  return tr.setMeta(key, { placed }).setMeta("addToHistory", false);
}

/** The card's position now; null without a card or once its place was deleted. */
export function cardPos(state: EditorState): number | null {
  return key.getState(state)?.pos ?? null;
}

export function cardSlotPlugin(): Plugin<Placed | null> {
  return new Plugin<Placed | null>({
    key,
    state: {
      init: () => null,
      apply(tr, value) {
        const meta = tr.getMeta(key) as { placed: Placed | null } | undefined;
        if (meta) return meta.placed;
        if (!value || !tr.docChanged) return value;
        const mapped = tr.mapping.mapResult(value.pos, 1);
        if (mapped.deleted) return null;
        return { ...value, pos: mapped.pos, until: value.until == null ? null : tr.mapping.map(value.until, -1) };
      },
    },
    props: {
      decorations(state) {
        const placed = key.getState(state);
        if (!placed) return null;
        const card = Decoration.widget(placed.pos, placed.element, { side: 1, ignoreSelection: true, stopEvent: () => true });
        const { until } = placed;
        const marked = until != null && until > placed.pos ? [Decoration.inline(placed.pos, until, { class: REPLACED_CLASS })] : [];
        return DecorationSet.create(state.doc, [card, ...marked]);
      },
    },
  });
}
