// What of the internal timeline the history's view text keeps: the picked
// child, the focused clip or row, and the focused field of the child panel.
import { quoted } from "../../reading/names";
import type { WeavePage } from "../../page/context";

type Focus = { scene: string } | { row: number };

export function keepChildView(
  page: WeavePage,
  inspector: HTMLElement,
  picked: () => string | null,
  selectDetail: (scene: string | null, focus: boolean) => void,
): void {
  page.keepView({
    read: () => {
      const timeline = inspector.querySelector<HTMLElement>("[data-internal-timeline]");
      if (!timeline) return {};
      const out: Record<string, unknown> = {};
      const child = picked();
      if (child) out.chapterChild = child;
      const active = document.activeElement as HTMLElement | null;
      if (active && timeline.contains(active)) {
        const clip = active.closest<HTMLElement>("[data-scene]");
        const rows = [...timeline.querySelectorAll("[data-inner-row]")];
        const focus: Focus = clip ? { scene: clip.dataset.scene! } : { row: rows.indexOf(active.closest("[data-inner-row]")!) };
        out.chapterFocus = focus;
      }
      const field = active?.closest("[data-child-panel]") ? (active.dataset.childField ?? active.dataset.endField) : undefined;
      if (field) out.childField = field;
      return out;
    },
    restore: (view) => {
      selectDetail(typeof view.chapterChild === "string" ? view.chapterChild : null, false);
      const focus = view.chapterFocus as Partial<{ scene: unknown; row: unknown }> | undefined;
      const timeline = inspector.querySelector<HTMLElement>("[data-internal-timeline]");
      if (timeline && focus && typeof focus.scene === "string") timeline.querySelector<HTMLElement>(`[data-scene="${quoted(focus.scene)}"]`)?.focus();
      else if (timeline && focus && typeof focus.row === "number") timeline.querySelectorAll<HTMLElement>("[data-inner-row]")[focus.row]?.focus();
      const field = view.childField;
      if (typeof field === "string" && /^(title|opening|ending)$/.test(field))
        inspector.querySelector<HTMLElement>(`[data-child-panel] [data-child-field="${field}"], [data-child-panel] [data-end-field="${field}"]`)?.focus();
    },
  });
}
