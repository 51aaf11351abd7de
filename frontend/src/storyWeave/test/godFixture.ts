// God mode opened from the event page of the frame fixture, and the plan
// messages it exchanges with the host.
import { mountEventPage } from "../event/mount";
import { BOOK, mountFrame, type Mounted, SESSION } from "./frameFixture";

/** Mounts the frame, opens the first scene's event page and god mode over it. */
export function openGodMode(): Mounted {
  const m = mountFrame();
  mountEventPage(m.page);
  m.init();
  m.page.openEvent("fact-e1", "fact-s1");
  document.querySelector<HTMLElement>('#weave-event-page [data-ep="god"]')!.click();
  return m;
}

export const godDialog = () => document.getElementById("weave-god-mode")!;

/** The plan messages of one type the frame sent. */
export const planMessages = (m: Mounted, type: string) => m.sent.filter((x) => x.type === `story-weave:plan-${type}`);

/** Answers a plan message as the host does. */
export const answerPlan = (m: Mounted, type: string, to: Record<string, unknown>, fields: Record<string, unknown>) =>
  m.fromHost({ type: `story-weave:plan-${type}`, bookId: BOOK, sessionId: SESSION, planId: to.planId, requestId: to.requestId, ...fields });

/** Five directions for beat `at`. */
export const fiveItems = (at: number) => [1, 2, 3, 4, 5].map((i) => ({ title: `第${at}拍之${i}`, summary: "" }));
