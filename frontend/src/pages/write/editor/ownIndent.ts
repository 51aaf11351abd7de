/**
 * Paragraphs that begin with the author's own indent (full-width spaces,
 * U+3000, or plain ones) get the OWN_INDENT class, which drops the editor's
 * first-line indent, so such a paragraph is not indented twice. The text
 * stays as typed.
 *
 * Only the paragraphs a transaction touched are looked at again, so a
 * keystroke costs the same in a long chapter as in a short one; a letter
 * typed after a paragraph's first character changes nothing to look at.
 */
import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export const OWN_INDENT = "has-own-indent";

const LEADING_SPACE = /^[\u3000 \t]/;
const ownIndentKey = new PluginKey<DecorationSet>("ownIndent");

/** Sets the decorations of the paragraphs between `from` and `to` afresh. */
function redecorate(set: DecorationSet, doc: PmNode, from: number, to: number): DecorationSet {
  const stale: Decoration[] = [];
  const fresh: Decoration[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    // find() also answers a neighbour that ends where this one starts.
    stale.push(...set.find(pos, pos + node.nodeSize).filter((d) => d.from === pos));
    if (LEADING_SPACE.test(node.textContent)) fresh.push(Decoration.node(pos, pos + node.nodeSize, { class: OWN_INDENT }));
    return false;
  });
  return set.remove(stale).add(doc, fresh);
}

/**
 * True when `start`–`end` of `doc` was inserted inside one paragraph, after
 * its first character: nothing was removed, so the paragraph's mark followed
 * it, and what it begins with is as it was. A typed letter is such a change.
 */
function insertedAfterFirst(doc: PmNode, start: number, end: number, removed: boolean): boolean {
  if (removed) return false;
  const at = doc.resolve(start);
  return at.parent.isTextblock && at.parentOffset > 0 && end <= at.end();
}

function afterChange(set: DecorationSet, tr: Transaction): DecorationSet {
  let next = set.map(tr.mapping, tr.doc);
  // Each step's changed range, carried through the steps after it to the new document.
  tr.mapping.maps.forEach((map, i) => {
    const later = i + 1 < tr.mapping.maps.length ? tr.mapping.slice(i + 1) : null;
    map.forEach((oldStart, oldEnd, start, end) => {
      const from = later ? later.map(start, -1) : start;
      const to = later ? later.map(end, 1) : end;
      if (!insertedAfterFirst(tr.doc, from, to, oldEnd > oldStart)) next = redecorate(next, tr.doc, from, to);
    });
  });
  return next;
}

export const OwnIndent = Extension.create({
  name: "ownIndent",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: ownIndentKey,
        state: {
          init: (_config, state) => redecorate(DecorationSet.empty, state.doc, 0, state.doc.content.size),
          apply: (tr, set) => (tr.docChanged ? afterChange(set, tr) : set),
        },
        props: { decorations: (state) => ownIndentKey.getState(state) },
      }),
    ];
  },
});
