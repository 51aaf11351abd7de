// The page's controls and its toast in the four looks against the real back
// end: the toast clear of the status line's counts, buttons, fields, boxes and
// selects drawn from the theme's variables rather than the browser's, and the
// writing stats with no blank cell.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = ["第一章", "第二章", "第三章", "第四章", "第五章", "第六章"];

/** Two rectangles share some area (touching edges do not count). */
const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * The computed styles of the elements `selectors` name, beside the theme's
 * variables resolved to computed values the same way, so the two compare as
 * strings. A missing element answers null.
 */
function sample(page, selectors) {
  return page.evaluate(async (wanted) => {
    // Colours ease in; read them where they settle.
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
    const resolve = (value) => {
      const probe = document.createElement("div");
      probe.style.backgroundColor = value;
      document.body.append(probe);
      const answer = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return answer;
    };
    const vars = {};
    for (const name of ["--control-bg", "--control-border", "--accent", "--accent-ink", "--danger", "--danger-ink", "--line", "--focus-ring"])
      vars[name] = resolve(`var(${name})`);
    vars["--control-radius"] = getComputedStyle(document.documentElement).getPropertyValue("--control-radius").trim();
    const found = {};
    for (const [key, selector] of Object.entries(wanted)) {
      const element = document.querySelector(selector);
      if (!element) {
        found[key] = null;
        continue;
      }
      const s = getComputedStyle(element);
      found[key] = {
        appearance: s.appearance,
        background: s.backgroundColor,
        image: s.backgroundImage,
        border: s.borderTopColor,
        radius: s.borderTopLeftRadius,
        color: s.color,
        listStyle: s.listStyleType,
        outline: s.outlineColor,
        outlineStyle: s.outlineStyle,
        visible: element.matches(":focus-visible"),
        what: element.type,
      };
    }
    return { vars, found };
  }, selectors);
}

describe("styled controls and the toast", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];
  // Per theme, the sampled backgrounds, to see that dark is not light.
  const seen = { light: {}, dark: {} };

  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const panel = () => page.getByRole("complementary", { name: "章节" });
  const bookMenu = async (entry) => {
    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: entry }).click();
  };
  /**
   * Runs `body` with the dialog `name` that `open` shows, and closes it with
   * its `closeName` button even when `body` fails, so the next look starts
   * on the bare page.
   */
  const inDialog = async (name, open, closeName, body) => {
    await open();
    const dialog = page.getByRole("dialog", { name });
    await dialog.waitFor(WAIT);
    try {
      await body(dialog);
    } finally {
      if (await dialog.count()) await dialog.getByRole("button", { name: closeName, exact: true }).click();
      await dialog.waitFor({ state: "detached", ...WAIT });
    }
  };
  // The pointer stays off the controls, so none shows its hover colour.
  const park = () => page.mouse.move(1, 1);

  before(async () => {
    const volumes = [{ title: "正文", chapters: CHAPTERS.map((title, i) => ({ title, content: "风从江上来。".repeat(i + 1) })) }];
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "长风.dirad", title: "长风", volumes },
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        // A screenplay draft makes 写作统计 offered and the draft selector shown;
        // with language-model help on, the new draft dialog offers its radios.
        const draft = await host.invoke("main", "draft_create", { bookPath, activeDraftId: 1, title: "剧本", fidelity: "balanced", blank: true, copyDirad: false });
        assert.equal(draft.ok, true, JSON.stringify(draft));
        // Two earlier versions of the first chapter, so its history is a list.
        for (const content of ["风停了。", "风又起了。"]) {
          sql(bookPath, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (?, ?, 'auto')", [chapters[0].id, content]);
        }
        // A card field that starts at the last chapter makes its deletion ask first.
        sql(bookPath, "INSERT INTO entities (type, name) VALUES ('person', '林舟')");
        sql(bookPath, "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) SELECT id, '身份', '船夫', 0, ? FROM entities WHERE name = '林舟'", [
          chapters.at(-1).id,
        ]);
        const prefs = await host.invoke("main", "update_prefs", { patch: { aiEnabled: true } });
        assert.equal(prefs.ok, true, JSON.stringify(prefs));
      },
    }));
    await panel().waitFor(WAIT);
  });

  after(() => app?.stop());

  for (const [index, look] of LOOKS.entries()) {
    it(`shows the toast clear of the status line's counts (${look.name})`, async () => {
      await useLook(page, look);
      await rail().getByRole("button", { name: "写作", exact: true }).click();
      const words = page.locator(".write-words");
      await page.waitForFunction(() => /^本章/.test(document.querySelector(".write-words")?.textContent ?? ""), null, WAIT);
      const name = CHAPTERS[index + 1];
      await panel().getByRole("button", { name, exact: true }).click({ button: "right" });
      await page.getByRole("menuitem", { name: "删除这一章", exact: true }).click();
      const toast = page.getByRole("status").filter({ hasText: `已删除「${name}」` });
      await toast.waitFor(WAIT);
      // Past its rise, where it stays until it goes.
      await page.waitForFunction(
        () =>
          document
            .querySelector(".toast")
            ?.getAnimations()
            .every((a) => a.playState === "finished"),
        null,
        WAIT,
      );
      const box = await toast.boundingBox();
      const counts = await words.boundingBox();
      // The whole line: counts on one end, the save state on the other, and a
      // toast of any length must leave both.
      const line = await page.locator(".write-status").boundingBox();
      await shoot(page, "toast", look);
      assert.ok(counts.width > 0 && box.width > 0);
      assert.equal(overlaps(box, counts), false, `toast ${JSON.stringify(box)} covers the counts ${JSON.stringify(counts)}`);
      assert.equal(overlaps(box, line), false, `toast ${JSON.stringify(box)} covers the status line ${JSON.stringify(line)}`);
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= look.width && box.y + box.height <= look.height, "the toast is inside the window");
      await toast.getByRole("button", { name: "撤销" }).click();
      await panel().getByRole("button", { name, exact: true }).waitFor(WAIT);
    });

    it(`draws the dialog's controls and the draft selector from the theme (${look.name})`, async () => {
      await useLook(page, look);
      await inDialog(
        "新建剧本稿",
        () => bookMenu("新建剧本稿…"),
        "取消",
        async (dialog) => {
          // At rest: the dialog puts the focus in its first field, whose
          // ring and border the keyboard walk below looks at.
          await page.evaluate(() => document.activeElement?.blur());
          await park();
          const { vars, found } = await sample(page, {
            plain: ".draft-dialog-buttons button:not(.primary)",
            primary: ".draft-dialog-buttons button.primary",
            field: '[role="dialog"] input:not([type])',
            radio: '[role="dialog"] input[type="radio"]:checked',
            radioOff: '[role="dialog"] input[type="radio"]:not(:checked)',
            checkbox: '[role="dialog"] input[type="checkbox"]',
            fieldset: '[role="dialog"] fieldset',
            select: ".rail-drafts",
          });
          await shoot(page, "dialog", look);
          const { plain, primary, field, radio, radioOff, checkbox, fieldset, select } = found;
          for (const [key, value] of Object.entries(found)) assert.ok(value, `${key} is on the page`);

          for (const [key, control] of Object.entries({ plain, field, select, radioOff })) {
            assert.equal(control.background, vars["--control-bg"], `${key} background`);
          }
          for (const [key, control] of Object.entries({ plain, field, select })) {
            assert.equal(control.border, vars["--control-border"], `${key} border`);
            assert.equal(control.radius, vars["--control-radius"], `${key} corners`);
          }
          assert.equal(primary.background, vars["--accent"]);
          assert.equal(primary.color, vars["--accent-ink"]);
          for (const [key, control] of Object.entries({ select, radio, checkbox })) {
            assert.equal(control.appearance, "none", `${key} is drawn by the page`);
          }
          assert.match(select.image, /linear-gradient/);
          assert.equal(radio.background, vars["--accent"]);
          assert.match(radio.image, /radial-gradient/);
          assert.equal(radio.radius, "50%");
          assert.equal(checkbox.radius, "4px");
          assert.equal(fieldset.border, vars["--line"]);
          assert.equal(fieldset.radius, vars["--control-radius"]);

          // Ticked, the box fills with the accent and shows its mark.
          await dialog.getByLabel("复制小说稿的设定、人物关系和故事事件").check();
          await park();
          const ticked = (await sample(page, { checkbox: '[role="dialog"] input[type="checkbox"]' })).found.checkbox;
          assert.equal(ticked.background, vars["--accent"]);
          assert.match(ticked.image, /data:image\/svg\+xml/);
          Object.assign(seen[look.theme], { plain: plain.background, primary: primary.background, field: field.background, select: select.background });

          // From the name field the keyboard walks the radio, the box and
          // the buttons, and each shows the focus ring on its turn.
          await dialog.getByLabel("稿名").click();
          const rings = [];
          for (let step = 0; step < 4; step++) {
            await page.keyboard.press("Tab");
            const { vars, found } = await sample(page, { focused: ":focus" });
            rings.push({ ...found.focused, ring: vars["--focus-ring"] });
          }
          assert.deepEqual(
            rings.map((r) => r.what),
            ["radio", "checkbox", "button", "button"],
          );
          for (const ring of rings) assert.ok(ring.visible && ring.outlineStyle === "solid" && ring.outline === ring.ring, JSON.stringify(ring));
        },
      );
    });

    it(`fills every cell of the writing stats (${look.name})`, async () => {
      await useLook(page, look);
      await inDialog(
        "写作统计",
        () => bookMenu("写作统计…"),
        "关闭",
        async (dialog) => {
          await dialog.locator("tbody tr").nth(1).waitFor(WAIT);
          await park();
          const cells = await dialog.locator("td").allTextContents();
          await shoot(page, "stats", look);
          assert.equal(cells.length, 10);
          assert.deepEqual(
            cells.filter((cell) => cell.trim() === ""),
            [],
            JSON.stringify(cells),
          );
          assert.deepEqual(cells.slice(5), ["剧本", "0", "0", "—", "—"]);
        },
      );
    });

    it(`lists the history without the browser's numbering (${look.name})`, async () => {
      await useLook(page, look);
      await rail().getByRole("button", { name: "写作", exact: true }).click();
      const open = async () => {
        await panel().getByRole("button", { name: CHAPTERS[0], exact: true }).click({ button: "right" });
        await page.getByRole("menuitem", { name: "历史版本", exact: true }).click();
      };
      await inDialog(`历史版本 · ${CHAPTERS[0]}`, open, "关闭", async (dialog) => {
        await dialog.getByRole("listitem").nth(1).waitFor(WAIT);
        await park();
        const { vars, found } = await sample(page, {
          list: '[role="dialog"] ol',
          second: '[role="dialog"] ol > li + li',
          restore: '[role="dialog"] ol button',
        });
        await shoot(page, "history", look);
        assert.equal(found.list.listStyle, "none");
        assert.equal(found.list.border, vars["--line"]);
        assert.equal(found.list.radius, vars["--control-radius"]);
        assert.equal(found.second.border, vars["--line"], "entries are set apart by a hairline");
        assert.equal(found.restore.background, vars["--control-bg"]);
      });
    });

    it(`marks the destructive choice of the deletion dialog as dangerous (${look.name})`, async () => {
      await useLook(page, look);
      await rail().getByRole("button", { name: "写作", exact: true }).click();
      const open = async () => {
        await panel()
          .getByRole("button", { name: CHAPTERS.at(-1), exact: true })
          .click({ button: "right" });
        await page.getByRole("menuitem", { name: "删除这一章", exact: true }).click();
      };
      await inDialog("删除章节会影响这些设定", open, "取消", async (dialog) => {
        await page.evaluate(() => document.activeElement?.blur());
        await park();
        const remove = dialog.getByRole("button", { name: "确认删除，并删除这些设定项" });
        const { vars, found } = await sample(page, {
          remove: '[role="dialog"] button.button-danger',
          move: '[role="dialog"] button.primary',
          target: '[role="dialog"] select',
        });
        await shoot(page, "delete-dialog", look);
        assert.equal(await remove.evaluate((b) => b.classList.contains("button-danger")), true);
        assert.equal(found.remove.background, vars["--danger"]);
        assert.equal(found.remove.color, vars["--danger-ink"]);
        assert.equal(found.move.background, vars["--accent"]);
        assert.equal(found.target.background, vars["--control-bg"]);
        assert.equal(found.target.appearance, "none");
      });
      assert.ok(
        await panel()
          .getByRole("button", { name: CHAPTERS.at(-1), exact: true })
          .isVisible(),
        "取消 keeps the chapter",
      );
    });

    it(`styles the settings page's choices and switches (${look.name})`, async () => {
      await useLook(page, look);
      await rail().getByRole("button", { name: "设置", exact: true }).click();
      await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
      await park();
      const { vars, found } = await sample(page, {
        chosen: '.settings-choice [role="radio"][aria-checked="true"]',
        other: '.settings-choice [role="radio"][aria-checked="false"]',
        on: '[role="switch"][aria-checked="true"]',
        button: ".settings-page button:not([role])",
      });
      await shoot(page, "settings", look);
      for (const [key, value] of Object.entries(found)) assert.ok(value, `${key} is on the page`);
      assert.equal(found.chosen.background, vars["--control-bg"]);
      assert.notEqual(found.other.background, found.chosen.background, "the chosen one stands out");
      assert.equal(found.on.background, vars["--accent"]);
      assert.equal(found.button.background, vars["--control-bg"]);
      assert.equal(found.button.radius, vars["--control-radius"]);
      seen[look.theme].setting = found.chosen.background;
    });
  }

  it("gives the controls other colours in dark than in light", () => {
    for (const key of ["plain", "primary", "field", "select", "setting"]) {
      assert.ok(seen.light[key] && seen.dark[key], `${key} was sampled in both themes`);
      assert.notEqual(seen.light[key], seen.dark[key], `${key} in light and dark`);
    }
  });

  it("styles the welcome page's buttons and its tour in every look", async () => {
    const { page: welcome, errors: welcomeErrors } = await app.openWelcome();
    try {
      for (const look of LOOKS) {
        await useLook(welcome, look);
        await welcome.mouse.move(1, 1);
        const { vars, found } = await sample(welcome, { open: ".welcome-recent > button", door: ".welcome-door" });
        await shoot(welcome, "welcome", look);
        assert.equal(found.open.background, vars["--control-bg"], look.name);
        assert.equal(found.open.border, vars["--control-border"], look.name);
        assert.equal(found.open.radius, vars["--control-radius"], look.name);
        assert.notEqual(found.door.radius, "0px", look.name);

        await welcome.getByRole("button", { name: "本页说明" }).click();
        const bubble = welcome.getByRole("dialog", { name: "开始一部新作品" });
        await bubble.waitFor(WAIT);
        await welcome.mouse.move(1, 1);
        const tour = await sample(welcome, { skip: ".tour-buttons button:not(.tour-next)", next: ".tour-next" });
        await shoot(welcome, "tour", look);
        assert.equal(tour.found.skip.background, tour.vars["--control-bg"], look.name);
        assert.equal(tour.found.skip.radius, tour.vars["--control-radius"], look.name);
        assert.equal(tour.found.next.background, tour.vars["--accent"], look.name);
        assert.equal(tour.found.next.color, tour.vars["--accent-ink"], look.name);
        await bubble.getByRole("button", { name: "跳过" }).click();
        await bubble.waitFor({ state: "detached", ...WAIT });
      }
      assert.deepEqual(welcomeErrors, []);
    } finally {
      await welcome.close();
    }
  });

  it("raised no page errors", () => {
    assert.deepEqual(errors, []);
  });
});
