// What laying out the relations map costs a frame: 160 people, half of them
// linked only from chapter 2 on, so chapter 1 shows 80 of them. For each
// layout (自动, 复杂度, 阵营) the time is the frame after switching to it with
// one of its stored positions changed, so that everyone is placed and every
// line routed afresh. Its floor is the same switch once the layout and its
// routes are kept: the frame draws the same cards and lines at the same
// places without computing them. The same afresh frame at 160 people is also
// held to the one at 80. The book has no factions, so 阵营 stands everyone in
// one region. A pair selection (redrawing one line) and a zoom step (moving
// two layers) are shown against the kept 自动 frame for information only.
// Each size first runs one uncounted round, so that no figure holds the
// page's first runs of its code.
// Run as `node e2e/bench/relations.mjs`; the page's readiness on a very long
// book is measured after it (see below).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { bookChapters, importSmallBook, invokeOk, WAIT } from "../app.mjs";
import { importBigBook } from "../bigbook.mjs";
import { figure, isMain, runBench } from "./bench.mjs";

const PEOPLE = 160;
const ROUNDS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** Where the page keeps a layout's stored positions. */
export const layoutKey = (kind, bookPath) =>
  `quillstead:relation-layout:${kind === "auto" ? "" : kind + ":"}${bookPath}`;

/** Resolves, in the page, with the ms from the next change or click to the frame after the map changed. */
export function arm(page) {
  return page.evaluate(() => {
    window.__relFrame = new Promise((resolve) => {
      let at = null;
      const start = (e) => (at = e.timeStamp);
      document.addEventListener("change", start, { capture: true, once: true });
      document.addEventListener("click", start, { capture: true, once: true });
      const seen = new MutationObserver(() => {
        if (at === null) return;
        seen.disconnect();
        requestAnimationFrame(() => {
          const after = new MessageChannel();
          after.port1.onmessage = () => resolve(performance.now() - at);
          after.port2.postMessage(null);
        });
      });
      seen.observe(document.querySelector(".relspace-map"), {
        childList: true,
        subtree: true,
        attributes: true,
      });
    });
  });
}
export const frame = (page) => page.evaluate(() => window.__relFrame);

/** A two-chapter book with `count` person cards 人物1…; `ok` runs a command on it and answers its value. */
export async function castBook(host, title, count) {
  const bookPath = await importSmallBook(host, {
    file: `${title}.dirad`,
    title,
    chapters: [
      { title: "第一章", content: "众人相聚。" },
      { title: "第二章", content: "众人再聚。" },
    ],
  });
  const ok = async (cmd, args) => {
    const answer = await host.invoke("main", cmd, {
      bookPath,
      activeDraftId: 1,
      ...args,
    });
    if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  const people = [];
  for (let i = 0; i < count; i++)
    people.push({
      name: `人物${i + 1}`,
      entityId: (
        await ok("create_entity", { kind: "person", name: `人物${i + 1}` })
      ).id,
    });
  return { bookPath, ok, people };
}

async function bench(app) {
  const { host } = app;
  const { bookPath, ok, people } = await castBook(host, "群像", PEOPLE);
  const [first, second] = await bookChapters(host, bookPath);
  // Rings of eight friends with a teacher across to the next ring; the second half from chapter 2.
  const link = (a, b, label) =>
    ok("relations_edit_save", {
      actors: [people[a], people[b]],
      chapterId: a >= PEOPLE / 2 || b >= PEOPLE / 2 ? second.id : first.id,
      label,
    });
  for (let i = 0; i < PEOPLE; i++) {
    const ring = Math.floor(i / 8) * 8;
    await link(i, ring + ((i + 1) % 8), "朋友");
    if (i % 8 === 0 && i + 8 < PEOPLE) await link(i, i + 8, "师父");
  }
  const page = await app.openPage({ ready: "书籍工作区", section: "角色关系" });
  await page.setViewportSize({ width: 1400, height: 900 });
  const layout = page.getByLabel("人物布局");
  // Each layout is switched to from another whose frame is kept.
  const from = { auto: "degree", degree: "auto", faction: "auto" };
  const measure = async (chapterIndex) => {
    await page
      .getByRole("slider", { name: "截至章节" })
      .fill(String(chapterIndex));
    await page.locator(".relmap-card").first().waitFor(WAIT);
    const fresh = { auto: [], degree: [], faction: [] };
    const kept = { auto: [], degree: [], faction: [] };
    const [drawn, zoomed] = [[], []];
    /** Times the frame after `act`, after a quiet moment; a step that draws nothing counts as NaN after 10 s. */
    const time = async (into, act) => {
      await page.waitForTimeout(100);
      await arm(page);
      await act();
      into.push(
        await Promise.race([
          frame(page),
          new Promise((r) => setTimeout(() => r(NaN), 10_000)),
        ]),
      );
    };
    const switchTo = async (into, kind) => {
      await page.waitForTimeout(100);
      await layout.selectOption(from[kind]);
      await time(into, () => layout.selectOption(kind));
    };
    const someone = await page
      .locator(".relmap-card")
      .last()
      .getAttribute("data-person");
    // Round −1 warms the page's code up and is not counted.
    for (let r = -1; r < ROUNDS; r++) {
      for (const kind of ["auto", "degree", "faction"]) {
        // A new stored position makes the layout's next frame new: it is placed and routed afresh.
        await page.evaluate(
          ([key, person, r]) =>
            localStorage.setItem(
              key,
              JSON.stringify({ [person]: { x: 40 + r * 10, y: 40 } }),
            ),
          [
            layoutKey(kind, bookPath),
            someone,
            chapterIndex * (ROUNDS + 1) + r + 1,
          ],
        );
        await switchTo(r < 0 ? [] : fresh[kind], kind);
        await switchTo(r < 0 ? [] : kept[kind], kind);
      }
    }
    // After the layouts, since a selected pair shows only its own label.
    await layout.selectOption("auto");
    for (let r = 0; r < ROUNDS; r++) {
      await time(drawn, () =>
        page.locator(".relmap-line .relmap-hit").nth(r).dispatchEvent("click"),
      );
      await time(zoomed, () =>
        page.getByRole("button", { name: "放大" }).click(),
      );
    }
    for (const kind of ["auto", "degree", "faction"])
      await page.evaluate(
        (key) => localStorage.removeItem(key),
        layoutKey(kind, bookPath),
      );
    const medians = (byKind) =>
      Object.fromEntries(
        Object.entries(byKind).map(([k, xs]) => [k, median(xs)]),
      );
    return {
      fresh: medians(fresh),
      kept: medians(kept),
      drawn: median(drawn),
      zoomed: median(zoomed),
      cards: await page.locator(".relmap-card").count(),
    };
  };
  const few = await measure(0);
  const many = await measure(1);
  const names = { auto: "自动", degree: "复杂度", faction: "阵营" };
  return [
    `${many.cards} people, ${few.cards} at chapter 1; medians of ${ROUNDS} rounds`,
    ...Object.entries(names).flatMap(([kind, name]) => [
      figure(
        `${name} frame placed afresh, ${many.cards} people, against the same frame with its layout kept`,
        many.fresh[kind],
        many.kept[kind],
        {
          text: "at most 2×",
          met: (ms, floor) => ms <= 2 * floor,
        },
      ),
      figure(
        `${name} frame placed afresh, ${many.cards} people, against ${few.cards} people`,
        many.fresh[kind],
        few.fresh[kind],
        {
          text: "at most 4.5×",
          met: (ms, floor) => ms <= 4.5 * floor,
        },
      ),
    ]),
    figure(
      `(information, no target) pair selection, ${many.cards} people, against the kept 自动 frame`,
      many.drawn,
      many.kept.auto,
    ),
    figure(
      `(information, no target) zoom step, ${many.cards} people, against the kept 自动 frame`,
      many.zoomed,
      many.kept.auto,
    ),
  ];
}

// ---- How soon the page is ready on a very long book, and what it fetched ----
// A book of 10,000 chapters (640 characters each), 500 person cards and 3,000
// pieces of evidence among 150 of them, every chapter scanned; then its
// double. The time is from the click on 角色关系 to the frame that shows the
// map's cards; its floor is the same click on a two-chapter book with three
// people, in the same run. Each is shown on the first visit and on a return
// from the write page, with the bytes the page's calls answered in between,
// by command.

const BIG = { chapters: 10_000, cards: 500, evidence: 3_000, linked: 150 };
const VISITS = 5;

/** Distinct two-character names, each of its own pair of ideographs. */
const cardNames = (count) =>
  Array.from({ length: count }, (_, i) =>
    String.fromCodePoint(0x6c5f + 2 * i, 0x6c60 + 2 * i),
  );

// Marks every chapter scanned (the stamp the scan stores) and files one
// piece of evidence for each chapter that opens with a meeting of two people.
const EVIDENCE = String.raw`
import json, re, sqlite3, sys
file, people = sys.argv[1], json.loads(sys.argv[2])
ids = {p["name"]: p["id"] for p in people}
def fnv(text):
    h = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        h = ((h ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return "%016x" % h
db = sqlite3.connect(file, timeout=10)
labels = ["互不服气", "师徒", "盟友", "冷眼相对", "敌对", "朋友"]
overviews = ["state", "action", "inferred"]
k = 0
for chapter, text in db.execute("SELECT id, content FROM chapters").fetchall():
    digest = fnv(text)
    db.execute("INSERT OR REPLACE INTO relation_scan_chapters (chapter_id, source_hash) VALUES (?, ?)", (chapter, "v8:" + digest))
    # The meetings stand at the chapter's start, one sentence each.
    at = 0
    while True:
        met = re.compile(r"([^。与]+?)与([^。与]+?)第\d+回相见。").match(text, at)
        if not met:
            break
        at = met.end()
        a, b = met.group(1), met.group(2)
        payload = {"change": {"from": {"name": a, "entityId": ids[a]}, "to": {"name": b, "entityId": ids[b]},
                   "label": labels[k % 6], "kind": "identity" if labels[k % 6] in ("师徒", "盟友", "朋友") else "interaction",
                   "direction": "mutual"},
                   "relation_key": None, "overview": overviews[k % 3]}
        if k % 3 == 0:
            payload["suggest_adoption"] = True
        if k % 7 == 0:
            payload["affinity"] = "strained"
        payload["uncertain_reason"] = "两人身份还需核对" if k % 11 == 0 else None
        db.execute("INSERT INTO relation_observations (chapter_id, source_hash, start_offset, quote, payload) VALUES (?, ?, ?, ?, ?)",
                   (chapter, digest, met.start(), met.group(0)[:-1], json.dumps(payload, ensure_ascii=False)))
        k += 1
db.commit()
print(k)
`;

/** The book of `shape` (see BIG), imported, its cards made and its evidence filed; answers its path. */
export async function relationBook(host, shape, file) {
  const names = cardNames(shape.cards);
  // Evidence chapters spread evenly over the book; each pair drawn from the linked people.
  let seed = 7;
  const next = () =>
    (seed = (seed * 1103515245 + 12345) % 2 ** 31) % shape.linked;
  // More evidence than chapters puts several meetings at a chapter's start.
  const every = Math.max(1, shape.chapters / shape.evidence);
  const meetings = Math.max(1, Math.round(shape.evidence / shape.chapters));
  const meeting = (i) => {
    const a = next();
    const b = (a + 1 + (next() % (shape.linked - 1))) % shape.linked;
    return `${names[a]}与${names[b]}第${i}回相见。`;
  };
  const bookPath = await importBigBook(host, {
    file,
    title: file.replace(/\.dirad$/, ""),
    chapters: shape.chapters,
    chars: 640,
    content: (i, text) => {
      if (Math.floor(i % every) !== 0) return text;
      let start = "";
      for (let m = 0; m < meetings; m++) start += meeting(i);
      return start + text;
    },
  });
  assert.equal(
    (await host.invoke("main", "open_book", { path: bookPath })).ok,
    true,
  );
  const people = [];
  for (const name of names)
    people.push({
      name,
      id: (
        await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name,
        })
      ).id,
    });
  const filed = Number(
    execFileSync(
      "python3",
      ["-c", EVIDENCE, bookPath, JSON.stringify(people)],
      { encoding: "utf8", maxBuffer: 1 << 24 },
    ),
  );
  assert.ok(
    filed >= shape.evidence * 0.95,
    `only ${filed} pieces of evidence filed`,
  );
  return bookPath;
}

/** Records each call's command and the bytes of its answer while `seen.on` holds; `parts` has the bytes of each member of the last relations read, `historyParts` of the last history read beside it. */
function watchAnswers(page) {
  const seen = { on: false, calls: [], parts: null, historyParts: null };
  page.on("response", async (response) => {
    const request = response.request();
    if (!seen.on || !request.url().endsWith("/ipc/invoke")) return;
    let cmd = "?";
    try {
      cmd = JSON.parse(request.postData() ?? "{}").cmd ?? "?";
    } catch {
      // A blob body (the large calls) is told by its answer below.
    }
    const call = { cmd, bytes: 0 };
    seen.calls.push(call);
    const body = await response.body().catch(() => Buffer.alloc(0));
    call.bytes = body.length;
    let value = null;
    try {
      value = JSON.parse(body.toString("utf8"))?.value;
    } catch {
      // An answer that is no JSON has no parts to show.
    }
    const memberBytes = (of) =>
      Object.fromEntries(
        Object.entries(of).map(([key, v]) => [
          key,
          Buffer.byteLength(JSON.stringify(v)),
        ]),
      );
    if (value?.changeColumns && !value.chapterColumns) {
      call.cmd = "relations_read_map_changes";
      seen.historyParts = memberBytes(value.changeColumns);
      return;
    }
    const isRead =
      !!value &&
      (Array.isArray(value.chapters) || !!value.chapterColumns) &&
      (Array.isArray(value.pairs) || !!value.pairColumns) &&
      Array.isArray(value.plannedPairs);
    if (!isRead) return;
    call.cmd =
      value.pendingCounts || "pendingChapters" in value
        ? "relations_read_map"
        : value.chapterColumns
          ? "relations_read_columns"
          : "relations_read";
    seen.parts = memberBytes(value);
    if (value.changeColumns)
      seen.changeParts = memberBytes(value.changeColumns);
  });
  return seen;
}

/** Resolves, in the page, with the ms from the next click to the frame that shows the map with its read. */
function armReady(page) {
  return page.evaluate(() => {
    // Resolves with the ms from the next click to the frame after `done()` first holds.
    const frameAfter = (done) =>
      new Promise((resolve) => {
        let at = null;
        document.addEventListener("click", (e) => (at = e.timeStamp), {
          capture: true,
          once: true,
        });
        const check = () => {
          if (at === null || !done()) return false;
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () => resolve(performance.now() - at);
            after.port2.postMessage(null);
          });
          return true;
        };
        const seen = new MutationObserver(() => check() && seen.disconnect());
        seen.observe(document.body, {
          childList: true,
          subtree: true,
          attributes: true,
        });
      });
    const pairs = () => {
      const summary = document.querySelector(".relspace-summary");
      return summary
        ? Number(/(\d+) 对/.exec(summary.textContent)?.[1] ?? 0)
        : null;
    };
    // Ready once the map has its read: its summary line, and the cards of the pairs it counts.
    window.__relReady = frameAfter(() => {
      const n = pairs();
      return (
        n !== null && (n === 0 || !!document.querySelector(".relmap-card"))
      );
    });
    // Every line drawn: as many lines as the pairs the summary counts, with their labels.
    window.__relLines = frameAfter(() => {
      const n = pairs();
      if (n === null || document.querySelectorAll(".relmap-line").length !== n)
        return false;
      return n === 0 || !!document.querySelector(".relmap-label");
    });
  });
}

/** The calls answered are quiet for 500 ms (bounded at 20 s). */
async function quiet(page, seen) {
  let last = -1;
  for (let i = 0; i < 40 && seen.calls.length !== last; i++) {
    last = seen.calls.length;
    await page.waitForTimeout(500);
  }
}

/** Ready times (medians of VISITS) and bytes by command, of the first visit and of the return from 写作. */
async function visits(app, bookPath) {
  assert.equal(
    (await app.host.invoke("main", "open_book", { path: bookPath })).ok,
    true,
  );
  const result = {
    first: [],
    back: [],
    firstLines: [],
    backLines: [],
    firstBytes: null,
    backBytes: null,
    parts: null,
    changeParts: null,
    historyParts: null,
  };
  for (let v = -1; v < VISITS; v++) {
    const page = await app.openPage({ ready: "书籍工作区" });
    await page.setViewportSize({ width: 1400, height: 900 });
    const seen = watchAnswers(page);
    const nav = page.getByRole("navigation", { name: "书籍工作区" });
    await quiet(page, seen);
    for (const kind of ["first", "back"]) {
      if (kind === "back") {
        await nav
          .getByRole("button", { name: "写作", exact: true })
          .click({ timeout: 120_000 });
        await page.locator('[aria-label="章节正文"]').waitFor(WAIT);
        await quiet(page, seen);
      }
      seen.calls = [];
      seen.on = true;
      await armReady(page);
      await nav.getByRole("button", { name: "角色关系", exact: true }).click();
      const ms = await Promise.race([
        page.evaluate(() => window.__relReady),
        new Promise((r) => setTimeout(() => r(NaN), 60_000)),
      ]);
      const lines = await Promise.race([
        page.evaluate(() => window.__relLines),
        new Promise((r) => setTimeout(() => r(NaN), 60_000)),
      ]);
      await quiet(page, seen);
      seen.on = false;
      if (v < 0) continue;
      result[kind].push(ms);
      result[`${kind}Lines`].push(lines);
      const bytes = {};
      for (const call of seen.calls)
        bytes[call.cmd] = (bytes[call.cmd] ?? 0) + call.bytes;
      result[`${kind}Bytes`] = bytes;
      result.parts = seen.parts ?? result.parts;
      result.changeParts = seen.changeParts ?? result.changeParts;
      result.historyParts = seen.historyParts ?? result.historyParts;
    }
    await page.close();
  }
  return {
    first: median(result.first),
    back: median(result.back),
    firstLines: median(result.firstLines),
    backLines: median(result.backLines),
    firstBytes: result.firstBytes,
    backBytes: result.backBytes,
    parts: result.parts,
    changeParts: result.changeParts,
    historyParts: result.historyParts,
  };
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const byCommand = (bytes) => {
  const total = Object.values(bytes).reduce((a, b) => a + b, 0);
  const parts = Object.entries(bytes)
    .sort((a, b) => b[1] - a[1])
    .map(([cmd, n]) => `${cmd} ${kb(n)}`);
  return `${kb(total)} (${parts.join(", ") || "no calls"})`;
};

/** The whole read's bytes, the columns read's, the page's map read's and the history read's beside it, each answered straight by the host (median ms of three). */
async function readBytes(host, bookPath) {
  const out = {};
  const cmds = [
    "relations_read",
    "relations_read_columns",
    "relations_read_map",
    "relations_read_map_changes",
  ];
  // A host without the history read (an older one, measured alongside) leaves it out.
  const known = [];
  for (const cmd of cmds) {
    const ms = [];
    for (let i = 0; i < 3; i++) {
      const at = performance.now();
      const answer = await host.invoke("main", cmd, {
        bookPath,
        activeDraftId: 1,
        wholeBook: true,
      });
      if (!answer.ok) break;
      out[cmd] = Buffer.byteLength(JSON.stringify(answer.value));
      ms.push(performance.now() - at);
    }
    if (ms.length === 0) continue;
    known.push(cmd);
    out[`${cmd} ms`] = median(ms);
  }
  const each = known.map(
    (cmd) => `${cmd} ${kb(out[cmd])} in ${out[`${cmd} ms`].toFixed(0)} ms`,
  );
  return `host answers: ${each.join(", ")}`;
}

/** The lines of one book's visits against the three-person book's. */
function readyLines(label, book, floor) {
  const lines = [];
  for (const [kind, name] of [
    ["first", "first visit"],
    ["back", "return from 写作"],
  ])
    lines.push(
      figure(
        `${name}, ${label}, ready against a three-person book`,
        book[kind],
        floor[kind],
        { text: "within 200 ms", met: (ms) => ms <= 200 },
      ),
      figure(
        `${name}, ${label}, all lines drawn against a three-person book`,
        book[`${kind}Lines`],
        floor[`${kind}Lines`],
      ),
      `${name}, bytes fetched: three people ${byCommand(floor[`${kind}Bytes`])}; ${label} ${byCommand(book[`${kind}Bytes`])}`,
    );
  if (book.parts)
    lines.push(
      `the page's relations read at ${label}, by member: ${byCommand(book.parts)}`,
    );
  if (book.changeParts)
    lines.push(
      `its changeColumns at ${label}, by member: ${byCommand(book.changeParts)}`,
    );
  if (book.historyParts)
    lines.push(
      `the history read beside it at ${label}, by member: ${byCommand(book.historyParts)}`,
    );
  return lines;
}

// Each book's lines are printed once it is measured, so that a run cut short still shows them.
async function benchReady(app) {
  const { host } = app;
  const say = (line) => console.log(`relations: ${line}`);
  const small = await castBook(host, "三人", 3);
  await small.ok("relations_edit_save", {
    actors: [small.people[0], small.people[1]],
    chapterId: null,
    label: "朋友",
  });
  await small.ok("relations_edit_save", {
    actors: [small.people[1], small.people[2]],
    chapterId: null,
    label: "师徒",
  });
  const floor = await visits(app, small.bookPath);
  say(`medians of ${VISITS} visits, each in a fresh page`);
  say(`${3} people, ${await readBytes(host, small.bookPath)}`);
  // The same book at 200 chapters, its evidence in proportion: what a long book's payload is held to.
  const short = {
    ...BIG,
    chapters: 200,
    evidence: (BIG.evidence * 200) / BIG.chapters,
  };
  const shortPath = await relationBook(host, short, "关系短篇.dirad");
  const shortVisits = await visits(app, shortPath);
  readyLines(`${short.chapters} chapters`, shortVisits, floor).forEach(say);
  say(`${short.chapters} chapters, ${await readBytes(host, shortPath)}`);
  const singlePath = await relationBook(host, BIG, "关系长篇.dirad");
  const single = await visits(app, singlePath);
  readyLines(`${BIG.chapters} chapters`, single, floor).forEach(say);
  say(`${BIG.chapters} chapters, ${await readBytes(host, singlePath)}`);
  // The history is read after the first frame: the first payload is all the rest.
  const total = (bytes) =>
    Object.entries(bytes ?? {})
      .filter(([cmd]) => cmd !== "relations_read_map_changes")
      .reduce((a, [, b]) => a + b, 0);
  const withHistory = (bytes) =>
    Object.values(bytes ?? {}).reduce((a, b) => a + b, 0);
  // 200 chapters holding the long book's 3,000 pieces of evidence: the same
  // people and pairs to draw, so what is left of the ratio is the chapters.
  const dense = { ...BIG, chapters: 200 };
  const densePath = await relationBook(host, dense, "关系短篇密.dirad");
  const denseVisits = await visits(app, densePath);
  readyLines(
    `${dense.chapters} chapters, ${dense.evidence} pieces`,
    denseVisits,
    floor,
  ).forEach(say);
  say(
    `${dense.chapters} chapters, ${dense.evidence} pieces, ${await readBytes(host, densePath)}`,
  );
  // A return fetches nothing on either book, so only the first visit is shown.
  const [mine, theirs] = [single, denseVisits].map((b) => total(b.firstBytes));
  say(
    `first visit, bytes at ${BIG.chapters} chapters against 200 chapters of the same evidence: ${kb(mine)} / ${kb(theirs)} = ${(mine / Math.max(1, theirs)).toFixed(2)}× (information)`,
  );
  const against200 = (label, book) =>
    ["first", "back"].flatMap((kind) => [
      figure(
        `${kind === "first" ? "first visit" : "return from 写作"}, ready at ${label} against 200 chapters`,
        book[kind],
        shortVisits[kind],
        {
          text: "within 200 ms or 1.3×",
          met: (ms, base) => ms <= 200 || ms <= 1.3 * base,
        },
      ),
      `${kind === "first" ? "first visit" : "return from 写作"}, bytes until the first frame at ${label} against 200 chapters: ${kb(total(book[`${kind}Bytes`]))} / ${kb(total(shortVisits[`${kind}Bytes`]))} = ${(total(book[`${kind}Bytes`]) / Math.max(1, total(shortVisits[`${kind}Bytes`]))).toFixed(2)}×; target at most 3×`,
      `${kind === "first" ? "first visit" : "return from 写作"}, bytes with the history read after it at ${label} against 200 chapters (information): ${kb(withHistory(book[`${kind}Bytes`]))} / ${kb(withHistory(shortVisits[`${kind}Bytes`]))} = ${(withHistory(book[`${kind}Bytes`]) / Math.max(1, withHistory(shortVisits[`${kind}Bytes`]))).toFixed(2)}×`,
    ]);
  if (!withDouble) return against200(`${BIG.chapters} chapters`, single);
  const doubled = {
    chapters: 2 * BIG.chapters,
    cards: 2 * BIG.cards,
    evidence: 2 * BIG.evidence,
    linked: 2 * BIG.linked,
  };
  const twicePath = await relationBook(host, doubled, "关系长篇二.dirad");
  const twice = await visits(app, twicePath);
  readyLines(`${doubled.chapters} chapters`, twice, floor).forEach(say);
  say(`${doubled.chapters} chapters, ${await readBytes(host, twicePath)}`);
  return [
    ...against200(`${BIG.chapters} chapters`, single),
    ...against200(`${doubled.chapters} chapters`, twice),
    figure(
      `first visit, ready at ${doubled.chapters} chapters against ${BIG.chapters}`,
      twice.first,
      single.first,
      {
        text: "at most 1.3×",
        met: (ms, base) => ms <= 1.3 * base,
      },
    ),
    figure(
      `return from 写作, ready at ${doubled.chapters} chapters against ${BIG.chapters}`,
      twice.back,
      single.back,
      {
        text: "at most 1.3×",
        met: (ms, base) => ms <= 1.3 * base,
      },
    ),
  ];
}

// `node e2e/bench/relations.mjs [layout|ready] [--no-double]`: both when none is named;
// --no-double leaves out the 20,000-chapter book.
const only = process.argv[2];
const withDouble = !process.argv.includes("--no-double");
if (isMain(import.meta))
  await runBench("relations", async (app) => [
    ...(only === "ready" ? [] : await bench(app)),
    ...(only === "layout" ? [] : await benchReady(app)),
  ]);
