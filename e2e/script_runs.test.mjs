// The screenplay page beside its conversion runs, against the fake model
// server: an episode written while it is open shows its lines as soon as the
// run stores them; a run whose episode replies are unusable says in the
// summary line that it failed, why, and what it booked; the lines stay
// readable beside the storyboard and the quality panel in every look; a
// reload comes back to the screenplay episode the tab showed.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { chat, episode, LINE, plan, startOnScreenplay } from "./script_steps.mjs";

const KEY = "sk-e2e-script-runs-5c1d";

describe("the screenplay page beside its runs", { timeout: 300_000 }, () => {
  let app, host, bookPath, chapters, page, draft;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, chapters, draft } = await startOnScreenplay(KEY));
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "写作",
      beforeLoad: (p) => p.addInitScript(() => localStorage.setItem("quillstead:ai-consent:DeepSeek:script", "yes")),
    });
    await page.locator(".script-page").waitFor(WAIT);
  });

  after(() => app?.stop());

  const lines = () => page.locator(".script-line input");
  const titles = () => page.getByRole("complementary", { name: "分集和场次" }).locator(".catalogue-title");
  const current = () => titles().and(page.locator("[aria-current=true]"));

  /** Converts through `chapter` from the page's entry `entry`, the episode's replies being `replies`. */
  async function convert(entry, chapter, replies) {
    await page.getByRole("button", { name: entry }).click();
    const dialog = page.locator(".script-convert-dialog");
    await dialog.getByLabel("转到").selectOption(String(chapter.id));
    await app.server.script(plan(chapter.id));
    await dialog.getByRole("button", { name: "生成剧集架构", exact: true }).click();
    await dialog.getByText("少年拜师").waitFor(WAIT);
    await app.server.script(replies);
    await dialog.getByRole("button", { name: "按架构写正文（本批最多 1 集）" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
  }

  it("shows the episode's lines once the run stores them, while the episode is open", async () => {
    // The reply comes after the page has opened the new, still empty episode.
    await convert("从小说转换…", chapters[0], episode({ delayMs: 2500 }));
    await current().filter({ hasText: "上山" }).waitFor(WAIT);
    await eventually(() => lines().nth(1).inputValue().catch(() => null), (v) => v === LINE, "the written line in the open episode");
    assert.equal(await lines().count(), 21);
  });

  it("says that a run with unusable episode replies failed, why, and what it booked", async () => {
    const unusable = chat("这不是剧本");
    await convert(/^继续转换/, chapters[1], [unusable, unusable]);
    // Said once: in the open episode's summary line, in place of what the first run wrote, or,
    // where the episode open by then has no summary line, above it.
    const told = page.locator(".script-summary[role=status] .script-summary-outcome, .script-outcome[role=status]");
    await told.first().waitFor(WAIT);
    // Two requests of 300 input and 80 output tokens at DeepSeek's prices.
    assert.equal(
      await told.first().textContent(),
      "第三集 · 练剑生成失败：DeepSeek 返回的本集正文为空或格式损坏，请重新生成本集。本次已记费用 ¥0.0025。",
    );
    assert.equal(await told.count(), 1);
    assert.doesNotMatch(await page.locator(".script-episode").innerText(), /已生成/);
    assert.equal(await app.server.pending(), 0);
  });

  it("keeps the lines readable beside the storyboard and the quality panel in every look", async () => {
    await titles().filter({ hasText: "上山" }).click();
    await lines().nth(1).waitFor(WAIT);
    await page.getByRole("button", { name: "分镜" }).click();
    await page.getByRole("button", { name: /^质检 \d+ 处提醒 · 查看$/ }).click();
    await page.getByRole("complementary", { name: "质检" }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "script-panels", look);
      const line = await lines().nth(1).evaluate((input) => {
        const box = input.getBoundingClientRect();
        return { width: box.width, fits: input.scrollWidth <= input.clientWidth + 1, inView: box.right <= window.innerWidth };
      });
      assert.ok(line.width >= 240, `${look.name}: a line is ${line.width}px wide`);
      assert.ok(line.fits && line.inView, `${look.name}: the line is cut ${JSON.stringify(line)}`);
    }
  });

  it("a reload comes back to the screenplay episode the tab showed", async () => {
    await titles().filter({ hasText: "上山" }).click();
    await eventually(() => lines().nth(1).inputValue().catch(() => null), (v) => v === LINE, "the episode before the reload");
    await page.reload();
    await page.locator(".script-page").waitFor(WAIT);
    await current().filter({ hasText: "上山" }).waitFor(WAIT);
    await eventually(() => lines().nth(1).inputValue().catch(() => null), (v) => v === LINE, "the episode after the reload");
    const list = await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft, draftId: draft });
    assert.ok(list.flatMap((v) => v.chapters).some((c) => c.title.includes("上山")));
    assert.deepEqual(errors, []);
  });
});
