// The gap form: "调整空档" for a gap, "留出空档" after a scene without one.
// The scenes after the gap move by the difference; the tail gap changes the
// event's length and cannot be deleted.
import type { TimeUnit } from "../scene/time";
import type { Gap } from "./scenes";
import { addScene, gaps } from "./scenes";
import { shownMeasure, unitOptions } from "./duration";
import type { Core } from "./core";
import { confirmPlan } from "./impact";
import { dropGapNote, dropGapPlan, GAP_TEXTS, gapPlan, gapPlanText, isTail, type ShiftPlan } from "./plan";
import { esc } from "./markup";
import { closePop } from "./popovers";

function markup(gap: Gap, tail: boolean): string {
  const now = gap.end > gap.start ? shownMeasure(gap.start, gap.end, null) : { value: 1, unit: "d" as const };
  const drop = tail
    ? `<p class="ep-hint">${GAP_TEXTS.keepTail}</p>`
    : `<button type="button" data-g="drop">删除空档</button><p class="ep-hint">${esc(dropGapNote(gap))}</p>`;
  const add = gap.end > gap.start ? `<button type="button" data-g="add">在空档加场景</button>` : "";
  return (
    `<form class="ep-info" data-gap-form><h3>${gap.end > gap.start ? "调整空档" : "留出空档"}</h3>` +
    `<label>空档时长<input type="number" min="1" step="1" data-g="value" value="${now.value}"></label><select data-g="unit" aria-label="空档时长单位">${unitOptions(now.unit)}</select>` +
    `<p class="ep-hint" data-g="plan">${tail ? GAP_TEXTS.tail : ""}</p>${gap.end > gap.start ? drop : ""}${add}<p class="ep-error" data-info-error role="alert"></p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="submit">应用</button></form>`
  );
}

const unchanged = (p: ShiftPlan) => p.scenes.length === 0 && p.extra === 0;

export function openGap(c: Core, gap: Gap): void {
  const e = c.event();
  if (!e) return;
  const tail = isTail(e, gap);
  closePop(c);
  const pop = c.q("[data-ep-pop]");
  pop.innerHTML = markup(gap, tail);
  pop.hidden = false;
  const form = pop.querySelector("form")!;
  const error = form.querySelector("[data-info-error]")!;
  const plan = () => {
    const n = Number(form.querySelector<HTMLInputElement>('[data-g="value"]')!.value);
    const unit = form.querySelector<HTMLSelectElement>('[data-g="unit"]')!.value as TimeUnit;
    return c.s.book ? gapPlan(c.s.book, e, gap, n, unit) : "";
  };
  const show = (p: ShiftPlan | string) => {
    form.querySelector('[data-g="plan"]')!.textContent = typeof p === "string" ? p : unchanged(p) && !tail ? "" : gapPlanText(e, gap, p);
    c.s.preview = typeof p === "string" ? null : p;
    c.render();
  };
  const run = (p: ShiftPlan | string) => {
    if (typeof p === "string") return void (error.textContent = p);
    if (unchanged(p)) return closePop(c);
    confirmPlan(
      c,
      p,
      () => closePop(c),
      () => show(p),
    );
  };
  form.addEventListener("input", () => show(plan()));
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    run(plan());
  });
  pop.onclick = (ev) => {
    const choice = (ev.target as HTMLElement).closest<HTMLElement>("[data-g]")?.dataset.g;
    if (choice === "drop" && c.s.book) run(dropGapPlan(c.s.book, e, gap));
    if (choice !== "add") return;
    closePop(c);
    c.edit((ev2) => {
      const made = addScene(ev2, c.host.allocate, gap);
      if (typeof made === "string") return made;
      c.current.set(ev2.id, made.id);
      return null;
    });
  };
}

/** The gap a drawn gap piece stands for. */
export function gapOfPiece(c: Core, key: string): Gap | null {
  const e = c.event();
  const piece = c.s.layout?.byKey.get(key);
  if (!e || !piece) return null;
  return gaps(e).find((g) => g.start === piece.a && g.end === piece.b) ?? null;
}
