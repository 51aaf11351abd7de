// The world page in the desktop program itself (GTK and WebKitGTK) under
// WebKitWebDriver: a blank map started, two places recorded and placed with
// real mouse clicks, a route drawn through a bend, undone and redone, each
// step read back from the book file; and the drawn background painted by this
// engine against its own golden image and, pixel by pixel, Chromium's.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { readRows } from "../bookfile.mjs";
import { repoRoot } from "../host.mjs";
import { GOLDEN_TERRAIN, goldenPath, painterScript } from "../paint_harness.mjs";
import { startProgramOnBook } from "./bookProgram.mjs";
import { Key, settle } from "./webdriver.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const shots = process.env.QUILLSTEAD_SHOTS;
// Engines round colours and curves a little differently; the picture must still be the same one.
const CHANNEL_TOLERANCE = 24;
const PIXELS_OFF = 0.01;



describe("the world page in the desktop program", { timeout: 120_000 }, () => {
  let app;
  let driver;
  let session;
  let bookPath;

  const stored = () => {
    const rows = readRows(bookPath, "SELECT document FROM world");
    return rows.length ? JSON.parse(rows[0][0]) : null;
  };
  const byText = (selector, text) =>
    session.run((selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim().startsWith(text)) ?? null, selector, text);
  const press = async (selector, text) => {
    const found = await settle(() => byText(selector, text), Boolean, 10_000);
    assert.ok(found, `no ${selector} "${text}"`);
    await session.click(found);
  };
  /** Clicks the map at map units (x, y), through the view the canvas shows. */
  const clickMap = async (x, y, count = 1) => {
    const at = await session.run(
      (x, y) => {
        const canvas = document.querySelector('canvas[aria-label="地图"]');
        const box = canvas.getBoundingClientRect();
        const k = Number(canvas.dataset.zoom);
        const width = Number(canvas.dataset.width);
        const height = Number(canvas.dataset.height);
        return [box.left + (box.width - width * k) / 2 + x * k, box.top + (box.height - height * k) / 2 + y * k];
      },
      x,
      y,
    );
    await session.pointerClick(at[0], at[1], count);
  };

  before(async () => {
    ({ app, driver, session, bookPath } = await startProgramOnBook(program, { file: "山川.dirad", title: "山川" }));
  });
  // Runs also after a case timed out, and has a deadline of its own.
  after(
    async () => {
      await driver?.stop();
      await app?.stop();
    },
    { timeout: 30_000 },
  );

  it("starts a blank map, places two places, draws a route through a bend and undoes it", async () => {
    await session.waitFor("the book's workspace", () => document.querySelector('nav[aria-label="书籍工作区"]') !== null);
    const later = await settle(() => byText('[role="dialog"][aria-label="配置 AI 服务"] button', "稍后再说"), Boolean, 10_000);
    if (later) await session.click(later);
    await press('nav[aria-label="书籍工作区"] button', "世界观");
    await press("button", "创建空白");
    await session.waitFor("the map", () => document.querySelector('canvas[aria-label="地图"]') !== null);
    assert.equal((await settle(stored, Boolean, 10_000))?.eras.length, 1);

    for (const [name, x, y] of [
      ["渡口", 200, 300],
      ["青石镇", 700, 260],
    ]) {
      const field = await session.find('input[aria-label="新地点名"]');
      await session.click(field);
      await session.keys([...name, "\uE007"]);
      await session.waitFor(`the hint for ${name}`, (name) => document.querySelector(".world-hint")?.textContent === `点地图放「${name}」`, [name]);
      await clickMap(x, y);
      await settle(stored, (doc) => doc?.features.filter((f) => f.role === "place").length === (name === "渡口" ? 1 : 2), 10_000);
    }
    const placed = stored().features.filter((f) => f.role === "place").map((f) => f.points[0]);
    assert.equal(placed.length, 2);
    assert.ok(Math.abs(placed[0][0] - 200) < 3 && Math.abs(placed[0][1] - 300) < 3, JSON.stringify(placed));

    await press('[role="toolbar"] button', "⌁ 路线");
    await clickMap(200, 300);
    await clickMap(450, 120);
    await clickMap(700, 260);
    const routed = await settle(stored, (doc) => doc?.ties.length === 1, 10_000);
    assert.equal(routed.ties[0].kind, "links");
    assert.equal(routed.features.find((f) => f.role === "route").points.length, 3);

    await press('[role="toolbar"] button', "撤销");
    assert.equal((await settle(stored, (doc) => doc?.ties.length === 0, 10_000)).ties.length, 0);
    await press('[role="toolbar"] button', "重做");
    assert.equal((await settle(stored, (doc) => doc?.ties.length === 1, 10_000)).ties.length, 1);

    // A region drawn and closed by a double-click.
    await press('[role="toolbar"] button', "⬠ 范围");
    for (const [x, y] of [
      [300, 420],
      [420, 420],
    ])
      await clickMap(x, y);
    await clickMap(360, 520, 2);
    const region = await settle(stored, (doc) => doc?.features.some((f) => f.role === "region"), 10_000);
    assert.equal(region.features.find((f) => f.role === "region").points.length, 3);
    await session.keys([Key.Escape]);
    if (shots) {
      await mkdir(shots, { recursive: true });
      await writeFile(path.join(shots, "webkit-world-page.png"), await session.screenshot());
    }
  });

  it("paints its own golden background, and Chromium's within a small tolerance", async () => {
    // Run as the driver's own script: the page's content policy allows no inline code.
    const paint = `function (input) { ${await painterScript()}\n return worldPaint.paintTerrain(input); }`;
    for (const style of ["sketch", "paper"])
      for (const dark of [false, true]) {
        const input = { terrain: GOLDEN_TERRAIN, style, seed: 7, dark, overlay: false, width: 1000, height: 640 };
        const url = await session.run(paint, input);
        const bytes = Buffer.from(url.slice("data:image/png;base64,".length), "base64");
        const own = goldenPath("webkit", style, dark);
        if (process.env.QUILLSTEAD_UPDATE_GOLDEN) await writeFile(own, bytes);
        assert.ok((await readFile(own)).equals(bytes), `${style} ${dark ? "dark" : "light"} differs from ${own}`);
        const chromium = "data:image/png;base64," + readFileSync(goldenPath("chromium", style, dark)).toString("base64");
        const off = await session.run(
          async (a, b, tolerance) => {
            const pixels = async (src) => {
              const image = new Image();
              image.src = src;
              await image.decode();
              const canvas = document.createElement("canvas");
              canvas.width = image.width;
              canvas.height = image.height;
              const ctx = canvas.getContext("2d");
              ctx.drawImage(image, 0, 0);
              return ctx.getImageData(0, 0, image.width, image.height);
            };
            const [x, y] = [await pixels(a), await pixels(b)];
            if (x.width !== y.width || x.height !== y.height) return 1;
            let differ = 0;
            for (let i = 0; i < x.data.length; i += 4)
              if ([0, 1, 2, 3].some((c) => Math.abs(x.data[i + c] - y.data[i + c]) > tolerance)) differ++;
            return differ / (x.width * x.height);
          },
          url,
          chromium,
          CHANNEL_TOLERANCE,
        );
        assert.ok(off <= PIXELS_OFF, `${style} ${dark ? "dark" : "light"}: ${(off * 100).toFixed(2)} % of pixels differ from Chromium's`);
      }
  });
});
