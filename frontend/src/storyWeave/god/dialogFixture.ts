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
