// Large books for the tests that measure the page: made through the host's
// import, so they are real book files with every chapter's text stored; and
// the lore page's start-up on a book.
import { importSmallBook, WAIT } from "./app.mjs";

const SENTENCES = ["雾从海上来，灯塔亮了。", "船到了渡口，天色已晚。", "他把信折好，放进怀里。", "风停了，江面上一片静。"];

/** Prose of about `chars` characters in paragraphs of a few sentences. */
export function prose(chars, seed = 0) {
  const lines = [];
  let length = 0;
  let line = "";
  for (let i = seed; length < chars; i++) {
    const sentence = SENTENCES[i % SENTENCES.length];
    line += sentence;
    length += sentence.length;
    if (i % 5 === 4) {
      lines.push(line);
      line = "";
      length += 1;
    }
  }
  if (line) lines.push(line);
  return lines.join("\n");
}

/**
 * Imports a book of `chapters` chapters in volumes of `perVolume`, each chapter
 * about `chars` characters long except those `long` names (index → length);
 * `content(i, text)` may make chapter i's text of that prose. Answers the
 * book's path.
 */
export async function importBigBook(
  host,
  { file = "长篇.dirad", title = "长篇", chapters = 10_000, perVolume = 500, chars = 40, long = {}, content = (i, text) => text } = {},
) {
  const volumes = [];
  for (let start = 0; start < chapters; start += perVolume) {
    const list = [];
    for (let i = start; i < Math.min(chapters, start + perVolume); i++) {
      list.push({ title: `第${i + 1}章`, content: content(i, prose(long[i] ?? chars, i)) });
    }
    volumes.push({ title: `第${volumes.length + 1}卷`, chapters: list });
  }
  return importSmallBook(host, { file, title, volumes });
}

/** A fresh page of the open book, on the lore page. */
export async function openLorePage(app, errors = []) {
  const page = await app.openPage({ errors, ready: "书籍工作区" });
  await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
  await page.locator(".lore-page").waitFor(WAIT);
  return page;
}

/** The lore list's row of the card named `name`. */
export function loreRow(page, name) {
  return page.locator(".lore-row").filter({ has: page.locator(".lore-row-name", { hasText: new RegExp(`^${name}$`) }) });
}

/** Opens a card by its row and waits until the pane shows it. */
export async function openLoreCard(page, name) {
  await loreRow(page, name).locator(".lore-row-open").click();
  await page.waitForFunction((want) => document.querySelector(".lore-row[aria-current=true] .lore-row-name")?.textContent === want, name, WAIT);
}
