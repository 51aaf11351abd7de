import { act, StrictMode } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StoryboardClip, StoryboardQuote, StoryboardRead, StoryboardScene } from "../bridge/wireStoryboard";
import { AiKeyGate } from "../shell/AiKeyGate";
import { clearQuoteCache } from "../shell/CostButton";
import { initialAppState, useAppStore } from "../store/appStore";
import { attachRoot, detachRoot } from "../test/domRoot";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../test/fakeIpc";
import { book, openFixtureBook, s } from "../test/storeFixture";
import { StoryboardPanel, StoryboardToggle, type StoryboardPanelProps } from "./index";

const clip = (id: string, extra: Partial<StoryboardClip> = {}): StoryboardClip => ({
  id,
  shot: "全景→中景",
  seconds: 7,
  start: "雨夜客栈门口",
  picture: "灯笼摇晃",
  action: "李四推门",
  camera: "缓推",
  end: "李四停在门槛",
  link: "本场结束",
  sound: "雨声",
  shots: [
    { seconds: 3, shot: "全景", camera: "固定", picture: "门外雨幕" },
    { seconds: 4, shot: "中景", camera: "缓推", picture: "李四推门" },
  ],
  people: ["李四"],
  blocks: [1, 2],
  lines: [{ speaker: "李四", text: "有人吗", cue: "低声", voice: "OS" }],
  captionCues: [{ block: 3, picture: "门匾写着客栈" }],
  hook: "freeze",
  memory: true,
  warnings: ["片段超过 10 秒"],
  prompt: `【片段 ${id}】提示词`,
  ...extra,
});

const sceneView = (sceneId: string, extra: Partial<StoryboardScene> = {}): StoryboardScene => ({
  sceneId,
  number: "3-1",
  stale: false,
  createdAt: "2026-12-31T10:00:00.000Z",
  heading: "客栈",
  omittedLines: 0,
  omittedActions: 0,
  warnings: [],
  missingAppearances: [],
  clips: [clip("3-1-①"), clip("3-1-②", { hook: null, memory: false, captionCues: [], lines: [] })],
  ...extra,
});

const stored: StoryboardRead = { title: "第3集 · 雨夜", scenes: [sceneView("s1")], assets: null };
const nothing: StoryboardRead = { title: "第3集 · 雨夜", scenes: [], assets: null };

const quote = (extra: Partial<StoryboardQuote> = {}): StoryboardQuote => ({
  basis: "00000000000000a1",
  provider: "DeepSeek",
  characters: 1200,
  requests: 1,
  minFen: 1,
  maxFen: 3,
  sceneCount: 1,
  includeAssets: false,
  ...extra,
});
const valid = (provider = "deepseek", permit = 9) => ({ provider, status: "valid", source: "saved", message: null, permit });

const inputs: StoryboardPanelProps = {
  bookPath: book.path,
  draftId: 2,
  episodeId: 30,
  episodeNumber: 3,
  scenes: [
    { id: "s1", heading: "客栈", slug: { time: "夜", place: "内" } },
    { id: "s2", heading: "码头", slug: null },
  ],
  pointedScene: "s1",
  version: "v1",
  flush: () => undefined,
  onClose: () => undefined,
};

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;

/** Lets the panel's read, scheduled for the next turn, run and answer. */
const nextTurn = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
    await settle(30);
  });

function render(props: Partial<StoryboardPanelProps>) {
  root!.render(
    <AiKeyGate checkAtStart={false}>
      <StoryboardPanel {...inputs} {...props} />
    </AiKeyGate>,
  );
}

async function mount(handlers: Record<string, Handler> = {}, props: Partial<StoryboardPanelProps> = {}) {
  ipc = installFakeIpc({
    storyboard_read: () => stored,
    storyboard_quote: () => quote(),
    storyboard_generate: () => ({ cancelled: false }),
    storyboard_cancel: () => null,
    ai_key_status: () => valid(),
    ai_check_key: () => valid(),
    ...handlers,
  });
  ({ container, root } = attachRoot());
  await act(async () => render(props));
  await nextTurn();
}

const buttons = () => [...document.querySelectorAll("button")];
const button = (label: string) => buttons().find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label);
const click = (el: HTMLElement | undefined) =>
  act(async () => {
    if (!el) throw new Error("no such button");
    el.click();
    await settle(40);
  });
const text = () => container.textContent ?? "";
const argsOf = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const status = () => container.querySelector("[role=status]")?.textContent ?? null;
const alertText = () => container.querySelector(".storyboard-error")?.textContent ?? null;

/** Presses a generation button and agrees to send the script when asked. */
async function spend(label: string) {
  await click(button(label));
  const agree = button("同意并开始");
  if (agree) await click(agree);
}

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  clearQuoteCache();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

describe("the stored storyboard", () => {
  it("shows the editor's scene with its clips, sub-shot table and details", async () => {
    await mount();
    expect(argsOf("storyboard_read")).toEqual([{ bookPath: book.path, activeDraftId: 2, episodeId: 30 }]);
    const options = [...container.querySelectorAll("option")].map((o) => o.textContent);
    expect(options).toEqual(["3-1 夜/内 客栈 · 已保存", "3-2 码头"]);
    expect(text()).toContain("共 2 个片段");
    expect(button("重新生成")).toBeDefined();
    const first = container.querySelector('[aria-label="片段 3-1-①"]')!;
    expect(first.querySelector("h4")?.textContent).toBe("片段 3-1-①");
    expect(first.textContent).toContain("全景→中景 · 7 秒");
    expect(first.textContent).toContain("片段超过 10 秒");
    const rows = [...first.querySelectorAll("tbody tr")].map((r) => [...r.querySelectorAll("td")].map((d) => d.textContent));
    expect(rows).toEqual([
      ["10–3 · 3 秒", "全景固定", "门外雨幕"],
      ["23–7 · 4 秒", "中景缓推", "李四推门"],
    ]);
    const details = [...first.querySelectorAll("dt")].map((d) => [d.textContent, d.nextElementSibling?.textContent]);
    expect(details).toEqual([
      ["起始画面", "雨夜客栈门口"],
      ["人物动作", "李四推门"],
      ["画面内容", "灯笼摇晃"],
      ["运镜", "缓推"],
      ["结束画面", "李四停在门槛"],
      ["衔接", "本场结束"],
      ["情境入画", "门匾写着客栈"],
      ["闪回", "按剧本区分回忆与当下的光色。"],
      ["结尾钩子", "悬念定格"],
      ["声音", "雨声画外音·李四（低声）：「有人吗」"],
    ]);
    const second = container.querySelector('[aria-label="片段 3-1-②"]')!;
    expect([...second.querySelectorAll("dt")].map((d) => d.textContent)).not.toContain("结尾钩子");
  });

  it("says loading until the first answer, and what to do for a scene without storyboard", async () => {
    const answer = deferred<StoryboardRead>();
    await mount({ storyboard_read: () => answer.promise }, { pointedScene: "s2" });
    expect(text()).toContain("正在读取已保存的分镜…");
    await act(async () => answer.resolve(stored));
    expect(text()).toContain("当前场次还没有分镜。每场选取 1～2 段，每段 4～10 秒。");
    expect(button("转成分镜")).toBeDefined();
    // A stored scene elsewhere still offers the export.
    expect(button("导出 Markdown")).toBeDefined();
    expect(button("复制全部")).toBeUndefined();
  });

  it("marks a stale scene, counts what was left out, and lists missing looks", async () => {
    const scene = sceneView("s1", {
      stale: true,
      omittedLines: 2,
      omittedActions: 1,
      warnings: ["台词未全部使用"],
      missingAppearances: [
        { name: "李四", entityId: 41 },
        { name: "路人", entityId: null },
      ],
    });
    await mount({ storyboard_read: () => ({ ...stored, scenes: [scene] }) });
    expect(text()).toContain("剧本已改动，分镜可能过时。");
    expect(text()).toContain("共 2 个片段 · 2 句台词、1 个动作未进入分镜");
    expect(text()).toContain("台词未全部使用");
    const missing = [...container.querySelectorAll(".storyboard-missing")].map((p) => p.textContent);
    expect(missing).toEqual(["李四还没写外貌。查看人物卡", "路人还没写外貌。"]);
  });

  it("reads again when the version changes and drops an answer that a newer read overtook", async () => {
    const older = deferred<StoryboardRead>();
    let reads = 0;
    await mount({ storyboard_read: () => (++reads === 2 ? older.promise : reads === 1 ? nothing : stored) });
    await act(async () => render({ version: "v2" }));
    await nextTurn();
    await act(async () => render({ version: "v3" }));
    await nextTurn();
    expect(reads).toBe(3);
    expect(text()).toContain("共 2 个片段");
    await act(async () => older.resolve(nothing));
    expect(text()).toContain("共 2 个片段");
  });

  it("shows a failed read with a retry", async () => {
    let fail = true;
    await mount({
      storyboard_read: () => {
        if (fail) throw "无法读取这一集的剧本数据";
        return stored;
      },
    });
    expect(alertText()).toBe("无法读取这一集的剧本数据重试读取");
    expect(text()).not.toContain("正在读取已保存的分镜…");
    fail = false;
    await click(button("重试读取"));
    expect(alertText()).toBeNull();
    expect(text()).toContain("共 2 个片段");
  });

  it("shows the assets, or what they are for", async () => {
    const assets = {
      stale: true,
      createdAt: "2026-12-31T10:00:00.000Z",
      tone: "压抑",
      arc: "从戒备到信任",
      people: [{ name: "李四", prompt: "正面半身…" }],
      locations: [],
      props: [{ name: "油灯", prompt: "道具近照…" }],
      prompt: "## 本集资产\n",
    };
    await mount({ storyboard_read: () => ({ ...nothing, assets }) });
    await click(button("资产"));
    expect(button("资产")?.getAttribute("aria-pressed")).toBe("true");
    expect(text()).toContain("剧本或设定已改动，资产可能过时。");
    expect(container.querySelector(".storyboard-tone")?.textContent).toBe("压抑从戒备到信任");
    const groups = [...container.querySelectorAll(".storyboard-asset-group")].map((g) => g.getAttribute("aria-label"));
    expect(groups).toEqual(["人物定妆与一致性", "关键道具"]);
    expect(button("重新生成资产")).toBeDefined();
    expect(button("复制资产")).toBeDefined();
    ipc.handlers.storyboard_read = () => nothing;
    await act(async () => render({ version: "v2" }));
    await nextTurn();
    expect(text()).toContain("一次整理本集人物定妆、场景和关键道具，分镜可沿用这些描述。");
    expect(button("生成资产")).toBeDefined();
    expect(button("导出 Markdown")).toBeUndefined();
  });
});

describe("a generation", () => {
  it("flushes, quotes, asks, checks the key and starts on the quote's basis with a fresh run id", async () => {
    const flush = vi.fn();
    await mount({ storyboard_quote: () => quote({ basis: "00000000000000b2" }) }, { flush });
    await spend("重新生成");
    expect(flush).toHaveBeenCalled();
    expect(argsOf("storyboard_quote")).toEqual([{ bookPath: book.path, activeDraftId: 2, episodeId: 30, target: { kind: "scene", sceneId: "s1" } }]);
    expect(argsOf("ai_check_key")).toEqual([{ issuePermit: true }]);
    const [start] = argsOf("storyboard_generate");
    expect(start).toMatchObject({ bookPath: book.path, activeDraftId: 2 });
    expect(start.request).toMatchObject({ episodeId: 30, target: { kind: "scene", sceneId: "s1" }, basis: "00000000000000b2", permit: 9 });
    expect((start.request as { runId: string }).runId).toMatch(/^[0-9a-f-]{36}$/);
    expect(container.querySelector(".storyboard-message")?.textContent).toBe("分镜已保存。");
    // Read on opening and once more when the run ended.
    expect(argsOf("storyboard_read")).toHaveLength(2);
    expect(status()).toBeNull();
  });

  it("follows its own run's progress, reads after every save and says when assets were saved", async () => {
    const answer = deferred<{ cancelled: boolean }>();
    await mount({ storyboard_quote: () => quote({ sceneCount: 2, includeAssets: true }), storyboard_generate: () => answer.promise });
    await click(button("资产"));
    await spend("生成资产");
    expect(status()).toBe("正在生成本集资产…取消生成");
    const runId = (argsOf("storyboard_generate")[0].request as { runId: string }).runId;
    const steps: [string, string, number, string][] = [
      ["an other run's step is ignored", "other", 1, "正在生成本集资产…取消生成"],
      ["a scene step", runId, 1, "第 1 / 2 场正在转换…取消生成"],
      ["a saved step", runId, 1, "第 1 / 2 场已保存取消生成"],
    ];
    for (const [, id, current, shown] of steps) {
      await act(async () => {
        ipc.emit("storyboard-progress", { runId: id, phase: shown.includes("已保存") ? "saved" : "scene", current, total: 2 });
        await settle();
      });
      expect(status()).toBe(shown);
    }
    expect(argsOf("storyboard_read")).toHaveLength(2);
    await act(async () => answer.resolve({ cancelled: false }));
    await settle();
    expect(container.querySelector(".storyboard-message")?.textContent).toBe("本集资产已保存。");
  });

  it("quotes again once when the basis went stale, never paying on the old one, and shows a second refusal", async () => {
    let quotes = 0;
    const stale = "剧本、资产或服务商已变，请重新预估。";
    await mount({
      storyboard_quote: () => quote({ basis: `000000000000000${++quotes}` }),
      storyboard_generate: () => {
        throw stale;
      },
    });
    await spend("整集逐场转换");
    const bases = argsOf("storyboard_generate").map((a) => (a.request as { basis: string }).basis);
    expect(bases).toEqual(["0000000000000001", "0000000000000002"]);
    const runIds = new Set(argsOf("storyboard_generate").map((a) => (a.request as { runId: string }).runId));
    expect(runIds.size).toBe(2);
    expect(argsOf("ai_check_key")).toHaveLength(2);
    expect(alertText()).toBe(stale);
  });

  it.each([
    ["the provider changed twice", { ai_check_key: () => valid("openai") }, "AI 服务商已切换，请再试一次。", 2],
    [
      "another run is going",
      {
        storyboard_generate: () => {
          throw "已有分镜正在转换，可以等待完成或取消。";
        },
      },
      "已有分镜正在转换，可以等待完成或取消。",
      1,
    ],
    [
      "a scene without heading",
      {
        storyboard_quote: () => {
          throw "找不到这一场，请在剧本中选择有场头的场次";
        },
      },
      "找不到这一场，请在剧本中选择有场头的场次",
      0,
    ],
  ])("shows the error when %s", async (_, handlers, shown, checks) => {
    await mount(handlers);
    await spend("重新生成");
    expect(alertText()).toBe(shown);
    expect(argsOf("ai_check_key")).toHaveLength(checks);
    expect(status()).toBeNull();
  });

  it("ends quietly when the author refuses the estimate", async () => {
    await mount();
    await click(button("重新生成"));
    await click(button("取消"));
    expect(argsOf("ai_check_key")).toHaveLength(0);
    expect(argsOf("storyboard_generate")).toHaveLength(0);
    expect(alertText()).toBeNull();
  });

  it("cancels during the key check without a cancel command", async () => {
    const check = deferred<unknown>();
    await mount({ ai_check_key: () => check.promise });
    await spend("重新生成");
    expect(status()).toBe("正在验证 API Key…取消生成");
    await click(button("取消生成"));
    expect(status()).toBeNull();
    await act(async () => check.resolve(valid()));
    await settle();
    expect(argsOf("storyboard_cancel")).toHaveLength(0);
    expect(argsOf("storyboard_generate")).toHaveLength(0);
  });

  it("cancels a running run on the back end and says what was kept", async () => {
    const answer = deferred<{ cancelled: boolean }>();
    await mount({ storyboard_generate: () => answer.promise, storyboard_cancel: () => (answer.resolve({ cancelled: true }), null) });
    await spend("重新生成");
    const runId = (argsOf("storyboard_generate")[0].request as { runId: string }).runId;
    await click(button("取消生成"));
    expect(argsOf("storyboard_cancel")).toEqual([{ bookPath: book.path, activeDraftId: 2, runId }]);
    expect(container.querySelector(".storyboard-message")?.textContent).toBe("已取消。已生成的结果已保存。");
    expect(status()).toBeNull();
  });

  it("shows a failed cancel and lets the author try again", async () => {
    const refused = deferred<null>();
    let cancels = 0;
    await mount({ storyboard_generate: () => new Promise(() => {}), storyboard_cancel: () => (++cancels === 1 ? refused.promise : null) });
    await spend("重新生成");
    await click(button("取消生成"));
    expect(status()).toBe("正在取消…取消生成");
    expect(button("取消生成")?.disabled).toBe(true);
    await act(async () => refused.reject("当前打开的作品或稿件已经切换，这次操作已取消"));
    await settle();
    expect(alertText()).toBe("当前打开的作品或稿件已经切换，这次操作已取消");
    expect(status()).toBe("第 1 / 1 场正在转换…取消生成");
    await click(button("取消生成"));
    expect(cancels).toBe(2);
  });

  it("cancels the run on the back end when the panel closes", async () => {
    await mount({ storyboard_generate: () => new Promise(() => {}) });
    await spend("重新生成");
    const runId = (argsOf("storyboard_generate")[0].request as { runId: string }).runId;
    act(() => root!.unmount());
    root = null;
    expect(argsOf("storyboard_cancel")).toEqual([{ bookPath: book.path, activeDraftId: 2, runId }]);
  });

  it("keeps every generation button off while a run is active", async () => {
    await mount({ storyboard_generate: () => new Promise(() => {}) });
    await spend("重新生成");
    expect([button("重新生成"), button("整集逐场转换")].map((b) => b?.disabled)).toEqual([true, true]);
  });
});

describe("under the window's strict mode", () => {
  it("reads once and still hears its run's progress after React mounts it twice", async () => {
    ipc = installFakeIpc({
      storyboard_read: () => stored,
      storyboard_quote: () => quote({ sceneCount: 2 }),
      storyboard_generate: () => new Promise(() => {}),
      ai_key_status: () => valid(),
      ai_check_key: () => valid(),
    });
    ({ container, root } = attachRoot());
    await act(async () =>
      root!.render(
        <StrictMode>
          <AiKeyGate checkAtStart={false}>
            <StoryboardPanel {...inputs} />
          </AiKeyGate>
        </StrictMode>,
      ),
    );
    await nextTurn();
    expect(argsOf("storyboard_read")).toHaveLength(1);
    await spend("重新生成");
    const runId = (argsOf("storyboard_generate")[0].request as { runId: string }).runId;
    await act(async () => {
      ipc.emit("storyboard-progress", { runId, phase: "saved", current: 1, total: 2 });
      await settle();
    });
    expect(status()).toBe("第 1 / 2 场已保存取消生成");
  });
});

describe("copying and export", () => {
  /** The host's clipboard command: what it was given, or its refusal. */
  const clipboard = (refusal?: string) => {
    const copied: string[] = [];
    ipc.handlers.copy_text = (args) => {
      if (refusal) throw refusal;
      copied.push(args.text as string);
      return null;
    };
    return copied;
  };

  it.each([
    ["a clip's prompt", "复制提示词", "【片段 3-1-①】提示词"],
    ["the whole scene", "复制全部", "3-1 客栈 · 共 2 个片段 · 竖屏 9:16\n\n【片段 3-1-①】提示词\n\n【片段 3-1-②】提示词"],
  ])("copies %s onto the clipboard through the host", async (_, label, text) => {
    await mount();
    const copied = clipboard();
    await click(button(label));
    expect(copied).toEqual([text]);
    expect(s().toast?.text).toBe("已复制提示词");
  });

  it("says so when the host cannot write the clipboard", async () => {
    await mount();
    clipboard("剪贴板正被其他程序占用");
    await click(button("复制全部"));
    expect(s().toast?.text).toBe("剪贴板正被其他程序占用");
  });

  it.each([
    ["a chosen file", "/w/雨夜", ["plugin:dialog|save", "storyboard_export"], "分镜已导出"],
    ["a cancelled dialog", null, ["plugin:dialog|save"], null],
  ])("exports after a flush to %s", async (_, chosen, commands, toast) => {
    const flush = vi.fn();
    await mount({ "plugin:dialog|save": () => chosen, storyboard_export: () => null }, { flush });
    ipc.calls.length = 0;
    await click(button("导出 Markdown"));
    expect(flush).toHaveBeenCalled();
    expect(ipc.commands()).toEqual(commands);
    expect(ipc.calls[0].args).toMatchObject({ options: { defaultPath: "第3集 · 雨夜 · 分镜.md" } });
    expect(s().toast?.text ?? null).toBe(toast);
  });

  it("shows an export's refusal as a notice", async () => {
    await mount({
      "plugin:dialog|save": () => "/books/长河.dirad.md",
      storyboard_export: () => {
        throw "请为剧本选择单独的导出文件";
      },
    });
    await click(button("导出 Markdown"));
    expect(s().toast?.text).toBe("请为剧本选择单独的导出文件");
  });
});

describe("the panel's frame", () => {
  it("closes through the page's callback", async () => {
    const onClose = vi.fn();
    await mount({}, { onClose });
    await click(button("关闭分镜"));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("opens a person's card from a missing look", async () => {
    const scene = sceneView("s1", { missingAppearances: [{ name: "李四", entityId: 41 }] });
    s().setDraftState({ drafts: s().drafts, currentDraftId: 2 });
    await mount({ storyboard_read: () => ({ ...stored, scenes: [scene] }) });
    await click(button("查看人物卡"));
    const active = s().tabs.find((t) => t.id === s().activeTabId);
    expect(active?.history.entries[active.history.index]).toMatchObject({ view: "lore", draftScope: 2, entity: 41 });
  });

  it.each([
    [true, "true"],
    [false, "false"],
  ])("offers the page a toggle pressed while open (%s)", async (open, pressed) => {
    const onToggle = vi.fn();
    ({ container, root } = attachRoot());
    await act(async () => root!.render(<StoryboardToggle open={open} onToggle={onToggle} />));
    expect(button("分镜")?.getAttribute("aria-pressed")).toBe(pressed);
    await click(button("分镜"));
    expect(onToggle).toHaveBeenCalledOnce();
  });
});
