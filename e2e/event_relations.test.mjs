// Relations between beats on the event page, in the real front end against
// the real host: a beat is linked to another event's pending entry, that
// event's pill lists it and it is assigned to a beat there; a beat's relation
// handle is dragged onto another beat; after a restart the assigned link is
// found again from the beat's outside label, sent back to the entry and
// dragged onto a scene; a handle dragged onto empty canvas links outside.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import {
  saveWeaveFacts,
  weaveBook,
  weaveFact,
  weaveOf,
} from "./weave_steps.mjs";

const DAY = 1440;

describe(
  "relations between beats on the event page",
  { timeout: 180_000 },
  () => {
    const book = weaveBook(
      { file: "节拍关联.dirad", title: "节拍关联" },
      {
        prepare: ({ host, bookPath }) =>
          saveWeaveFacts(host, bookPath, [
            weaveFact("e1", "渡口夜谈", 2 * DAY, 6 * DAY),
            weaveFact("s1", "登船", 2 * DAY, 4 * DAY, {
              parentId: "e1",
              beats: [
                { id: "b1", text: "船家收钱" },
                { id: "b2", text: "雾起" },
              ],
            }),
            weaveFact("e2", "山寺钟声", 8 * DAY, 12 * DAY),
            weaveFact("g1", "晨钟", 8 * DAY, 10 * DAY, {
              parentId: "e2",
              beats: [{ id: "d1", text: "敲钟" }],
            }),
          ]),
      },
    );
    const weave = () => weaveOf(book.page);
    const frame = () => weave().frame();
    const eventPage = () => weave().eventPage();
    const links = async () => (await book.stored()).document.beatLinks ?? [];
    /** Presses on a box's middle and moves to a point in ten steps before letting go. */
    const drag = async (box, to) => {
      const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      await book.page.mouse.move(from.x, from.y);
      await book.page.mouse.down();
      for (let i = 1; i <= 10; i++)
        await book.page.mouse.move(
          from.x + ((to.x - from.x) * i) / 10,
          from.y + ((to.y - from.y) * i) / 10,
        );
      await book.page.mouse.up();
    };
    const openEvent = async (id, title) => {
      await frame().locator(`.sw-bar[data-fact="${id}"]`).click();
      await eventPage().waitFor({ state: "visible", ...WAIT });
      await eventPage()
        .locator("[data-ep-title]")
        .getByText(title)
        .waitFor(WAIT);
    };

    it("links a beat to another event's pending entry", async () => {
      await useLook(book.page, LOOKS[0]);
      await weave().open();
      await openEvent("e1", "渡口夜谈");
      await eventPage()
        .getByRole("button", { name: "关联第 1 拍 · 登船" })
        .click();
      const form = eventPage().locator("form[data-rel-form]");
      await form.getByText("建立节拍关联").waitFor(WAIT);
      assert.equal(
        await form.locator('[data-r="scene"] option:checked').textContent(),
        "待分配 · 空节拍",
      );
      await shoot(book.page, "event-relation-form", LOOKS[0]);
      await form.getByRole("button", { name: "建立关联" }).click();
      const [link] = await eventually(
        links,
        (l) => l.length === 1,
        "the link saved",
      );
      assert.deepEqual(link.from, { event: "e1", scene: "s1", beat: "b1" });
      assert.equal(link.to.event, "e2");
      assert.equal(link.to.scene, null);
      await eventPage()
        .locator("[data-ep-toast]")
        .getByText("已接出到「山寺钟声」的待分配入口")
        .waitFor(WAIT);
    });

    it("shows the pill at that event and assigns the pending beat to a beat there", async () => {
      await eventPage()
        .locator("[data-ep-toast]")
        .getByRole("button", { name: "查看落点" })
        .click();
      await eventPage()
        .locator("[data-ep-title]")
        .getByText("山寺钟声")
        .waitFor(WAIT);
      const pill = eventPage().locator("[data-ep-pending]");
      assert.equal(await pill.textContent(), "待分配 1");
      const list = eventPage().getByRole("dialog", {
        name: "待分配 · 空节拍 · 1 条",
      });
      await list.waitFor(WAIT);
      await shoot(book.page, "event-relation-pending", LOOKS[0]);
      await list.getByRole("button", { name: "分配节拍" }).click();
      const form = eventPage().locator("form[data-rel-form]");
      await form.getByText("来源 · 登船 · 第 1 拍").waitFor(WAIT);
      await form
        .locator('[data-r="beat"]')
        .selectOption({ label: "第 1 拍 · 敲钟" });
      await form.getByRole("button", { name: "保存分配" }).click();
      await eventually(
        links,
        (l) => l.length === 1 && l[0].to.beat === "d1",
        "the link assigned to 敲钟",
      );
      assert.deepEqual((await links())[0].to, {
        event: "e2",
        scene: "g1",
        beat: "d1",
      });
      await pill.waitFor({ state: "hidden", ...WAIT });
    });

    it("drags a beat's relation handle onto another beat of its event", async () => {
      await eventPage().getByRole("button", { name: "返回上次位置" }).click();
      await eventPage()
        .locator("[data-ep-title]")
        .getByText("渡口夜谈")
        .waitFor(WAIT);
      const from = await eventPage()
        .getByRole("button", { name: "关联第 2 拍 · 登船" })
        .boundingBox();
      const to = await eventPage()
        .getByRole("textbox", { name: "第 1 拍 · 登船" })
        .boundingBox();
      await drag(from, { x: to.x + 20, y: to.y + 10 });
      await eventually(links, (l) => l.length === 2, "the dragged link saved");
      const dragged = (await links()).find((l) => l.from.beat === "b2");
      assert.deepEqual(
        [dragged.from.event, dragged.to],
        ["e1", { event: "e1", scene: "s1", beat: "b1" }],
      );
      await eventPage()
        .locator("[data-ep-toast]")
        .getByText("已连接到「登船」第 1 拍")
        .waitFor(WAIT);
      await shoot(book.page, "event-relation-wires", LOOKS[0]);
    });

    it("finds the assigned link again after a restart, from the beat's outside label", async () => {
      await book.page.close();
      book.host = await book.app.restartHost();
      book.page = await book.app.openPage({
        errors: book.errors,
        ready: "书籍工作区",
      });
      await weave().open();
      await openEvent("e2", "山寺钟声");
      // Its lone scene opens with its beats shown.
      const label = eventPage().locator('[data-rel-side="in"]');
      assert.equal(await label.textContent(), "入 渡口夜谈");
      await label.click();
      const list = eventPage().getByRole("dialog", {
        name: "接入 · 渡口夜谈 · 1 条",
      });
      await list.waitFor(WAIT);
      assert.match(await list.textContent(), /渡口夜谈 › 登船 · 第 1 拍/);
      await shoot(book.page, "event-relation-arrivals", LOOKS[0]);
    });

    it("sends the arrival back to the entry and drags it from the pill's list onto the scene", async () => {
      await eventPage().getByRole("button", { name: "移回待分配" }).click();
      await eventually(
        links,
        (l) => l.find((x) => x.from.beat === "b1").to.scene === null,
        "the arrival back at the entry",
      );
      await eventPage()
        .locator("[data-ep-toast]")
        .getByText("已移回待分配入口")
        .waitFor(WAIT);
      await eventPage().locator("[data-ep-pending]").click();
      const handle = await eventPage()
        .getByRole("dialog", { name: "待分配 · 空节拍 · 1 条" })
        .getByRole("button", { name: "⠿ 拖至场景" })
        .boundingBox();
      const bar = await eventPage()
        .locator('.ep-bar[data-scene="g1"] .ep-name')
        .boundingBox();
      await drag(handle, { x: bar.x + 10, y: bar.y + bar.height / 2 });
      const moved = await eventually(
        links,
        (l) => l.find((x) => x.from.beat === "b1").to.scene === "g1",
        "the arrival dragged onto 晨钟",
      );
      const scene = (await book.stored()).document.facts.find(
        (f) => f.id === "g1",
      );
      assert.deepEqual(
        scene.beats.map((b) => b.text),
        ["敲钟", ""],
      );
      assert.equal(
        moved.find((x) => x.from.beat === "b1").to.beat,
        scene.beats[1].id,
      );
    });

    it("drags a beat's handle onto empty canvas and links it to another event's entry", async () => {
      const handle = await eventPage()
        .getByRole("button", { name: "关联第 1 拍 · 晨钟" })
        .boundingBox();
      const bar = await eventPage()
        .locator('.ep-bar[data-scene="g1"]')
        .boundingBox();
      await drag(handle, { x: bar.x + 40, y: bar.y + 330 });
      const form = eventPage().locator("form[data-rel-form]");
      await form.getByText("选择外部落点").waitFor(WAIT);
      assert.deepEqual(
        await form.locator('[data-r="event"] option').allTextContents(),
        ["渡口夜谈"],
      );
      await form.getByRole("button", { name: "建立关联" }).click();
      const made = await eventually(
        links,
        (l) => l.some((x) => x.from.beat === "d1"),
        "the outside link saved",
      );
      assert.deepEqual(made.find((x) => x.from.beat === "d1").to, {
        event: "e1",
        scene: null,
        beat: made.find((x) => x.from.beat === "d1").to.beat,
      });
      assert.deepEqual(book.errors, []);
    });
  },
);
