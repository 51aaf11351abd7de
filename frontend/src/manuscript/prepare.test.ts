import { describe, expect, it, vi } from "vitest";
import { cutLines, doneAnswer, prepareManuscript, preparedFromAnswer, type PrepareStep, type WorkerAnswer, type WorkerRequest } from "./prepare";
import { adoptWordSums, buildVolumes, proposeSplit } from "./split";
import { prepareOffThread } from "./offThread";

const utf8 = (text: string) => new TextEncoder().encode(text);

describe("prepareManuscript", () => {
  it("reports the bytes read a megabyte at a time, then the split, and proposes the chapters", async () => {
    // 2.5 MB with three-byte characters split across the chunk edges.
    const body = "雾从海上来，灯塔亮了。".repeat(80_000);
    const text = `第一章 渡口\n${body}\n第二章 江面\n\u3000\u3000风停了。\n`;
    const bytes = utf8(text);
    const steps: PrepareStep[] = [];
    const { manuscript, split } = await prepareManuscript("长河.txt", bytes, null, (step) => steps.push(step));
    const mb = 1 << 20;
    expect(steps).toEqual([
      { stage: "reading", done: mb, total: bytes.length },
      { stage: "reading", done: 2 * mb, total: bytes.length },
      { stage: "reading", done: bytes.length, total: bytes.length },
      { stage: "splitting", lines: 4 },
    ]);
    expect(manuscript.lines).toEqual(["第一章 渡口", body, "第二章 江面", "风停了。"]);
    expect(manuscript).toMatchObject({ encoding: "utf-8", unreadable: 0, indented: 1 });
    expect([...split.bounds.keys()]).toEqual([0, 2]);
  });

  it("falls back to GB18030 when the bytes are no UTF-8, across chunks", async () => {
    const gb = new Uint8Array((1 << 20) + 3);
    for (let i = 0; i + 1 < gb.length; i += 2) gb.set([0xb5, 0xda], i); // 第
    gb[gb.length - 1] = 0x0a;
    const { manuscript } = await prepareManuscript("旧稿.txt", gb, null, () => {});
    expect(manuscript.encoding).toBe("gb18030");
    expect(manuscript.lines[0].slice(0, 3)).toBe("第第第");
    expect(manuscript.unreadable).toBe(0);
  });

  it("throws the failure text for a file without text", async () => {
    await expect(prepareManuscript("空.txt", utf8("\u3000\n \n"), null, () => {})).rejects.toBe("这个文件里没有找到文字");
  });
});

describe("the worker's answer", () => {
  it.each([
    ["lines", ["第一章", "甲\u3000乙", "丙"]],
    ["one line", ["只有一段。"]],
  ])("carries the %s as one text and gives them back with the page's bytes", async (_name, lines) => {
    const bytes = utf8(lines.join("\n"));
    const prepared = await prepareManuscript("稿.txt", bytes, null, () => {});
    const answer = doneAnswer(prepared);
    expect(answer.manuscript.bytes.length).toBe(0);
    expect(answer.split.lines).toEqual([]);
    const back = await preparedFromAnswer(answer, bytes);
    expect(back.manuscript).toEqual(prepared.manuscript);
    expect(back.manuscript.bytes).toBe(bytes);
    expect(back.split.lines).toBe(back.manuscript.lines);
    expect(back.split.bounds).toEqual(prepared.split.bounds);
    expect(buildVolumes(back.split)).toEqual(buildVolumes(prepared.split));
  });

  it("carries the running word sums, which the page's split then uses", async () => {
    const prepared = await prepareManuscript("稿.txt", utf8("第一章\n甲\u3000乙\n丙丁戊\n"), null, () => {});
    const answer = doneAnswer(prepared);
    expect([...answer.sums]).toEqual([0, 3, 5, 8]);
    // Sums the page did not count itself show through in the words.
    answer.sums[3] = 105;
    const back = await preparedFromAnswer(answer, new Uint8Array(0));
    expect(buildVolumes(back.split)[0].chapters[0].words).toBe(102);
  });

  it("ignores sums that do not fit the lines", async () => {
    const lines = ["第一章", "甲乙"];
    adoptWordSums(lines, new Float64Array([0, 9]));
    expect(buildVolumes(proposeSplit(lines))[0].chapters[0].words).toBe(2);
  });

  it.each([
    ["shorter than a slice", "甲\n乙\n丙", 64],
    ["cut in many slices", Array.from({ length: 40 }, (_, i) => "行".repeat(i % 7) + i).join("\n"), 5],
    ["a cut on the last line break", "甲乙丙丁\n", 3],
    ["empty lines at the cuts", "甲乙\n\n\n丙丁\n\n戊", 2],
    ["one long line", "长".repeat(50), 4],
    ["nothing", "", 4],
  ])("cuts the text into the lines split would give: %s", async (_name, text, units) => {
    expect(await cutLines(text, units)).toEqual(text === "" ? [] : text.split("\n"));
  });
});

describe("prepareOffThread", () => {
  it("does the same work on the page where no worker can start", async () => {
    const bytes = utf8("第一章 风起\n他走了。\n");
    const steps: PrepareStep[] = [];
    const prepared = await prepareOffThread("稿.txt", bytes, "utf-8", (step) => steps.push(step));
    expect(prepared.manuscript.lines).toEqual(["第一章 风起", "他走了。"]);
    expect(steps.map((s) => s.stage)).toEqual(["reading", "splitting"]);
  });
});

/** A stand-in for the browser's Worker that behaves as `mode` says. */
function stubWorker(mode: "answers" | "fails to load" | "stays silent") {
  const made: { terminated: boolean; sent?: { bytes: Uint8Array; transfer: Transferable[] } }[] = [];
  class FakeWorker {
    onmessage: ((event: MessageEvent<WorkerAnswer>) => void) | null = null;
    onerror: ((event: Event) => void) | null = null;
    terminated = false;
    sent?: { bytes: Uint8Array; transfer: Transferable[] };
    constructor() {
      made.push(this);
    }
    postMessage(request: WorkerRequest, transfer: Transferable[] = []) {
      this.sent = { bytes: request.bytes, transfer };
      if (mode === "fails to load") setTimeout(() => this.onerror?.(new Event("error")), 0);
      if (mode !== "answers") return;
      void prepareManuscript(request.fileName, request.bytes, request.encoding, (step) =>
        this.onmessage?.({ data: { kind: "step", step } } as MessageEvent),
      ).then((prepared) => this.onmessage?.({ data: doneAnswer(prepared) } as MessageEvent));
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return made;
}

describe("prepareOffThread with a worker", () => {
  const bytes = utf8("第一章 风起\n他走了。\n第二章 雨落\n她来了。\n");
  const lines = ["第一章 风起", "他走了。", "第二章 雨落", "她来了。"];

  it("takes the worker's steps and answer, with the page's own bytes", async () => {
    const made = stubWorker("answers");
    const steps: string[] = [];
    const prepared = await prepareOffThread("稿.txt", bytes, null, (step) => steps.push(step.stage));
    expect(prepared.manuscript.lines).toEqual(lines);
    expect(prepared.manuscript.bytes).toBe(bytes);
    expect([...prepared.split.bounds.keys()]).toEqual([0, 2]);
    expect(steps).toEqual(["reading", "splitting"]);
    expect(made.map((w) => w.terminated)).toEqual([true]);
    // The worker is handed a copy of its own; the page's bytes stay the page's.
    const sent = made[0].sent!;
    expect(sent.bytes).not.toBe(bytes);
    expect(sent.bytes).toEqual(bytes);
    expect(sent.transfer).toEqual([sent.bytes.buffer]);
  });

  it("does the work on the page when the worker cannot load", async () => {
    const made = stubWorker("fails to load");
    const prepared = await prepareOffThread("稿.txt", bytes, null, () => {});
    expect(prepared.manuscript.lines).toEqual(lines);
    expect(made[0].terminated).toBe(true);
  });

  it("does the work on the page when the worker stays silent", async () => {
    vi.useFakeTimers();
    const made = stubWorker("stays silent");
    const pending = prepareOffThread("稿.txt", bytes, null, () => {});
    await vi.advanceTimersByTimeAsync(5000);
    expect((await pending).manuscript.lines).toEqual(lines);
    expect(made[0].terminated).toBe(true);
  });

  it("keeps Word files on the page, where the converted HTML can be parsed", async () => {
    const made = stubWorker("answers");
    await expect(prepareOffThread("坏.docx", utf8("not a zip"), null, () => {})).rejects.toBe("这个 Word 文件打不开，可能已损坏。可以在 Word 里另存一份再试");
    expect(made).toEqual([]);
  });
});
