// Starts the headless host in a home folder that its caller owns (e2e/app.mjs
// makes one per test file, and a restart reuses it).
import { spawn } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("..", import.meta.url));

const URL_LINE = /^QUILLSTEAD_HOST_URL=(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/;

function firstLine(child, timeoutMs, stderr) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const onError = (error) => fail(`host could not start: ${error.message}`);
    const onExit = (code, signal) => fail(`host exited early (code ${code}, signal ${signal})`);
    const done = () => {
      clearTimeout(timer);
      child.off("error", onError);
      child.off("exit", onExit);
      lines.close();
    };
    const fail = (why) => {
      done();
      reject(new Error(`${why}\n--- host stderr ---\n${stderr()}`));
    };
    const timer = setTimeout(() => fail(`host printed no line within ${timeoutMs} ms`), timeoutMs);
    child.on("error", onError);
    child.on("exit", onExit);
    lines.once("line", (line) => {
      done();
      // Keep draining so a chatty host never blocks on a full pipe.
      child.stdout.resume();
      resolve(line);
    });
  });
}

/** Makes the user folders of a home under `base`; answers them as environment variables. */
export async function makeHome(base) {
  const dirs = {
    HOME: path.join(base, "home"),
    XDG_CONFIG_HOME: path.join(base, "config"),
    XDG_DATA_HOME: path.join(base, "data"),
    XDG_RUNTIME_DIR: path.join(base, "runtime"),
    XDG_DOCUMENTS_DIR: path.join(base, "documents"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

/**
 * Starts a host whose user folders lie under `base`; stop() leaves them there.
 * `args` go to the host as they are (for example --llm-base and --llm-ca of
 * startModelServer()).
 */
export async function startHost({ base, args = [], timeoutMs = 20_000 }) {
  const binary = path.resolve(repoRoot, process.env.QUILLSTEAD_HOST || "build/quillstead-host");
  const dirs = await makeHome(base);

  const child = spawn(binary, args, {
    cwd: repoRoot,
    env: { ...process.env, ...dirs },
    stdio: ["ignore", "pipe", "pipe"],
  });
  // Spawn failures surface through firstLine; later ones must not crash the runner.
  child.on("error", () => {});
  let stderrText = "";
  // Everything the host wrote, for tests that scan all of it.
  const written = { stdout: [], stderr: [] };
  child.stderr.on("data", (chunk) => {
    written.stderr.push(chunk);
    stderrText = (stderrText + chunk).slice(-20_000);
  });
  child.stdout.on("data", (chunk) => written.stdout.push(chunk));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  let line;
  try {
    line = await firstLine(child, timeoutMs, () => stderrText);
  } catch (error) {
    child.kill("SIGKILL");
    throw error;
  }
  const match = URL_LINE.exec(line.trim());
  if (!match) {
    child.kill("SIGKILL");
    throw new Error(`unexpected first line from the host: ${JSON.stringify(line)}`);
  }

  const url = match[1];
  const parsed = new URL(url);
  const origin = parsed.origin;
  const token = parsed.searchParams.get("token");

  /** POSTs JSON to a host path; the token is sent unless told otherwise. */
  async function post(pathname, body, { auth = `Bearer ${token}` } = {}) {
    // A fresh connection each time: a kept one can be closed by the host's
    // header deadline just as a request goes out on it, while a test blocks
    // the event loop (a synchronous SQL step, say), and the request is lost.
    const headers = { "Content-Type": "application/json", Connection: "close" };
    if (auth !== null) headers.Authorization = auth;
    return fetch(origin + pathname, { method: "POST", headers, body: JSON.stringify(body) });
  }

  async function invoke(window, cmd, args = {}) {
    const response = await post("/ipc/invoke", { window, cmd, args }).catch((error) => {
      // Say whether the host is still there, and what it last wrote.
      const state = alive() ? "the host is running" : `the host exited (${child.exitCode ?? child.signalCode})`;
      throw new Error(`invoke ${cmd} from ${window}: ${error.message} (${error.cause?.message ?? "no cause"}); ${state}\n--- host stderr ---\n${stderrText}`);
    });
    if (response.status !== 200) {
      throw new Error(`invoke ${cmd} from ${window}: HTTP ${response.status} ${await response.text()}`);
    }
    return response.json();
  }

  /** Queues the answers of the next file and message dialogs. */
  async function queueDialogs(answers) {
    const response = await post("/ipc/test/dialogs", answers);
    if (!response.ok) throw new Error(`queueing dialog answers: HTTP ${response.status}`);
    await response.body?.cancel();
  }

  const alive = () => child.exitCode === null && child.signalCode === null;

  /** Ends the host (SIGTERM, then SIGKILL after ten seconds); answers its exit. */
  let stopped = null;
  function stop() {
    stopped ??= (async () => {
      if (alive()) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
        await exited;
        clearTimeout(timer);
      }
      return exited;
    })();
    return stopped;
  }

  const output = () => ({ stdout: Buffer.concat(written.stdout).toString(), stderr: Buffer.concat(written.stderr).toString() });

  return { url, origin, token, dirs, args, pid: child.pid, invoke, post, queueDialogs, alive, stop, stderr: () => stderrText, output };
}
