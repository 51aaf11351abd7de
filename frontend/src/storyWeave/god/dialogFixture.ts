// The god mode dialog opened from the event page of the frame fixture, for
// the dialog's tests: its parts, its buttons and the host's answers.
import { mountEventPage } from "../event/mount";
import { BOOK, mountFrame, type Mounted, SESSION } from "../test/frameFixture";

let m: Mounted;

/** Mounts the frame with the event page, opens the first event's scene and god mode over it. */
export function mountGod(): Mounted {
  m = mountFrame();
  mountEventPage(m.page);
  m.init();
  m.page.openEvent("fact-e1", "fact-s1");
  document.querySelector<HTMLElement>('#weave-event-page [data-ep="god"]')!.click();
  return m;
}

export const dialog = () => document.getElementById("weave-god-mode")!;
export const q = <T extends HTMLElement>(sel: string) => dialog().querySelector<T>(sel)!;
export const press = (sel: string) => q(sel).dispatchEvent(new MouseEvent("click", { bubbles: true }));
export const plans = (type: string) => m.sent.filter((x) => x.type === `story-weave:plan-${type}`);
/** Answers a plan message as the host does, for the same plan and request. */
export const answer = (type: string, to: Record<string, unknown>, fields: Record<string, unknown>) =>
  m.fromHost({ type: `story-weave:plan-${type}`, bookId: BOOK, sessionId: SESSION, planId: to.planId, requestId: to.requestId, ...fields });

/** Five directions for beat `at`. */
export const fiveItems = (at: number) => [1, 2, 3, 4, 5].map((i) => ({ title: `第${at}拍之${i}`, summary: "" }));

/** Sets the setup's total and, when given, its start and end texts, as the author does. */
export function setUp(total: number, ends?: [string, string]): void {
  const select = q<HTMLSelectElement>("[data-gm-total]");
  select.value = String(total);
  select.dispatchEvent(new Event("change", { bubbles: true }));
  if (!ends) return;
  for (const [sel, text] of [
    ["[data-gm-start]", ends[0]],
    ["[data-gm-end]", ends[1]],
  ]) {
    const f = q<HTMLTextAreaElement>(sel);
    f.value = text;
    f.dispatchEvent(new Event("input", { bubbles: true }));
  }
}
