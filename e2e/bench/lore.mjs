// How quickly the lore page shows a card, and where the card is named, in a
// ten-thousand-chapter book with hundreds of person cards named throughout:
// measured against the same clicks in a three-card book in the same run, so
// the figures say what the size of the book costs. Run as
// `node e2e/bench/lore.mjs`; e2e/lore_speed.test.mjs clicks the same way
// against bounds only a gross regression crosses.
import assert from "node:assert/strict";
import { WAIT } from "../app.mjs";
import { importBigBook, loreRow, openLorePage, prose } from "../bigbook.mjs";
import { armClickToFrame, figure, isMain, runBench } from "./bench.mjs";

export const CHAPTERS = 10_000;
export const CARDS = 300;
const CLICKS = 7;

/** `count` two-character names, all different, of characters the prose never uses. */
export function cardNames(count) {
  const used = new Set(prose(400));
  const names = [];
  for (let cp = 0x5a00; names.length < count; cp += 2) {
    const name = String.fromCodePoint(cp, cp + 1);
    if (![...name].some((ch) => used.has(ch))) names.push(name);
  }
  return names;
}

async function makeCards(host, bookPath, names) {
  assert.equal((await host.invoke("main", "open_book", { path: bookPath })).ok, true);
  for (const name of names) {
    const made = await host.invoke("main", "create_entity", {
      bookPath,
      activeDraftId: 1,
      kind: "person",
      name,
    });
    assert.equal(made.ok, true, JSON.stringify(made));
  }
}

/**
 * The three-card book of three chapters and the ten-thousand-chapter one of
 * CARDS cards, each chapter naming three of its book's cards.
 */
export async function importBooks(host) {
  const books = {};
  const few = cardNames(3);
  // Each chapter names three cards; each card is named in about a hundred chapters of the long book.
  const naming = (names) => (i, text) => `${names[i % names.length]}说：${text}${names[(i * 7 + 1) % names.length]}和${names[(i * 13 + 5) % names.length]}`;
  books.small = {
    path: await importBigBook(host, { file: "三人.dirad", title: "三人", chapters: 3, perVolume: 3, content: naming(few) }),
    names: few,
  };
  const many = cardNames(CARDS);
  books.big = { path: await importBigBook(host, { chapters: CHAPTERS, content: naming(many) }), names: many };
  await makeCards(host, books.small.path, few);
  // The long book's cards last: a card's creation indexes every chapter again.
  await makeCards(host, books.big.path, many);
  return books;
}

/** A fresh lore page of `book`, its list read and its first card shown. */
async function lorePageOf(app, book, errors) {
  assert.equal((await app.host.invoke("main", "open_book", { path: book.path })).ok, true);
  const page = await openLorePage(app, errors);
  await page.locator(".lore-card-name").waitFor(WAIT);
  return page;
}

/**
 * Milliseconds from a click until what `shown` looks for is in the page and
 * the next frame is drawn, with the commands the page sent meanwhile.
 */
export async function timeClick(page, click, shown, arg) {
  const sent = [];
  const onRequest = (request) => {
    if (request.method() !== "POST" || new URL(request.url()).pathname !== "/ipc/invoke") return;
    sent.push({ cmd: JSON.parse(request.postData() ?? "{}").cmd, request });
  };
  page.on("request", onRequest);
  await armClickToFrame(page, "clickShown", shown, undefined, arg);
  await click();
  const { ms, at } = await page.evaluate(() => window.clickShown);
  page.off("request", onRequest);
  const commands = await Promise.all(
    sent.map(async ({ cmd, request }) => {
      const response = await request.response();
      const timing = request.timing();
      const took = response ? (timing.responseEnd > 0 ? timing.responseEnd : timing.responseStart) : NaN;
      return `${cmd} from ${(timing.startTime - at).toFixed(0)} ms, ${took.toFixed(0)} ms`;
    }),
  );
  return { ms, commands };
}

const cardShown = (name) =>
  document.querySelector(".lore-card-name")?.textContent === name &&
  document.querySelector(".lore-row[aria-current=true] .lore-row-name")?.textContent === name;
const appearancesShown = () => !!document.querySelector(".lore-appearances li, .lore-none");

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The median of `clicks` card openings, and of as many appearance lists, the first two of each left out. */
export async function measure(app, book, { errors, clicks = CLICKS }) {
  const page = await lorePageOf(app, book, errors);
  const opened = [];
  const listed = [];
  const names = book.names.length > 3 ? [0, 1, 2, 3].map((k) => book.names[Math.floor(((k + 1) * book.names.length) / 5)]) : book.names;
  for (let i = 0; i < clicks + 2; i++) {
    const name = names[(i + 1) % names.length];
    // Found through the search, as in a list longer than the column; only the click is timed.
    await page.locator(".lore-search").fill(name);
    await loreRow(page, name).waitFor(WAIT);
    const open = await timeClick(page, () => loreRow(page, name).locator(".lore-row-open").click(), cardShown, name);
    const mentions = page.locator(".lore-pane").getByRole("button", { name: /^(全书提到 \d+ 次|查看全书提及)$/ });
    const list = await timeClick(page, () => mentions.click(), appearancesShown, null);
    const dialog = page.getByRole("dialog", {
      name: `「${name}」的全书提及`,
    });
    assert.ok((await dialog.locator(".lore-appearances li").count()) > 0, `no appearances of ${name}`);
    await dialog.getByRole("button", { name: "关闭", exact: true }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    if (i < 2) continue;
    opened.push(open);
    listed.push(list);
  }
  await page.close();
  return {
    open: median(opened.map((r) => r.ms)),
    list: median(listed.map((r) => r.ms)),
    openCommands: opened.at(-1).commands,
    listCommands: listed.at(-1).commands,
  };
}

/** A line of what `measure` answered. */
export const line = (label, r) =>
  `${label}: ${r.open.toFixed(0)} ms to the card (${r.openCommands.join(", ")}); ${r.list.toFixed(0)} ms to its appearances (${r.listCommands.join(", ")})`;

async function bench(app) {
  const errors = [];
  const books = await importBooks(app.host);
  const small = await measure(app, books.small, { errors });
  const big = await measure(app, books.big, { errors });
  assert.deepEqual(errors, []);
  const near = { text: "under 10× or 1,500 ms", met: (ms, floor) => ms < Math.max(1_500, floor * 10) };
  return [
    line("3 cards, 3 chapters", small),
    line(`${CARDS} cards, ${CHAPTERS} chapters`, big),
    figure(`card shown, ${CARDS} cards and ${CHAPTERS} chapters against 3 and 3`, big.open, small.open, near),
    figure(`appearances shown, ${CARDS} cards and ${CHAPTERS} chapters against 3 and 3`, big.list, small.list, near),
  ];
}

if (isMain(import.meta)) await runBench("lore", bench);
