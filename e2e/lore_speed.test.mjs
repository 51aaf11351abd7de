// Opening a card of a ten-thousand-chapter book with hundreds of person
// cards named throughout: the card shows, its appearances list finds where
// it is named, and neither takes many times what it takes in a three-card
// book. The figures are e2e/bench/lore.mjs's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";
import { CARDS, CHAPTERS, importBooks, line, measure } from "./bench/lore.mjs";

describe("opening a card of a ten-thousand-chapter book", { timeout: 600_000 }, () => {
  let app;
  let books;
  const errors = [];

  before(async () => {
    app = await startApp();
    books = await importBooks(app.host);
  });

  after(() => app?.stop());

  it("shows a card and its appearances about as soon as in a three-card book", async (t) => {
    const small = await measure(app, books.small, { errors, clicks: 3 });
    const big = await measure(app, books.big, { errors, clicks: 3 });
    t.diagnostic(line("3 cards, 3 chapters", small));
    t.diagnostic(line(`${CARDS} cards, ${CHAPTERS} chapters`, big));
    // Only a gross regression fails: the benchmark reads the figures.
    assert.ok(big.open < Math.max(1_500, small.open * 10), `${big.open} ms against ${small.open} ms`);
    assert.ok(big.list < Math.max(1_500, small.list * 10), `${big.list} ms against ${small.list} ms`);
    assert.deepEqual(errors, []);
  });
});
