// The story weave page as a person sees it, in the four looks: a book whose
// weave has two story lines, an event with scenes, a collapsed fold and
// tellings. The fold band stands out on a dark page as on a light one, the
// tour's bubble keeps clear of the time axis's story line buttons, and a bar
// dragged at the small window leaves the inspector as it was.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { invokeOk, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { weaveBook, weaveOf } from "./weave_steps.mjs";
import { dragTo } from "./world_steps.mjs";

const DAY = 1440;
const overlap = (a, b) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

/**
 * How far apart the light and the dark stripes of a picture stand: the
 * contrast ratio between its 90th and 10th percentile of luminance, the
 * picture decoded by the page itself.
 */
function stripeContrast(page, png) {
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const pixels = context.getImageData(0, 0, img.width, img.height).data;
    const channel = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    const lum = [];
    for (let i = 0; i < pixels.length; i += 4)
      lum.push(0.2126 * channel(pixels[i] / 255) + 0.7152 * channel(pixels[i + 1] / 255) + 0.0722 * channel(pixels[i + 2] / 255));
    lum.sort((a, b) => a - b);
    const at = (q) => lum[Math.floor(q * (lum.length - 1))];
    return (at(0.9) + 0.05) / (at(0.1) + 0.05);
  }, png.toString("base64"));
}

/** A box once it stands still: the axis lays its lanes out again over a frame or two after a resize. */
async function steadyBox(locator) {
  let last = null;
  for (let i = 0; i < 50; i++) {
    const box = await locator.boundingBox();
    if (box && last && JSON.stringify(box) === JSON.stringify(last)) return box;
    last = box;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return last;
}

const fact = (id, title, track, start, end, extra = {}) => ({ id, title, track, start, end, startClock: false, endClock: false, note: "", beats: [], ...extra });

/** A weave to look at: two lines over sixty days, twenty untold days folded in the middle. */
function lookedAtWeave(base) {
  return {
    ...base,
    axisRange: { start: 0, end: 60 * DAY },
    tracks: [
      { id: "t1", title: "主线", color: 0, hidden: false },
      { id: "t2", title: "暗线", color: 1, hidden: false },
    ],
    facts: [
      fact("e1", "渡口夜谈", "t1", 2 * DAY, 8 * DAY),
      fact("s1", "登船", "t1", 2 * DAY, 4 * DAY, { parentId: "e1" }),
      fact("s2", "夜雨", "t1", 5 * DAY, 8 * DAY, { parentId: "e1" }),
      fact("e2", "回城", "t1", 40 * DAY, 44 * DAY),
      fact("e3", "密信", "t2", 6 * DAY, 12 * DAY),
      fact("e4", "旧案", "t2", 45 * DAY, 50 * DAY),
    ],
    timeFolds: [{ start: 14 * DAY, end: 34 * DAY, collapsed: true }],
    parts: base.parts.map((part, i) =>
      i === 0
        ? {
            ...part,
            occurrences: [
              { id: "o1", factId: "e1", unitId: null, from: 0, span: 2, note: "", beats: [] },
              { id: "o2", factId: "e3", unitId: null, from: 2, span: 1, note: "", beats: [] },
            ],
          }
        : part,
    ),
  };
}

describe("the story weave's looks", { timeout: 240_000 }, () => {
  const book = weaveBook(
    { file: "脉络样子.dirad", title: "脉络样子" },
    {
      prepare: async ({ host, bookPath }) => {
        const first = await invokeOk(host, bookPath, "story_weave_read");
        const saved = await invokeOk(host, bookPath, "story_weave_save", { expectedRevision: first.revision, document: lookedAtWeave(first.document) });
        assert.equal(saved.status, "saved", JSON.stringify(saved));
      },
    },
  );
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();

  it("opens on the weave", async () => {
    await weave().open();
    await frame().locator('.sw-bar[data-fact="e1"]').waitFor(WAIT);
  });

  it("draws the fold band with as much contrast on a dark page as on a light one", async () => {
    const found = {};
    for (const look of LOOKS.filter((l) => l.width === 1400)) {
      await useLook(book.page, look);
      // The frame takes the theme by a message of its own, after the main page.
      await frame().locator(`html[data-theme="${look.theme}"]`).waitFor({ state: "attached", ...WAIT });
      await frame()
        .locator("html")
        .evaluate(() =>
          Promise.all(
            document
              .getAnimations()
              .filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime))
              .map((a) => a.finished.catch(() => undefined)),
          ),
        );
      const band = frame().locator(".sw-fold-band").first();
      const box = await steadyBox(band);
      // A strip of the band between the lanes' top and bottom, clear of the bars.
      found[look.theme] = await stripeContrast(book.page, await book.page.screenshot({ clip: { x: box.x + 2, y: box.y + 4, width: Math.max(4, box.width - 4), height: 40 } }));
    }
    console.log(`fold band stripes: light ${found.light.toFixed(3)}:1, dark ${found.dark.toFixed(3)}:1`);
    assert.ok(found.light > 1.05, `the light band shows: ${found.light}`);
    // What the stripes add above no contrast at all (1:1), the dark look at least three quarters of the light one's.
    assert.ok(found.dark - 1 >= (found.light - 1) * 0.75, `the dark band ${found.dark} against the light ${found.light}`);
  });

  it("keeps the tour's bubbles clear of the frame's buttons at the usual window", async () => {
    await useLook(book.page, LOOKS[0]);
    await book.page.getByRole("button", { name: "故事脉络说明" }).click();
    const buttons = frame().locator("#weave-root button:visible, #weave-root [role='button']:visible");
    for (const target of ["weave.reading", "weave.facts", "weave.reading", "weave.import", "weave.history"]) {
      const step = book.page.locator(`.tour-bubble[data-tour-step="${target}"]:not([hidden])`);
      await step.waitFor(WAIT);
      // Placed once the target's box is known.
      await book.page.waitForTimeout(300);
      await shoot(book.page, `story-weave-tour-${target}`, LOOKS[0]);
      const bubble = await step.boundingBox();
      const covered = [];
      for (let i = 0; i < (await buttons.count()); i += 1) {
        const box = await buttons.nth(i).boundingBox();
        // A graze of a pixel or two along an edge is no cover.
        if (box && overlap(bubble, { x: box.x + 2, y: box.y + 2, width: box.width - 4, height: box.height - 4 }) > 0) covered.push((await buttons.nth(i).getAttribute("aria-label")) ?? (await buttons.nth(i).textContent()));
      }
      assert.deepEqual(covered, [], `the bubble of ${target} at ${JSON.stringify(bubble)} covers buttons`);
      await step.locator(".tour-next").click();
    }
    await book.page.locator(".tour-bubble").waitFor({ state: "detached", ...WAIT });
  });

  it("opens the event page and the inspector for a click on a bar at the small window, never for a drag", async () => {
    await useLook(book.page, LOOKS[2]);
    const inspector = frame().locator("#weave-inspector");
    const bar = frame().locator('.sw-bar[data-fact="e3"]');
    await bar.waitFor(WAIT);
    // The lanes are laid out again over a frame or two after the resize.
    const box = await steadyBox(bar);
    await dragTo(book.page, bar, { x: box.x + box.width / 2 + 60, y: box.y + box.height / 2 });
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);
    assert.equal(await inspector.isHidden(), true, "no inspector after a drag");
    await frame().locator('.sw-bar[data-fact="e4"]').click();
    await weave().eventPage().waitFor({ state: "visible", ...WAIT });
    await shoot(book.page, "event-page", LOOKS[2]);
    await weave().backFromEventPage();
    await inspector.waitFor({ state: "visible", ...WAIT });
    assert.equal(await inspector.getAttribute("data-record"), "e4");
  });

  for (const look of LOOKS) {
    it(`shows the page in the ${look.name} look`, async () => {
      await useLook(book.page, look);
      await frame().locator(".sw-fold-band").first().waitFor(WAIT);
      await shoot(book.page, "story-weave", look);
    });
  }
});
