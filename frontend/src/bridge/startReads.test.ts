import { describe, expect, it, vi } from "vitest";
import { settle } from "../test/fakeIpc";

// Fresh modules: the hold is kept per page.
async function load() {
  vi.resetModules();
  return { ...(await import("./transport")), ...(await import("./startReads")) };
}

function stubFetch() {
  const sent: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (_url: string, init: RequestInit) => {
      sent.push(JSON.parse(String(init.body)).cmd);
      return { ok: true, status: 200, json: async () => ({ ok: true, value: "答" }) };
    }),
  );
  return sent;
}

describe("reads held at start", () => {
  it.each([
    ["released", (done: () => void) => done()],
    ["given up", (_done: () => void, fail: () => void) => fail()],
  ])("wait for the start's first frame, and go out once it is %s; other commands go at once", async (_label, settleHold) => {
    window.history.replaceState(null, "", "/?token=T");
    const sent = stubFetch();
    const { invoke, holdStartReads } = await load();
    let done = () => {};
    let fail = () => {};
    holdStartReads(new Promise<void>((resolve, reject) => ((done = resolve), (fail = () => reject(new Error("no frame"))))));
    const held = invoke("term_completion_index", { bookPath: "/w/书.dirad" });
    const chapter = invoke("get_chapter", { bookPath: "/w/书.dirad", chapterId: 1 });
    await expect(chapter).resolves.toBe("答");
    // A read the start itself waits for (the tab restore's cards) goes at once.
    await expect(invoke("list_entities", { bookPath: "/w/书.dirad" }, { unheld: true })).resolves.toBe("答");
    await settle();
    expect(sent).toEqual(["get_chapter", "list_entities"]);
    settleHold(done, fail);
    await expect(held).resolves.toBe("答");
    expect(sent).toEqual(["get_chapter", "list_entities", "term_completion_index"]);
    // Once released, a held kind goes at once.
    await invoke("story_weave_read", { bookPath: "/w/书.dirad" });
    expect(sent.at(-1)).toBe("story_weave_read");
  });
});
