// How quickly the 伏笔 and 人物出场 pages are ready on a very big book, and
// how many bytes of command answers each waits for: 10,000 chapters of about
// 640 characters, 500 person cards named throughout, 3,000 registered
// foreshadow passages in 300 chapters; then its double. Each page is timed
// from the click on its rail button to the frame that shows it, on the first
// visit and on a return after 写作. The floor is the same click on a
// three-chapter book of three cards and ten passages in the same run; the
// big book is also held to the same book at 200 chapters (its passages in
// proportion), time and bytes; the double is held to its book. Run as `node e2e/bench/clue_cast.mjs`
// (CLUE_CAST_SCALE=0.1 builds a tenth of each book, for a quick look).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { WAIT } from "../app.mjs";
import { importBigBook } from "../bigbook.mjs";
import { armClickToFrame, figure, isMain, runBench } from "./bench.mjs";
import { cardNames } from "./lore.mjs";

const SCALE = Number(process.env.CLUE_CAST_SCALE ?? 1);
const BOOK = {
  chapters: Math.round(10_000 * SCALE),
  cards: Math.round(500 * SCALE),
  passageChapters: Math.round(300 * SCALE),
};
const PER_CHAPTER = 10;
const ROUNDS = 3;

// Fills the registry straight in the file: in each of `count` chapters spread
// over the book, nine clue passages and a reveal linked to five of them. The
// source hash is the book's own (FNV-1a 64 over the length and the bytes);
// the last chapter's first clue quotes a text no longer there.
const FILL = `
import sqlite3, struct, sys
file, count, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def source_hash(text):
    data = text.encode("utf-8")
    h = 0xcbf29ce484222325
    for b in struct.pack("<Q", len(data)) + data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h
db = sqlite3.connect(file, timeout=10)
rows = db.execute("SELECT id, title, content FROM chapters ORDER BY id").fetchall()
step = max(1, len(rows) // count)
for c in range(min(count, len(rows))):
    cid, title, text = rows[c * step]
    h = source_hash(text)
    clues = []
    for k in range(per):
        start = k * 20 + 3
        quote = text[start:start + 6]
        unique = 1 if text.count(quote) == 1 else 0
        if c == min(count, len(rows)) - 1 and k == 0:
            quote = "已不在正文里"
        cur = db.execute("INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", (cid, cid, title, quote, start, start + 6, h, unique))
        anchor = cur.lastrowid
        if k == per - 1:
            reveal = db.execute("INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES (?, 'reveal', ?)", ("揭示%d" % c, anchor)).lastrowid
            for clue in clues[:5]:
                db.execute("INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (?, ?, 'manual', '')", (clue, reveal))
        else:
            clues.append(db.execute("INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (?)", (anchor,)).lastrowid)
db.commit()
`;

/** A book of `chapters` chapters naming `cards` cards, with passages in `passageChapters` of them. */
async function makeBook(
  host,
  { file, title, chapters, cards, passageChapters },
) {
  const names = cardNames(cards);
  const naming = (i, text) =>
    `${names[i % cards]}说：${text}${names[(i * 7 + 1) % cards]}和${names[(i * 13 + 5) % cards]}`;
  const started = Date.now();
  const path = await importBigBook(host, {
    file,
    title,
    chapters,
    chars: 640,
    content: naming,
  });
  execFileSync("python3", [
    "-c",
    FILL,
    path,
    String(passageChapters),
    String(PER_CHAPTER),
  ]);
  assert.equal((await host.invoke("main", "open_book", { path })).ok, true);
  for (const name of names) {
    const made = await host.invoke("main", "create_entity", {
      bookPath: path,
      activeDraftId: 1,
      kind: "person",
      name,
    });
    assert.equal(made.ok, true, JSON.stringify(made));
  }
  return {
    path,
    label: `${chapters} chapters, ${cards} cards, ${passageChapters * PER_CHAPTER} passages`,
    built: Date.now() - started,
  };
}

const PAGES = {
  伏笔: () => !!document.querySelector(".fl-page .fl-cell"),
  人物出场: () =>
    !!document.querySelector(".appearance-grid .appearance-person"),
};

/** Ms from the click on `section` to its frame, and the answers' bytes by command with when each had come. */
async function visit(page, section) {
  const sent = [];
  const onResponse = (response) => {
    if (new URL(response.url()).pathname !== "/ipc/invoke") return;
    const cmd = JSON.parse(response.request().postData() ?? "{}").cmd;
    const timing = response.request().timing();
    sent.push(
      response.body().then((body) => ({
        cmd,
        bytes: body.length,
        at: timing.startTime,
        end: timing.startTime + timing.responseEnd,
      })),
    );
  };
  page.on("response", onResponse);
  await armClickToFrame(page, "pageShown", PAGES[section]);
  await page
    .getByRole("navigation", { name: "书籍工作区" })
    .getByRole("button", { name: section, exact: true })
    .click();
  const { ms, at } = await page.evaluate(() => window.pageShown);
  // Answers that were still coming when the frame showed count as what the page waited for too.
  await page.waitForTimeout(300);
  page.off("response", onResponse);
  const answers = (await Promise.all(sent)).filter((a) => a.at <= at + ms);
  const byCommand = {};
  for (const a of answers) {
    const seen = byCommand[a.cmd] ?? { bytes: 0, end: 0 };
    byCommand[a.cmd] = {
      bytes: seen.bytes + a.bytes,
      end: Math.max(seen.end, a.end - at),
    };
  }
  return { ms, bytes: answers.reduce((n, a) => n + a.bytes, 0), byCommand };
}

/** One scroll of the chapter table after a first visit: the answers it sent for, bytes and when the last had come. */
async function scrollTable(page) {
  const sent = [];
  const onResponse = (response) => {
    if (new URL(response.url()).pathname !== "/ipc/invoke") return;
    const cmd = JSON.parse(response.request().postData() ?? "{}").cmd;
    sent.push(
      response
        .body()
        .then((body) => ({ cmd, bytes: body.length, at: Date.now() })),
    );
  };
  page.on("response", onResponse);
  const started = Date.now();
  await page.locator(".fl-table-cells").evaluate((el) => {
    el.scrollTop = 1600;
  });
  await page.waitForTimeout(1500);
  const answers = await Promise.all(sent);
  page.off("response", onResponse);
  return {
    ms: Math.max(0, ...answers.map((a) => a.at - started)),
    bytes: answers.reduce((n, a) => n + a.bytes, 0),
    commands: answers.map((a) => a.cmd).join(", ") || "none",
  };
}

/**
 * The 伏笔 page's interactions after a first visit, each timed from its click
 * to the frame that shows its result (the tests run in the page: no closures).
 */
const listReady = () =>
  !!document.querySelector(".fl-list [data-scene]") &&
  !document.querySelector(".fl-list .fl-loading");
const ACTS = [
  {
    name: "mode switch to 未揭示",
    click: (page) => page.locator('.fl-modes [role="tab"]').nth(1).click(),
    shown: () =>
      !!document.querySelector(
        '.fl-modes [role="tab"]:nth-child(2)[aria-selected="true"]',
      ) &&
      !!document.querySelector(".fl-list [data-scene]") &&
      !document.querySelector(".fl-list .fl-loading"),
  },
  {
    name: "more rows of a card",
    count: (page) => page.locator(".fl-list .fl-row-item").count(),
    click: (page) => page.locator(".fl-more-rows").first().click(),
    shown: (before) =>
      document.querySelectorAll(".fl-list .fl-row-item").length > before,
  },
  {
    name: "mode switch back to 已揭示",
    click: (page) => page.locator('.fl-modes [role="tab"]').nth(0).click(),
    shown: () =>
      !!document.querySelector(
        '.fl-modes [role="tab"]:nth-child(1)[aria-selected="true"]',
      ) &&
      !!document.querySelector(".fl-list [data-scene]") &&
      !document.querySelector(".fl-list .fl-loading"),
  },
  {
    name: "more cards",
    count: (page) => page.locator(".fl-list [data-scene]").count(),
    click: (page) => page.locator(".fl-more").click(),
    shown: (before) =>
      document.querySelectorAll(".fl-list [data-scene]").length > before,
  },
  {
    name: "chapter-cell click",
    click: (page) => page.locator(".fl-cell:not(.level-0)").first().click(),
    shown: () =>
      !!document.querySelector(".fl-chapter-panel") &&
      !!document.querySelector(".fl-list [data-scene]") &&
      !document.querySelector(".fl-list .fl-loading"),
  },
  {
    name: "去看看 to the passage to check",
    click: (page) => page.getByRole("button", { name: "去看看" }).click(),
    shown: () => !!document.querySelector(".fl-list .fl-row-item.is-focus [data-anchor]"),
  },
  {
    name: "pin a card",
    click: (page) => page.locator(".fl-list [data-scene] .fl-card-head").first().click(),
    shown: () => !!document.querySelector(".fl-list .fl-card.is-pinned"),
  },
  {
    name: "换一个揭示 in the pinned card",
    click: (page) => page.locator(".fl-list .fl-card.is-pinned").getByRole("button", { name: "换一个揭示" }).first().click(),
    shown: () => !!document.querySelector('.fs-edit-choices [role="option"], .fs-edit-empty'),
  },
];

async function interactions(page) {
  const out = {};
  for (const act of ACTS) {
    const sent = [];
    const onResponse = (response) => {
      if (new URL(response.url()).pathname !== "/ipc/invoke") return;
      const cmd = JSON.parse(response.request().postData() ?? "{}").cmd;
      sent.push(response.body().then((body) => ({ cmd, bytes: body.length })));
    };
    // A list that fits its first cards has no "more", a card that fits its first rows none of its own.
    const more = {
      "more cards": ".fl-more",
      "more rows of a card": ".fl-more-rows",
    }[act.name];
    if (more && (await page.locator(more).count()) === 0) continue;
    const before = act.count ? await act.count(page) : null;
    page.on("response", onResponse);
    await armClickToFrame(page, "actShown", act.shown, () => ({}), before);
    await act.click(page);
    const { ms } = await Promise.race([
      page.evaluate(() => window.actShown),
      page.waitForTimeout(20_000).then(async () => {
        const list = await page
          .locator(".fl-list")
          .evaluate((el) => el.textContent.slice(0, 200));
        throw new Error(`${act.name} did not show within 20 s: ${list}`);
      }),
    ]);
    await page.waitForTimeout(300);
    page.off("response", onResponse);
    const answers = await Promise.all(sent);
    const byCommand = {};
    for (const a of answers)
      byCommand[a.cmd] = {
        bytes: (byCommand[a.cmd]?.bytes ?? 0) + a.bytes,
        end: ms,
      };
    out[act.name] = {
      ms,
      bytes: answers.reduce((n, a) => n + a.bytes, 0),
      byCommand,
    };
  }
  // The last act leaves the edit dialog open.
  const dialog = page.locator(".fs-edit-dialog");
  if (await dialog.count()) {
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
  }
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** First visits (each on a fresh page) and return visits of both pages, medians of ROUNDS. */
async function measure(app, book) {
  assert.equal(
    (await app.host.invoke("main", "open_book", { path: book.path })).ok,
    true,
  );
  const out = {};
  for (const section of Object.keys(PAGES)) {
    const first = [];
    const back = [];
    // Round −1 warms the page's code up and is not counted.
    for (let r = -1; r < ROUNDS; r++) {
      const page = await app.openPage({ ready: "书籍工作区", section: "写作" });
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.getByRole("complementary", { name: "章节" }).waitFor(WAIT);
      const one = await visit(page, section);
      if (section === "伏笔") {
        one.scroll = await scrollTable(page);
        one.acts = await interactions(page);
      }
      await page
        .getByRole("navigation", { name: "书籍工作区" })
        .getByRole("button", { name: "写作", exact: true })
        .click();
      await page.waitForTimeout(300);
      const two = await visit(page, section);
      await page.close();
      if (r < 0) continue;
      first.push(one);
      back.push(two);
    }
    const sum = (runs) => ({
      ms: median(runs.map((v) => v.ms)),
      bytes: runs.at(-1).bytes,
      byCommand: runs.at(-1).byCommand,
      scroll: runs.at(-1).scroll,
      acts:
        runs[0].acts &&
        Object.fromEntries(
          Object.keys(runs[0].acts).map((name) => [
            name,
            {
              ...runs.at(-1).acts[name],
              ms: median(runs.map((v) => v.acts[name]?.ms ?? 0)),
            },
          ]),
        ),
    });
    out[section] = { first: sum(first), back: sum(back) };
  }
  return out;
}

const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;
const commands = (byCommand) =>
  Object.entries(byCommand)
    .sort((a, b) => b[1].bytes - a[1].bytes)
    .map(
      ([cmd, { bytes, end }]) =>
        `${cmd} ${kb(bytes)} in by ${end.toFixed(0)} ms`,
    )
    .join(", ") || "none";

async function bench(app) {
  const { host } = app;
  const small = await makeBook(host, {
    file: "小书.dirad",
    title: "小书",
    chapters: 3,
    cards: 3,
    passageChapters: 1,
  });
  const short = await makeBook(host, {
    file: "短书.dirad",
    title: "短书",
    chapters: 200,
    cards: BOOK.cards,
    passageChapters: Math.max(
      1,
      Math.round((BOOK.passageChapters * 200) / BOOK.chapters),
    ),
  });
  const big = await makeBook(host, {
    file: "大书.dirad",
    title: "大书",
    ...BOOK,
  });
  const double = await makeBook(host, {
    file: "倍书.dirad",
    title: "倍书",
    chapters: BOOK.chapters * 2,
    cards: BOOK.cards * 2,
    passageChapters: BOOK.passageChapters * 2,
  });
  const at = {
    small: await measure(app, small),
    short: await measure(app, short),
    big: await measure(app, big),
    double: await measure(app, double),
  };
  const lines = [
    `books built in ${(big.built / 1000).toFixed(0)} s and ${(double.built / 1000).toFixed(0)} s; medians of ${ROUNDS} visits`,
  ];
  const ready = { text: "ready within 200 ms", met: (ms) => ms <= 200 };
  const doubled = {
    text: "at most 1.3×",
    met: (ms, floor) => ms <= 1.3 * floor,
  };
  for (const section of Object.keys(PAGES)) {
    for (const when of ["first", "back"]) {
      const visitName = when === "first" ? "first visit" : "return visit";
      for (const [key, book] of [
        ["short", short],
        ["big", big],
        ["double", double],
      ]) {
        const v = at[key][section][when];
        lines.push(
          `${section} ${visitName}, ${book.label}: ${v.ms.toFixed(0)} ms, ${kb(v.bytes)} (${commands(v.byCommand)})`,
        );
        if (v.scroll)
          lines.push(
            `${section} one scroll of the chapter table after it, ${book.label}: ${kb(v.scroll.bytes)} by ${v.scroll.ms} ms (${v.scroll.commands})`,
          );
      }
      const [s, b, d] = [at.small, at.big, at.double].map(
        (x) => x[section][when].ms,
      );
      lines.push(
        figure(
          `${section} ${visitName}, ${big.label}, against ${small.label}`,
          b,
          s,
          ready,
        ),
      );
      const near = {
        text: "within 200 ms or 1.3×",
        met: (ms, floor) => ms <= 200 || ms <= 1.3 * floor,
      };
      for (const [key, book] of [
        ["big", big],
        ["double", double],
      ]) {
        const [v, base] = [at[key][section][when], at.short[section][when]];
        lines.push(
          figure(
            `${section} ${visitName}, ${book.label}, against ${short.label}`,
            v.ms,
            base.ms,
            near,
          ),
        );
        lines.push(
          `${section} ${visitName}, bytes at ${book.label} against ${short.label}: ${kb(v.bytes)} / ${kb(base.bytes)} = ${(v.bytes / Math.max(1, base.bytes)).toFixed(2)}×; target at most 3×`,
        );
      }
      lines.push(
        figure(
          `${section} ${visitName}, the double against the book`,
          d,
          b,
          doubled,
        ),
      );
    }
  }
  // The short book's first read holds it whole, so its interactions send nothing: each is held to its first visit's bytes.
  const shortBytes = at.short.伏笔.first.bytes;
  for (const name of ACTS.map((a) => a.name)) {
    for (const [key, book] of [
      ["short", short],
      ["big", big],
      ["double", double],
    ]) {
      const v = at[key].伏笔.first.acts[name];
      if (!v) {
        lines.push(
          `伏笔 ${name} after a first visit, ${book.label}: none (what it shows fits its first read)`,
        );
        continue;
      }
      lines.push(
        `伏笔 ${name} after a first visit, ${book.label}: ${v.ms.toFixed(0)} ms, ${kb(v.bytes)} (${commands(v.byCommand)})`,
      );
      if (key === "short") continue;
      lines.push(
        figure(
          `伏笔 ${name}, ${book.label}, against ${small.label}`,
          v.ms,
          at.small.伏笔.first.acts[name]?.ms ?? 0,
          ready,
        ),
      );
      lines.push(
        `伏笔 ${name}, bytes at ${book.label} against ${short.label}'s first visit: ${kb(v.bytes)} / ${kb(shortBytes)} = ${(v.bytes / Math.max(1, shortBytes)).toFixed(2)}×; target at most 3×`,
      );
    }
  }
  return lines;
}

if (isMain(import.meta)) await runBench("clue_cast", bench);
