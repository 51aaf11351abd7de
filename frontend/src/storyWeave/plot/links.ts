// The links both inspectors show for an event or scene: buttons for the
// inspiration pictures its note names, and its material references.
import type { WeavePage } from "../page/context";
import { esc } from "../world/render";

/** The distinct picture numbers a note names as "〔灵感图 #N〕", in order. */
export function pictureIds(note: string): string[] {
  return [...new Set([...note.matchAll(/〔灵感图 #(\d+)〕/g)].map((m) => m[1]))];
}

/** Buttons for the note's pictures; none while pictures are switched off. */
export function pictureLinks(page: WeavePage, note: string): string {
  if (!page.model.flags.pictures) return "";
  const buttons = pictureIds(note).map((n) => `<button type="button" data-link-act="picture" data-picture="${n}" data-no-operation>查看灵感图 #${n}</button>`);
  return buttons.length ? `<p class="sw-links">${buttons.join("")}</p>` : "";
}

/** "现实参照": the material links of the record, a source button when the module is on and the item has an address. */
export function materialLinks(page: WeavePage, id: string): string {
  const flags = page.model.flags;
  const target = `event:${id}`;
  const links = (flags.materialsLinks ?? []).filter((l) => l.target === target);
  if (links.length === 0) return "";
  const rows = links.map((l) => {
    const title = esc(l.item.citation?.title ?? "");
    const source =
      flags.materials && l.item.citation?.url
        ? `<button type="button" data-link-act="source" data-target="${esc(target)}" data-material="${l.item.id}" data-no-operation>${title} ↗</button>`
        : title;
    return `<li>${esc(l.item.text)} ${source}</li>`;
  });
  return `<h4>现实参照</h4><ul class="sw-materials">${rows.join("")}</ul>`;
}

/** Both link kinds of a record with its note. */
export const recordLinks = (page: WeavePage, id: string, note: string) => pictureLinks(page, note) + materialLinks(page, id);

const mounted = new WeakSet<HTMLElement>();

/** Posts the links' messages to the host; a second call does nothing. */
export function mountLinks(page: WeavePage): void {
  const panel = page.el("weave-inspector");
  if (mounted.has(panel)) return;
  mounted.add(panel);
  panel.addEventListener("click", (e) => {
    const button = (e.target as HTMLElement).closest<HTMLElement>("[data-link-act]");
    if (!button) return;
    if (button.dataset.linkAct === "picture") page.send({ type: "story-weave:view-inspiration", id: Number(button.dataset.picture) });
    else page.send({ type: "story-weave:materials-source", target: button.dataset.target!, id: Number(button.dataset.material) });
  });
}
