import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../test/fakeIpc";

type Transport = typeof import("./transport");
type Events = typeof import("./events");

// Each test gets fresh modules: the host transport keeps one stream per page.
async function load(): Promise<Transport & Events> {
  vi.resetModules();
  return { ...(await import("./transport")), ...(await import("./events")) };
}

function reply(status: number, body: unknown) {
  return {
    ok: status >= 200 && status < 300,
    status,
    json: async () => (typeof body === "string" ? JSON.parse(body) : body),
  };
}

function stubFetch(answer: (cmd: string, args: unknown) => ReturnType<typeof reply>) {
  const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
    const body = JSON.parse(String(init.body));
    return answer(body.cmd, body.args);
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

class FakeEventSource {
  static made: FakeEventSource[] = [];
  listeners = new Map<string, ((message: { data: string }) => void)[]>();
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  addEventListener(name: string, fn: (message: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  send(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data });
  }
}

beforeEach(() => {
  FakeEventSource.made = [];
  vi.stubGlobal("EventSource", FakeEventSource);
});

describe("test host transport", () => {
  it("posts the command with the window label and token", async () => {
    window.history.replaceState(null, "", "/?token=T1");
    const fetchMock = stubFetch(() => reply(200, { ok: true, value: { n: 5 } }));
    const { invoke, inShell } = await load();

    expect(inShell()).toBe(true);
    await expect(invoke("list_books", { limit: 2 })).resolves.toEqual({ n: 5 });
    await invoke("orb_pending_close");
    expect(fetchMock.mock.calls.map(([url, init]) => [url, init.method, init.headers, JSON.parse(String(init.body))])).toEqual([
      ["/ipc/invoke", "POST", { "Content-Type": "application/json", Authorization: "Bearer T1" }, { window: "main", cmd: "list_books", args: { limit: 2 } }],
      ["/ipc/invoke", "POST", { "Content-Type": "application/json", Authorization: "Bearer T1" }, { window: "main", cmd: "orb_pending_close", args: {} }],
    ]);
  });

  it("sends large arguments as a Blob holding the same JSON", async () => {
    window.history.replaceState(null, "", "/?token=T2");
    const bodies: unknown[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        bodies.push(init.body);
        return reply(200, { ok: true, value: "书" });
      }),
    );
    const { invoke } = await load();
    const args = { path: "/书/长河.dirad", volumes: [{ title: "正文", chapters: [{ title: "第一章", content: "雾\n灯" }] }] };

    await expect(invoke("import_book", args, { large: true })).resolves.toBe("书");
    expect(bodies[0]).toBeInstanceOf(Blob);
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(bodies[0] as Blob);
    });
    expect(text).toBe(JSON.stringify({ window: "main", cmd: "import_book", args }));
  });

  it.each([
    ["/orb.html?token=T", "orb"],
    ["/nested/orb.html?token=T", "orb"],
    ["/?token=T", "main"],
    ["/orb.html.bak?token=T", "main"],
  ])("labels %s as the %s window", async (url, label) => {
    window.history.replaceState(null, "", url);
    const fetchMock = stubFetch(() => reply(200, { ok: true, value: null }));
    const { invoke } = await load();
    await invoke("ping");
    expect(JSON.parse(String(fetchMock.mock.calls[0][1].body)).window).toBe(label);
  });

  it("keeps the token across a reload without it", async () => {
    window.history.replaceState(null, "", "/?token=KEEP");
    const first = await load();
    expect(first.inShell()).toBe(true);

    window.history.replaceState(null, "", "/");
    const fetchMock = stubFetch(() => reply(200, { ok: true, value: 1 }));
    const reloaded = await load();
    await reloaded.invoke("ping");
    expect((fetchMock.mock.calls[0][1].headers as Record<string, string>).Authorization).toBe("Bearer KEEP");
  });

  it("keeps the URL's token in storage once, not on every call", async () => {
    window.history.replaceState(null, "", "/?token=ONCE");
    stubFetch(() => reply(200, { ok: true, value: 1 }));
    const transport = await load();
    const kept = vi.spyOn(Storage.prototype, "setItem");
    await transport.invoke("ping");
    await transport.invoke("ping");
    expect(kept.mock.calls).toEqual([["quillstead:host-token", "ONCE"]]);
  });

  it("rejects with the back end's failure value", async () => {
    window.history.replaceState(null, "", "/?token=T");
    stubFetch(() => reply(200, { ok: false, error: "灵感球不能调用此命令。" }));
    const { invoke } = await load();
    await expect(invoke("orb_pending_close")).rejects.toBe("灵感球不能调用此命令。");
  });

  it("rejects with the host's own words for a request it refused", async () => {
    window.history.replaceState(null, "", "/?token=T");
    const refusal = "发送的内容无法读取：其中有残缺的字符，或内容不完整。这次操作没有执行";
    stubFetch(() => reply(400, { ok: false, error: refusal }));
    const { invoke } = await load();
    await expect(invoke("save_chapter", { content: "\ud800" })).rejects.toBe(refusal);
  });

  it.each([
    ["an HTTP failure", async () => reply(401, "")],
    ["an unreadable answer", async () => reply(200, "not json")],
    [
      "no connection",
      async () => {
        throw new TypeError("Failed to fetch");
      },
    ],
  ])("rejects with short Chinese text on %s", async (_name, answer) => {
    window.history.replaceState(null, "", "/?token=T");
    vi.stubGlobal("fetch", vi.fn(answer));
    const { invoke } = await load();
    const failure = await invoke("ping").then(
      () => "resolved",
      (f: unknown) => f,
    );
    expect(typeof failure).toBe("string");
    expect(failure).toMatch(/[\u4e00-\u9fff]/);
  });

  it("opens one event stream at the first subscription and feeds each subscribed name", async () => {
    window.history.replaceState(null, "", "/orb.html?token=T9");
    let id = 0;
    const listenIds = (args: unknown) => ((args as { events?: string[] }).events ?? [""]).map(() => ++id);
    const fetched = stubFetch((cmd, args) => reply(200, { ok: true, value: cmd === "plugin:event|listen" ? listenIds(args) : null }));
    const { subscribe } = await load();
    expect(FakeEventSource.made).toHaveLength(0);

    const demo = vi.fn();
    const other = vi.fn();
    subscribe("demo", demo);
    subscribe("demo", demo);
    subscribe("other", other);
    await settle();
    // The three listens of one task go out in one call.
    expect(fetched.mock.calls.map(([, init]) => JSON.parse(String(init.body)).args)).toEqual([{ events: ["demo", "demo", "other"] }]);

    expect(FakeEventSource.made.map((s) => s.url)).toEqual(["/ipc/events?window=orb&token=T9"]);
    const source = FakeEventSource.made[0];
    expect([...source.listeners.keys()]).toEqual(["demo", "other"]);
    expect(source.listeners.get("demo")).toHaveLength(1);

    source.send("demo", '{"a":1}');
    source.send("other", '"plain"');
    expect(demo.mock.calls).toEqual([[{ a: 1 }], [{ a: 1 }]]);
    expect(other.mock.calls).toEqual([["plain"]]);
  });
});

describe("outside any shell", () => {
  it("rejects commands with an Error and is not in the shell", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const { invoke, inShell } = await load();
    expect(inShell()).toBe(false);
    await expect(invoke("ping")).rejects.toBeInstanceOf(Error);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("desktop shell transport", () => {
  it("prefers the injected IPC object and passes its failures on", async () => {
    window.history.replaceState(null, "", "/?token=T");
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const ipcInvoke = vi.fn(async (cmd: string, _args: object) => {
      if (cmd === "bad") throw "没有这本书";
      return "value";
    });
    window.__QUILLSTEAD_IPC__ = { invoke: ipcInvoke, setEventSink: () => {} };
    const { invoke } = await load();

    const large = { volumes: [{ title: "正文", chapters: [] }] };
    await expect(invoke("good", { a: 1 })).resolves.toBe("value");
    await expect(invoke("bad")).rejects.toBe("没有这本书");
    // The shell takes the object itself, large or not.
    await expect(invoke("good", large, { large: true })).resolves.toBe("value");
    expect(ipcInvoke.mock.calls).toEqual([
      ["good", { a: 1 }],
      ["bad", {}],
      ["good", large],
    ]);
    expect(ipcInvoke.mock.calls[2][1]).toBe(large);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("raw calls in the desktop shell", () => {
  it("hands the bytes and headers to the bridge", async () => {
    const { invokeRaw } = await load();
    const seen: [string, number[], Record<string, string>][] = [];
    window.__QUILLSTEAD_IPC__ = {
      invoke: () => Promise.reject("unused"),
      invokeRaw: async (cmd, bytes, headers) => {
        seen.push([cmd, [...new Uint8Array(bytes)], headers]);
        return true;
      },
      setEventSink: () => {},
    };
    expect(await invokeRaw("orb_spark_frame", new Uint8Array([0]).buffer, {})).toBe(true);
    expect(await invokeRaw("inspiration_add_bytes", new Uint8Array([7, 8]).buffer, { "x-inspiration-name": "a.png" })).toBe(true);
    expect(seen).toEqual([
      ["orb_spark_frame", [0], {}],
      ["inspiration_add_bytes", [7, 8], { "x-inspiration-name": "a.png" }],
    ]);
  });

  it("refuses in the program's words where the bridge carries no bytes", async () => {
    const { invokeRaw } = await load();
    window.__QUILLSTEAD_IPC__ = { invoke: () => Promise.resolve(null), setEventSink: () => {} };
    await expect(invokeRaw("orb_spark_frame", new ArrayBuffer(1), {})).rejects.toBe("桌面版暂时无法直接收录文件内容。");
  });
});
