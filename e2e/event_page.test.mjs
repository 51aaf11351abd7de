// The event page in the real front end against the real host: an event's bar
// clicked on the weave opens "事件编辑" over it; beats are added, typed and
// linked, a scene's end edge is dragged, an edit undone from the page's own
// button, each step read back from the book; the canvas is zoomed, panned,
// fitted and brought home, a scene's tip read; god mode opens for the current
// scene; after a restart the page finds it all again; and a scene grown past
// the event's end moves the later event of its story line once the impact
// dialog is confirmed.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, inputMethod, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { saveWeaveFacts, weaveBook, weaveFact, weaveOf } from "./weave_steps.mjs";

const DAY = 1440;

describe("the event page", { timeout: 180_000 }, () => {
  const book = weaveBook(
    { file: "事件页.dirad", title: "事件页" },
    {
      prepare: ({ host, bookPath }) =>
        saveWeaveFacts(host, bookPath, [
          weaveFact("e1", "渡口夜谈", 2 * DAY, 8 * DAY),
          weaveFact("s1", "登船", 2 * DAY, 4 * DAY, { parentId: "e1" }),
          weaveFact("s2", "夜雨", 5 * DAY, 8 * DAY, { parentId: "e1" }),
          weaveFact("e2", "江上送别", 10 * DAY, 12 * DAY),
          weaveFact("s3", "折柳", 10 * DAY, 11 * DAY, { parentId: "e2" }),
        ]),
    },
  );
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();
  const eventPage = () => weave().eventPage();
  const scenes = async () => (await book.stored()).document.facts.filter((f) => f.parentId === "e1");
  const links = async () => (await book.stored()).document.beatLinks ?? [];

  it("opens an event's page from its bar and leaves the weave unchanged by looking", async () => {
    await useLook(book.page, LOOKS[0]);
    await weave().open();
    const before = await book.stored();
    await frame().locator('.sw-bar[data-fact="e1"]').click();
    await eventPage().waitFor({ state: "visible", ...WAIT });
    await eventPage().locator("[data-ep-title]").getByText("渡口夜谈").waitFor(WAIT);
    assert.match(await eventPage().locator("[data-ep-line]").textContent(), /2 个场景/);
    assert.equal((await book.stored()).revision, before.revision);
  });

  it("zooms with the wheel around the pointer, pans on empty canvas, fits the whole canvas and comes home", async () => {
    const view = eventPage().locator("[data-ep-view]");
    const percent = eventPage().getByRole("button", {
      name: "缩放比例 · 归位",
    });
    const bar = eventPage().locator('.ep-bar[data-scene="s2"]');
    const at = await bar.boundingBox();
    const pointer = { x: at.x + 30, y: at.y + at.height / 2 };
    await book.page.mouse.move(pointer.x, pointer.y);
    await book.page.mouse.wheel(0, -100);
    await percent.getByText("115%").waitFor(WAIT);
    const zoomed = await bar.boundingBox();
    // The point under the pointer stays there: 30 pixels into the bar become 34.5.
    assert.ok(Math.abs(zoomed.x + 30 * 1.15 - pointer.x) < 1.5, `bar at ${zoomed.x}, pointer at ${pointer.x}`);
    assert.ok(Math.abs(zoomed.width - at.width * 1.15) < 1.5);

    // Below the bars the canvas is empty: a drag there pans.
    const port = await view.boundingBox();
    const from = {
      x: port.x + port.width / 2,
      y: zoomed.y + zoomed.height + 120,
    };
    await book.page.mouse.move(from.x, from.y);
    await book.page.mouse.down();
    for (let i = 1; i <= 5; i++) await book.page.mouse.move(from.x - i * 24, from.y - i * 6);
    await book.page.mouse.up();
    const panned = await bar.boundingBox();
    assert.ok(Math.abs(panned.x - (zoomed.x - 120)) < 1.5 && Math.abs(panned.y - (zoomed.y - 30)) < 1.5, `panned to ${panned.x},${panned.y}`);
    assert.equal(await percent.textContent(), "115%");
    // Panned far down, the canvas's top leaves the view but its ruler stays pinned there.
    const ruler = eventPage().locator(".ep-ruler");
    await book.page.mouse.move(from.x, from.y);
    await book.page.mouse.down();
    for (let i = 1; i <= 5; i++) await book.page.mouse.move(from.x, from.y - i * 80);
    await book.page.mouse.up();
    const pinned = await ruler.boundingBox();
    assert.ok((await eventPage().locator("[data-ep-canvas]").boundingBox()).y < port.y - 100, "the canvas's top scrolled out");
    assert.ok(Math.abs(pinned.y - port.y) < 1.5, `the ruler at ${pinned.y}, the view from ${port.y}`);

    // Choosing a scene in the selector brings it to the middle of the view.
    await eventPage().getByRole("combobox", { name: "定位场景" }).selectOption("s1");
    const located = await eventPage().locator('.ep-bar[data-scene="s1"]').boundingBox();
    const middle = await view.evaluate((el) => el.clientWidth / 2);
    assert.ok(Math.abs(located.x + located.width / 2 - (port.x + middle)) < 1.5, `s1 at ${located.x} in a view from ${port.x}`);
    await eventPage().getByRole("button", { name: "调整场景时长 · 登船" }).waitFor(WAIT);

    await eventPage().getByRole("button", { name: "全图" }).click();
    const canvas = await eventPage().locator("[data-ep-canvas]").boundingBox();
    assert.ok(canvas.x >= port.x && canvas.x + canvas.width <= port.x + port.width + 0.5, "the whole canvas fits across");
    assert.ok(canvas.y >= port.y && canvas.y + canvas.height <= port.y + port.height + 0.5, "and down");
    assert.ok(Number.parseFloat(await percent.textContent()) <= 100);

    await percent.click();
    await percent.getByText("100%").waitFor(WAIT);
    // This canvas fits in the view, so home shows it in the middle.
    const home = await eventPage().locator("[data-ep-canvas]").boundingBox();
    const inner = await view.evaluate((el) => ({
      width: el.clientWidth,
      height: el.clientHeight,
    }));
    assert.ok(Math.abs(home.x + home.width / 2 - (port.x + inner.width / 2)) < 1, "centred across");
    assert.ok(Math.abs(home.y + home.height / 2 - (port.y + inner.height / 2)) < 1, "centred down");
    assert.deepEqual(await bar.boundingBox(), at);
  });

  it("adds two beats to a scene, types them and links them", async () => {
    await eventPage().getByRole("button", { name: "展开或收起 · 登船" }).click();
    await eventPage().getByRole("button", { name: "写下第一拍" }).click();
    await eventPage().getByRole("textbox", { name: "第 1 拍 · 登船" }).fill("船家收钱");
    await eventPage().getByRole("button", { name: "＋ 添加节拍" }).click();
    // The second beat is typed through an input method: the composition stays in its field.
    const typed = eventPage().getByRole("textbox", { name: "第 2 拍 · 登船" });
    await typed.click();
    const ime = await inputMethod(book.page);
    await ime.compose("w", "wu", "wuq", "wuqi");
    assert.equal(await typed.evaluate((el) => el === el.ownerDocument.activeElement), true, "the field keeps the focus while composing");
    await ime.choose("雾起");
    await ime.detach();
    assert.equal(await typed.inputValue(), "雾起");
    await eventually(scenes, (s) => s[0].beats.map((b) => b.text).join("|") === "船家收钱|雾起", "the beats saved");
    // The handle opens the relation form on the first other event; the target is turned to the other beat of the scene.
    await eventPage().getByRole("button", { name: "关联第 1 拍 · 登船" }).click();
    const form = eventPage().locator("form[data-rel-form]");
    await form.getByLabel("目标事件").selectOption({ label: "渡口夜谈" });
    await form.getByLabel("至场景").selectOption({ label: "登船" });
    await form.getByLabel("目标节拍").selectOption({ label: "第 2 拍 · 雾起" });
    await form.getByRole("button", { name: "建立关联" }).click();
    const [link] = await eventually(links, (l) => l.length === 1, "the link saved");
    const [first, second] = (await scenes())[0].beats;
    assert.deepEqual([link.from.beat, link.to.beat], [first.id, second.id]);
    await eventPage().locator(".ep-wire").waitFor(WAIT);
    await shoot(book.page, "event-page-beats", LOOKS[0]);
  });

  it("shows a scene's tip once the pointer rests on its bar, and Escape hides it", async () => {
    const bar = await eventPage().locator('.ep-bar[data-scene="s1"] .ep-name').boundingBox();
    await book.page.mouse.move(bar.x + 4, bar.y + 4);
    const tip = eventPage().getByRole("tooltip");
    await tip.waitFor(WAIT);
    assert.equal(await tip.locator("strong").textContent(), "登船");
    const rows = await tip.locator("dt, dd").allTextContents();
    assert.deepEqual(rows, ["起始态", "未填写", "结束态", "未填写", "首拍", "船家收钱", "末拍", "雾起"]);
    assert.match(await tip.locator("p").textContent(), / · 2 天$/);
    await shoot(book.page, "event-page-tip", LOOKS[0]);
    await book.page.keyboard.press("Escape");
    await tip.waitFor({ state: "hidden", ...WAIT });
  });

  it("lays out the page in every look without cutting the tools", async () => {
    for (const look of LOOKS) {
      await useLook(book.page, look);
      await eventPage().locator("[data-ep-canvas] .ep-bar").first().waitFor(WAIT);
      const page = await eventPage().boundingBox();
      for (const name of ["上帝模式 · 为当前场景推演节拍", "全图", "撤销"]) {
        const box = await eventPage().getByRole("button", { name, exact: true }).boundingBox();
        assert.ok(box.x >= page.x && box.x + box.width <= page.x + page.width, `${name} is cut at ${look.name}`);
      }
      assert.equal(await eventPage().evaluate((el) => el.classList.contains("is-compact")), look.width < 1080, look.name);
      // A beat's tools stand side by side or one under another, none covering another.
      const tools = await eventPage()
        .locator(".ep-beat-tools")
        .first()
        .locator("button")
        .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
      const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
      for (let i = 0; i < tools.length; i++)
        for (let j = i + 1; j < tools.length; j++) assert.ok(apart(tools[i], tools[j]), `beat tools overlap at ${look.name}: ${JSON.stringify(tools)}`);
      await shoot(book.page, "event-page", look);
    }
    await useLook(book.page, LOOKS[0]);
  });

  it("takes back a drag with Escape: the scene keeps its end", async () => {
    const before = await scenes();
    const edge = await eventPage().locator('.ep-bar[data-scene="s1"] [data-edge="end"]').boundingBox();
    const y = edge.y + edge.height / 2;
    await book.page.mouse.move(edge.x + edge.width / 2, y);
    await book.page.mouse.down();
    for (let i = 1; i <= 8; i++) await book.page.mouse.move(edge.x + edge.width / 2 + i * 5, y);
    await book.page.keyboard.press("Escape");
    await book.page.mouse.move(edge.x + edge.width / 2 + 60, y);
    await book.page.mouse.up();
    assert.deepEqual(await scenes(), before);
    assert.deepEqual(await eventPage().locator('.ep-bar[data-scene="s1"] [data-edge="end"]').boundingBox(), edge);
  });

  it("drags a scene's end later, and undoes it from the page", async () => {
    const bar = eventPage().locator('.ep-bar[data-scene="s1"]');
    const edge = bar.locator('[data-edge="end"]');
    const box = await edge.boundingBox();
    await book.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await book.page.mouse.down();
    for (let i = 1; i <= 8; i++) await book.page.mouse.move(box.x + box.width / 2 + i * 5, box.y + box.height / 2);
    await book.page.mouse.up();
    const moved = await eventually(scenes, (s) => s[0].end > 4 * DAY, "the scene's end saved later");
    assert.ok(moved[0].end <= 5 * DAY, "the gap after it took the growth");
    await eventPage().locator(".ep-head").getByRole("button", { name: "撤销" }).click();
    await eventually(scenes, (s) => s[0].end === 4 * DAY, "the drag undone");
    assert.equal((await links()).length, 1);
  });

  it("drags a scene's number before the other scene, keeping durations and the gap", async () => {
    const from = await eventPage().getByRole("button", { name: "展开或收起 · 夜雨" }).boundingBox();
    const to = await eventPage().locator('.ep-bar[data-scene="s1"]').boundingBox();
    await book.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await book.page.mouse.down();
    for (let i = 1; i <= 10; i++) await book.page.mouse.move(from.x + ((to.x + 10 - from.x) * i) / 10, from.y + from.height / 2);
    await book.page.mouse.up();
    const moved = await eventually(scenes, (s) => s.find((f) => f.id === "s2").start === 2 * DAY, "the scenes re-ordered");
    assert.deepEqual(
      moved.map((f) => [f.id, f.start, f.end]),
      [
        ["s1", 6 * DAY, 8 * DAY],
        ["s2", 2 * DAY, 5 * DAY],
      ],
    );
  });

  it("opens god mode for the current scene and goes back to the event", async () => {
    await eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
    const god = frame().getByRole("dialog", { name: "上帝模式" });
    await god.waitFor(WAIT);
    await shoot(book.page, "god-mode-open", LOOKS[0]);
    await god.getByRole("button", { name: "返回事件" }).click();
    await god.waitFor({ state: "hidden", ...WAIT });
    await eventPage().getByRole("button", { name: "返回上次位置" }).click();
    await eventPage().waitFor({ state: "hidden", ...WAIT });
  });

  it("finds the beats and the link again after a restart, on the event's page", async () => {
    await book.page.close();
    book.host = await book.app.restartHost();
    book.page = await book.app.openPage({ errors: book.errors, ready: "书籍工作区" });
    await weave().open();
    await frame().locator('.sw-bar[data-fact="e1"]').click();
    await eventPage().waitFor({ state: "visible", ...WAIT });
    await eventPage().getByRole("button", { name: "展开或收起 · 登船" }).click();
    await eventPage().getByRole("textbox", { name: "第 2 拍 · 登船" }).waitFor(WAIT);
    assert.equal(await eventPage().getByRole("textbox", { name: "第 1 拍 · 登船" }).inputValue(), "船家收钱");
    await eventPage().locator(".ep-wire").waitFor(WAIT);
    assert.equal((await links()).length, 1);
    assert.deepEqual(book.errors, []);
  });

  it("grows a scene past the event's end, confirms the impact and finds the later event moved after a reload", async () => {
    await eventPage().getByRole("button", { name: "场景菜单 · 登船" }).click();
    await eventPage().getByRole("button", { name: "调整场景时长", exact: true }).click();
    const form = eventPage().locator("form[data-scene-duration]");
    await form.getByRole("spinbutton", { name: "时长" }).fill("4");
    await form.getByText("事件延长 2 天").waitFor(WAIT);
    await form.getByRole("button", { name: "应用" }).click();
    const dialog = eventPage().getByRole("dialog", { name: "顺延 2 天？" });
    await dialog.getByText("「登船」调整为 4 天。同线 1 个后续事件将顺延 2 天。事件延长 2 天。").waitFor(WAIT);
    await shoot(book.page, "event-page-impact", LOOKS[0]);
    await dialog.getByRole("button", { name: "确认顺延" }).click();
    const moved = await eventually(
      async () => (await book.stored()).document.facts,
      (facts) => facts.find((f) => f.id === "e2").start === 12 * DAY,
      "the later event saved two days later",
    );
    assert.deepEqual(
      ["e1", "s1", "e2", "s3"].map((id) => moved.find((f) => f.id === id)).map((f) => [f.start, f.end]),
      [
        [2 * DAY, 10 * DAY],
        [6 * DAY, 10 * DAY],
        [12 * DAY, 14 * DAY],
        [12 * DAY, 13 * DAY],
      ],
    );
    await book.page.reload();
    await book.page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await weave().open();
    await frame().locator('.sw-bar[data-fact="e2"]').click();
    await eventPage().locator("[data-ep-title]").getByText("江上送别").waitFor(WAIT);
    assert.match(await eventPage().locator("[data-ep-line]").textContent(), /^1970-01-13 至 1970-01-14/);
    assert.deepEqual(book.errors, []);
  });
});
