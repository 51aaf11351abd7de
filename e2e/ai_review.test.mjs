// The review of AI results against the real host: candidates stored in a real
// book are listed, the ticked ones become cards or add to an existing card,
// the unticked one of a seen section is rejected, and the toast's undo takes
// it all back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { readRows, sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const TEXT = "苏白下山那天，林照送到山门。苏白回头望了一眼青云宗。\n苏白走远了。";

describe("the AI review page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { content: TEXT },
      errors,
      section: "设定",
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "林照",
        });
        const add = (type, name, fields) =>
          sql(bookPath, "INSERT INTO ai_candidates (type, name, aliases, brief, status, fields) VALUES (?1, ?2, '[]', '', 'pending', ?3)", [
            type,
            name,
            JSON.stringify(fields),
          ]);
        add("person", "苏白", [["身份", "弟子"]]);
        add("place", "青云宗", []);
        add("person", "林照", [["年龄", "十七"]]);
      },
    }));
  });

  after(() => app?.stop());

  const cards = () => invokeOk(host, bookPath, "list_entities");
  const statuses = () => readRows(bookPath, "SELECT name, status FROM ai_candidates ORDER BY id");

  it("lists the stored candidates, confirms the ticked ones into cards, and undoes the confirmation", async () => {
    await page.getByRole("button", { name: "确认 AI 结果" }).click();
    await page.getByText("AI 从正文里找到 3 个设定").waitFor(WAIT);
    // 苏白 is found three times and starts ticked; 青云宗 once and does not; 林照 adds to the card.
    await page.getByText("补到「林照」").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-review", look);
    }
    await page.getByRole("button", { name: "加入设定库（2）" }).click();
    const toast = page.getByRole("status").filter({ hasText: "已加入了 1 个设定，补充了 1 个已有设定" });
    await toast.waitFor(WAIT);
    const after = await cards();
    assert.deepEqual(after.map((c) => c.name).sort(), ["林照", "苏白"]);
    const lin = await invokeOk(host, bookPath, "get_entity", {
      entityId: after.find((c) => c.name === "林照").id,
    });
    assert.deepEqual(
      lin.fields.map((f) => [f.key, f.value]),
      [["年龄", "十七"]],
    );
    assert.deepEqual(await statuses(), [
      ["苏白", "accepted"],
      ["青云宗", "rejected"],
      ["林照", "accepted"],
    ]);
    // The cards are back on the page.
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await page.locator(".lore-cards").waitFor(WAIT);

    await toast.getByRole("button", { name: "撤销" }).click();
    await page.waitForFunction(() => !document.querySelector(".lore-list")?.textContent?.includes("苏白"), null, WAIT);
    assert.deepEqual(
      (await cards()).map((c) => c.name),
      ["林照"],
    );
    assert.deepEqual(await statuses(), [
      ["苏白", "pending"],
      ["青云宗", "pending"],
      ["林照", "pending"],
    ]);
    assert.deepEqual(errors, []);
  });
});
