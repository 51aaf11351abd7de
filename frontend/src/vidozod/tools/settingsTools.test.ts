import { afterEach, describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { resetPrefsSaves } from "../../pages/settings/savePrefs";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { advertised } from "./registry";
import { SETTINGS_TOOLS } from "./settingsTools";

const tool = (name: string) => toolNamed(SETTINGS_TOOLS, name);
const bookPath = "/books/长河.dirad";

afterEach(() => resetPrefsSaves());

/** A back end holding `stored`, refusing a guarded update whose expected values no longer hold. */
function setUp(stored: Prefs, handlers: Record<string, Handler> = {}) {
  let prefs: Prefs = { ...stored };
  const ipc = installFakeIpc({
    get_prefs: () => prefs,
    update_prefs: (args) => {
      const expected = (args.expected ?? {}) as Record<string, unknown>;
      if (Object.entries(expected).some(([key, value]) => prefs[key] !== value)) throw "设置已在别处修改，请刷新后再试。";
      prefs = { ...prefs, ...(args.patch as Prefs) };
      return prefs;
    },
    ai_key_status: () => ({ provider: "deepseek", source: "saved", status: "valid" }),
    ...handlers,
  });
  openFixtureBook();
  s().setPrefs(prefs);
  return { ipc, prefs: () => prefs, updates: () => ipc.calls.filter((c) => c.cmd === "update_prefs").map((c) => c.args) };
}

const FULL: Prefs = {
  theme: "dark",
  look: "glass",
  homeView: "wall",
  fontSize: "l",
  proseFont: "sans",
  highlight: false,
  termCompletion: false,
  backupEnabled: true,
  backupMinutes: 30,
  dormantAfter: 5,
  scriptDialogueRate: 200,
  scriptActionRate: 300,
  aiEnabled: false,
  aiConfirmAboveFen: 500,
  backupDir: "/备份",
};

describe("prefs_read", () => {
  it("lists the settable keys and the AI set-up, nothing else", async () => {
    setUp(FULL);
    const { outcome } = await callTool(tool("prefs_read"), {}, scriptedContext());
    expect(outcome.summary).toBe("查看了软件设置");
    const { aiEnabled: _ai, aiConfirmAboveFen: _bound, backupDir: _dir, ...settable } = FULL;
    expect(outcome.data).toEqual({ ...settable, ai: { enabled: false, status: "valid", provider: "deepseek" } });
  });

  it("leaves the dormancy out while the foreshadow module is off, and shows defaults for what is unset", async () => {
    setUp({ modules: { foreshadow: false } });
    const { outcome } = await callTool(tool("prefs_read"), {}, scriptedContext());
    expect(outcome.data).not.toHaveProperty("dormantAfter");
    expect(outcome.data).toMatchObject({ theme: "auto", termCompletion: true, backupMinutes: 10, ai: { enabled: true } });
  });
});

describe("prefs_set", () => {
  it("shows each change, sends only the given keys guarded by their old values, and undoes guarded by the new", async () => {
    const { updates, prefs } = setUp(FULL);
    const { summary, details, outcome } = await callTool(
      tool("prefs_set"),
      { theme: "light", homeView: "last", highlight: true, backupMinutes: 45 },
      scriptedContext(),
    );
    expect(summary).toBe("修改软件设置");
    expect(details).toEqual(["深浅 → 浅色", "首页 → 落笔处", "设定下划线 → 开启", "备份间隔（分钟） → 45"]);
    expect(outcome.summary).toBe("深浅 → 浅色，首页 → 落笔处，设定下划线 → 开启，备份间隔（分钟） → 45");
    expect(updates()).toEqual([
      {
        patch: { theme: "light", homeView: "last", highlight: true, backupMinutes: 45 },
        expected: { theme: "dark", homeView: "wall", highlight: false, backupMinutes: 30 },
      },
    ]);
    expect(s().prefs).toMatchObject({ theme: "light", homeView: "last" });
    await outcome.undo!();
    expect(updates()[1]).toEqual({
      patch: { theme: "dark", homeView: "wall", highlight: false, backupMinutes: 30 },
      expected: { theme: "light", homeView: "last", highlight: true, backupMinutes: 45 },
    });
    expect(prefs()).toEqual(FULL);
  });

  it.each([
    ["the AI switch", { aiEnabled: true }],
    ["the spending bound", { aiConfirmAboveFen: 1 }],
    ["the backup folder", { backupDir: "/别处" }],
    ["the orb's blocked programs", { blockedApps: ["x"] }],
    ["an interval out of range", { backupMinutes: 0 }],
    ["an unknown look", { look: "neon" }],
  ])("refuses %s", async (_name, args) => {
    const { updates } = setUp(FULL);
    await expect(callTool(tool("prefs_set"), args, scriptedContext())).rejects.toThrow("参数不合法：");
    expect(updates()).toEqual([]);
  });

  it("needs at least one key", async () => {
    setUp(FULL);
    await expect(callTool(tool("prefs_set"), {}, scriptedContext())).rejects.toThrow("请指定要修改的设置");
  });

  it("refuses the dormancy while the foreshadow module is off and changes nothing", async () => {
    const { updates } = setUp({ ...FULL, modules: { foreshadow: false } });
    await expect(callTool(tool("prefs_set"), { dormantAfter: 3 }, scriptedContext())).rejects.toThrow("伏笔已在设置里关闭");
    expect(updates()).toEqual([]);
  });

  it("checks again just before sending, and a refused update fails the tool", async () => {
    const { updates } = setUp(FULL);
    const parsed = tool("prefs_set").parse(JSON.stringify({ dormantAfter: 3 }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(scriptedContext());
    s().setPrefs({ ...FULL, modules: { foreshadow: false } });
    await expect(prepared.run()).rejects.toThrow("伏笔已在设置里关闭");
    expect(updates()).toEqual([]);
    s().setPrefs(FULL);
    const stale = await parsed.action.prepare(scriptedContext());
    await callTool(tool("prefs_set"), { dormantAfter: 7 }, scriptedContext());
    await expect(stale.run()).rejects.toBe("设置已在别处修改，请刷新后再试。");
  });

  it("offers the dormancy only while the foreshadow module is on", () => {
    setUp(FULL);
    const on = advertised(tool("prefs_set"));
    expect(on.description).toBe(
      "修改指定的软件设置。切换样子用 look，切换深浅用 theme，固定首页用 homeView，打字时提示设定词用 termCompletion。用 dormantAfter 设置伏笔沉睡章数。",
    );
    expect(Object.keys(on.inputSchema.properties as object)).toHaveLength(12);
    s().setPrefs({ modules: { foreshadow: false } });
    const off = advertised(tool("prefs_set"));
    expect(off.description).not.toContain("dormantAfter");
    expect(off.inputSchema.properties).not.toHaveProperty("dormantAfter");
  });
});

describe("ai_status", () => {
  const status = { available: true, provider: "deepseek", reason: null, running: null, last: null, pending: 2, arcProposals: 1, changes: 3, spentFen: 42 };
  const change = (id: number, name: string) => ({
    id,
    name,
    field: "外貌".repeat(30),
    chapterTitle: "第" + id + "章",
    entityId: 1,
    type: "x",
    target: "",
    old: "",
    new: "",
    chapterId: id,
  });

  it("answers the draft's figures, and with includeChanges the page of changes clipped", async () => {
    const { ipc } = setUp(FULL, { ai_status: () => status, ai_changes: () => [change(1, "林".repeat(70)), change(2, "川")] });
    const plain = await callTool(tool("ai_status"), {}, scriptedContext());
    expect(plain.outcome).toEqual({
      summary: "查看了 AI 整理状态",
      data: { available: true, running: null, pending: 2, changes: 3, proposals: 1, spentFen: 42 },
    });
    expect(ipc.commands()).not.toContain("ai_changes");
    const withChanges = await callTool(tool("ai_status"), { includeChanges: true, offset: 1 }, scriptedContext());
    expect(withChanges.outcome.data).toMatchObject({ items: [{ id: 2, name: "川", field: "外貌".repeat(25) + "…", chapter: "第2章" }], nextOffset: null });
    expect(ipc.calls.find((c) => c.cmd === "ai_changes")?.args).toMatchObject({ bookPath });
  });
});

describe("backups", () => {
  it.each([
    [{ last: "2026-12-30 21:05" }, "上次备份 2026-12-30 21:05", "2026-12-30 21:05"],
    [{ last: null }, "还没有备份记录", null],
  ])("backup_status tells the last backup (%o)", async (answer, summary, last) => {
    setUp(FULL, { backup_status: () => answer });
    const { outcome } = await callTool(tool("backup_status"), {}, scriptedContext());
    expect(outcome).toEqual({ summary, data: { last } });
  });

  it("backup_now always asks and backs the book up", async () => {
    const { ipc } = setUp(FULL, { backup_now: () => ({ last: "2026-12-31 11:30" }) });
    expect(tool("backup_now")).toMatchObject({ risk: "confirm", extra: true });
    const { outcome } = await callTool(tool("backup_now"), {}, scriptedContext());
    expect(outcome).toEqual({ summary: "已备份作品", data: { last: "2026-12-31 11:30" } });
    expect(ipc.calls.find((c) => c.cmd === "backup_now")?.args).toMatchObject({ bookPath });
  });
});
