// Typing in the chapter editor, in a chapter of 20,000 characters alone and
// inside a book of 10,000 chapters: every key gives its frame, what is typed
// reaches the count and the book, and no key costs what re-rendering the page
// or recounting the chapter would. The figures against a plain
// contenteditable are e2e/bench/keystroke.mjs's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";
import { importBooks, measureBook, show } from "./bench/keystroke.mjs";

describe("the cost of one keystroke", { timeout: 300_000 }, () => {
  let app;
  let host;
  const errors = [];

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  it("types into a long chapter of a short and of a very long book without stalling", async (t) => {
    const { small, big } = await importBooks(host);
    const one = await measureBook(app, small, { errors, rounds: 1 });
    const many = await measureBook(app, big, { errors, rounds: 1 });
    const lines = [
      show("plain contenteditable (3-chapter book)", one.floor),
      show("editor, 3 chapters", one.ours),
      show("plain contenteditable (10,000-chapter book)", many.floor),
      show("editor, 10,000 chapters", many.ours),
      `card names underlined: ${one.underlined} and ${many.underlined}`,
    ];
    for (const line of lines) t.diagnostic(line);
    assert.deepEqual(errors, []);
    assert.match(one.words, /^本章 \d/);
    assert.match(many.words, /^本章 \d/);

    // Re-rendering the catalogue of 10,000 chapters or recounting the chapter
    // on every key costs tens of milliseconds a key on any machine; these
    // bounds sit far above what a busy machine adds.
    for (const [label, f] of [
      ["3 chapters", one.ours],
      ["10,000 chapters", many.ours],
    ]) {
      assert.ok(f.keyToSettled < 250, show(`${label}, a key takes too long`, f));
      assert.ok(f.cpu < 100, show(`${label}, a key keeps the main thread too long`, f));
    }
    assert.ok(many.ours.cpu < one.ours.cpu * 6 + 30, show("grows with the book", many.ours));
  });
});
