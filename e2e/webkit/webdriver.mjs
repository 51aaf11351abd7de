// A small client of the W3C WebDriver protocol over HTTP, for WebKitWebDriver
// on 127.0.0.1, and the driver's start and end: ending the driver also ends
// the browser it launched, which would otherwise outlive it.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Keys of the WebDriver key table used here. */
export const Key = { Escape: "\uE00C", Control: "\uE009", Shift: "\uE008", End: "\uE010", Space: "\uE00D" };

/** A port that was free a moment ago on 127.0.0.1. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Reads until `done` holds or `ms` pass; answers the last value read. */
export async function settle(read, done, ms) {
  const deadline = Date.now() + ms;
  let value = await read();
  while (!done(value) && Date.now() < deadline) {
    await sleep(100);
    value = await read();
  }
  return value;
}

/** The program's environment: no accessibility bus, the plain input method, no session bus of the caller's. */
export function programEnv(dirs, extra = {}) {
  const env = { ...process.env, ...dirs, NO_AT_BRIDGE: "1", GTK_IM_MODULE: "gtk-im-context-simple", ...extra };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

/** The processes `pid` started (its children), as the kernel lists them. */
export function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      process.kill(pid, name);
    } catch {
      // Gone already.
    }
  }
}

/**
 * Starts `binary` (WebKitWebDriver) on a free port with `env`; answers
 * { url, pid, stop, output }. stop() ends the driver and what it launched.
 */
export async function startDriver({ binary = "WebKitWebDriver", env, wrap = [], timeoutMs = 10_000 }) {
  const port = await freePort();
  // A wrapper (`wrap`: its command and arguments) runs the driver in a process group of its own, ended whole.
  const [command, ...args] = [...wrap, binary, `--port=${port}`, "--host=local"];
  const child = spawn(command, args, {
    env,
    detached: wrap.length > 0,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const keep = (chunk) => {
    output = (output + chunk).slice(-20_000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  let spawnError = null;
  child.on("error", (error) => {
    spawnError = error;
  });
  let stopping = null;
  const stop = () =>
    (stopping ??= (async () => {
      if (child.pid === undefined) return;
      const pids = [child.pid, ...childrenOf(child.pid)];
      if (wrap.length > 0) signal([-child.pid], "SIGTERM");
      signal(pids, "SIGTERM");
      const deadline = Date.now() + 3_000;
      while (pids.some(alive) && Date.now() < deadline) await sleep(50);
      if (wrap.length > 0) signal([-child.pid], "SIGKILL");
      signal(pids.filter(alive), "SIGKILL");
      // A process further down may still hold the driver's output open; our
      // ends are let go so that the test process can end all the same.
      child.stdout.destroy();
      child.stderr.destroy();
    })());

  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (spawnError) throw new Error(`WebKitWebDriver could not start: ${spawnError.message} (is webkit2gtk-driver installed?)`);
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended early with code ${child.exitCode}:\n${output}`);
    try {
      // A driver that takes the connection but does not answer is tried again.
      const status = await (await fetch(`${url}/status`, { signal: AbortSignal.timeout(2_000) })).json();
      if (status.value?.ready) break;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`WebKitWebDriver did not answer on port ${port} within ${timeoutMs} ms:\n${output}`);
    }
    await sleep(50);
  }
  return { url, pid: child.pid, stop, output: () => output };
}

/** A WebDriver error answer as an Error that names the command. */
class WebDriverError extends Error {
  constructor(what, status, value) {
    super(`${what}: HTTP ${status} ${value?.error ?? ""}: ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

/** Every command has a deadline: a driver or program that stops answering fails the case instead of holding the run. */
const COMMAND_DEADLINE_MS = 60_000;

async function request(method, url, body, timeoutMs = COMMAND_DEADLINE_MS) {
  let response;
  try {
    response = await fetch(url, {
      signal: AbortSignal.timeout(timeoutMs),
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    if (error.name !== "TimeoutError") throw error;
    throw new WebDriverError(`${method} ${new URL(url).pathname}`, "—", { error: "timeout", message: `no answer within ${timeoutMs} ms` });
  }
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${url}`, response.status, {
      message: text.slice(0, 500),
    });
  }
  if (!response.ok) throw new WebDriverError(`${method} ${new URL(url).pathname}`, response.status, answer.value);
  return answer.value;
}

/**
 * Opens a session with `capabilities` (alwaysMatch), giving up after
 * `timeoutMs`; answers the session's commands.
 */
export async function newSession(driverUrl, capabilities, { timeoutMs = 20_000 } = {}) {
  const created = await request("POST", `${driverUrl}/session`, { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
  const base = `${driverUrl}/session/${created.sessionId}`;
  const call = (method, path, body) => request(method, base + path, body);
  const ref = (element) => element[ELEMENT];

  const session = {
    id: created.sessionId,
    capabilities: created.capabilities,
    /** Runs `fn` (a function) in the page with `args`; answers its result (a promise is awaited). */
    run: (fn, ...args) =>
      call("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1]; Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1))).then((v) => done({ ok: v }), (e) => done({ error: String(e && e.stack || e) }));`,
        args,
      }).then((answer) => {
        if (answer && "error" in answer) throw new Error(`script failed in the page: ${answer.error}`);
        return answer?.ok;
      }),
    /** The first element matching a CSS selector, or null. */
    find: async (css) => {
      try {
        return await call("POST", "/element", {
          using: "css selector",
          value: css,
        });
      } catch (error) {
        if (error.code === "no such element") return null;
        throw error;
      }
    },
    /**
     * Clicks an element. The key question at start comes once the page has
     * checked the key store, late on a busy machine: a click it covered is
     * made again once the question is put off.
     */
    click: async (element) => {
      try {
        return await call("POST", `/element/${ref(element)}/click`, {});
      } catch (error) {
        if (!String(error?.message).includes("element click intercepted")) throw error;
        const putOff = await session.run(() => {
          const later = [...document.querySelectorAll('[role="dialog"][aria-label="配置 AI 服务"] button')].find((b) => b.textContent.trim() === "稍后再说");
          later?.click();
          return !!later;
        });
        if (!putOff) throw error;
        await session.waitFor("the key question put off", () => !document.querySelector('[role="dialog"][aria-label="配置 AI 服务"]'));
        return call("POST", `/element/${ref(element)}/click`, {});
      }
    },
    /** Key strokes as the keyboard sends them: each entry a key (pressed and let go) or { down: [...keys], key }. */
    keys: (strokes) => {
      const actions = [];
      for (const stroke of strokes) {
        const held = typeof stroke === "string" ? [] : stroke.down;
        const key = typeof stroke === "string" ? stroke : stroke.key;
        for (const k of held) actions.push({ type: "keyDown", value: k });
        actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
        for (const k of [...held].reverse()) actions.push({ type: "keyUp", value: k });
      }
      return call("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions }],
      });
    },
    /**
     * Holds the right button down over the middle of `element`: what opens a
     * context menu. The button is not let go here, since WebKitGTK's driver
     * reports that release as a left click, which a real right click never
     * sends; the next click or the session's end lets it go.
     */
    rightPress: (element) =>
      call("POST", "/actions", {
        actions: [
          {
            type: "pointer",
            id: "mouse",
            parameters: { pointerType: "mouse" },
            actions: [
              { type: "pointerMove", origin: element, x: 0, y: 0 },
              { type: "pointerDown", button: 2 },
            ],
          },
        ],
      }),
    /** A left click (or `count` in a row) with the mouse at viewport pixel (x, y): real pointer events in the page. */
    pointerClick: (x, y, count = 1) =>
      call("POST", "/actions", {
        actions: [
          {
            type: "pointer",
            id: "mouse",
            parameters: { pointerType: "mouse" },
            actions: [
              { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y) },
              ...Array.from({ length: count }, () => [
                { type: "pointerDown", button: 0 },
                { type: "pointerUp", button: 0 },
              ]).flat(),
            ],
          },
        ],
      }),
    /** Runs the next commands in the document of the frame `element` (null: the top document again). */
    frame: (element) => call("POST", element ? "/frame" : "/frame/parent", element ? { id: element } : {}),
    windowRect: () => call("GET", "/window/rect"),
    setWindowRect: (rect) => call("POST", "/window/rect", rect),
    closeWindow: () => call("DELETE", "/window"),
    screenshot: async () => Buffer.from(await call("GET", "/screenshot"), "base64"),
    close: () => request("DELETE", base),
  };

  /**
   * Waits until `fn` (run in the page) answers something truthy; answers that.
   * On time-out the error says `what` and the last answer.
   */
  session.waitFor = async (what, fn, args = [], timeoutMs = 15_000) => {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      last = await session.run(fn, ...args);
      if (last) return last;
      if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last answer: ${JSON.stringify(last)})`);
      await sleep(100);
    }
  };
  return session;
}

/** Starts the driver and the program under it with automation on; a program that takes no session says why. */
export async function startProgram(dirs, program, { args = [], wrap = [] } = {}) {
  const driver = await startDriver({ env: programEnv(dirs), wrap });
  try {
    const session = await newSession(driver.url, {
      browserName: "quillstead",
      "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
    });
    return { driver, session };
  } catch (error) {
    const output = driver.output();
    await driver.stop();
    throw new Error(`the program took no WebDriver session: ${error.message}\n--- driver and program output ---\n${output}`);
  }
}

/** Loads the page again with the first-use tours off, for a walk that is not about them; waits for the book's workspace. */
export async function withoutTours(session) {
  await session.run(() => {
    localStorage.setItem("quillstead:tour", JSON.stringify({ auto: false, seen: {} }));
    window.__quillsteadBeforeReload = true;
    setTimeout(() => location.reload(), 0);
  });
  await session.waitFor("the page loaded again", () => !window.__quillsteadBeforeReload && document.querySelector('nav[aria-label="书籍工作区"]') !== null);
}
