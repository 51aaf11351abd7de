// Steps the desktop program's story weave walks share: a press on a shown
// control by its text, and the way from the book's workspace into the weave's frame.
import assert from "node:assert/strict";
import { settle } from "./webdriver.mjs";

/** Clicks the first shown element matching `selector` whose text starts with `text` (or whose label is `text`). */
export async function press(session, selector, text) {
  const found = await settle(
    () =>
      session.run(
        (selector, text) =>
          [...document.querySelectorAll(selector)].find(
            (e) => e.getClientRects().length > 0 && (e.textContent.trim().startsWith(text) || e.getAttribute("aria-label") === text),
          ) ?? null,
        selector,
        text,
      ),
    Boolean,
    10_000,
  );
  assert.ok(found, `no ${selector} "${text}"`);
  await session.click(found);
}

/** Waits for the book's workspace and puts off the first-use question should it come within `ms`. */
export async function dismissLater(session, ms) {
  await session.waitFor("the book's workspace", () => document.querySelector('nav[aria-label="书籍工作区"]') !== null);
  const later = await settle(
    () => session.run(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "稍后再说") ?? null),
    Boolean,
    ms,
  );
  if (later) await session.click(later);
}

/** Opens 故事脉络 from the rail once the workspace shows; answers the main page's and the frame's origins. */
export async function showWeave(session) {
  await dismissLater(session, 5_000);
  await press(session, 'nav[aria-label="书籍工作区"] button', "故事脉络");
  return session.waitFor("the weave's frame, shown", () => {
    const frame = document.querySelector('iframe[title="故事脉络"]');
    if (!frame || frame.style.visibility === "hidden") return null;
    return {
      main: location.origin,
      frame: frame.contentWindow.location.origin,
    };
  });
}
