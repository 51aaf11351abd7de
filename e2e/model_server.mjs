// Starts the fake model server (build/tests/fake-model-server) beside the
// host: real TLS with a CA it makes at start, scripted through its control
// endpoint, and the requests it received read back for byte-for-byte checks.
// The host finds it through the arguments of hostArgsOf(); startApp() in
// e2e/app.mjs starts one beside the host when asked.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { repoRoot } from "./host.mjs";

const KEYS = ["FAKE_LLM_BASE", "FAKE_LLM_CA", "FAKE_LLM_CONTROL", "FAKE_LLM_TOKEN"];

function readAddresses(child, timeoutMs) {
  return new Promise((resolve, reject) => {
    const found = {};
    const lines = createInterface({ input: child.stdout });
    const fail = (why) => {
      clearTimeout(timer);
      lines.close();
      reject(new Error(why));
    };
    const timer = setTimeout(() => fail(`fake model server printed no addresses within ${timeoutMs} ms`), timeoutMs);
    child.once("error", (error) => fail(`fake model server could not start: ${error.message}`));
    child.once("exit", (code, signal) => fail(`fake model server exited early (code ${code}, signal ${signal})`));
    lines.on("line", (line) => {
      const eq = line.indexOf("=");
      if (eq > 0) found[line.slice(0, eq)] = line.slice(eq + 1);
      if (KEYS.every((key) => key in found)) {
        clearTimeout(timer);
        lines.close();
        child.removeAllListeners("exit");
        resolve(found);
      }
    });
  });
}

/**
 * The host's arguments that point it at `server`: its chat services
 * (`model`), with the probe commands (`probe`), and its meme wiki (`wiki`).
 */
export function hostArgsOf(server, { model = false, probe = false, wiki = false } = {}) {
  return [
    ...(model ? ["--llm-base", server.base, "--llm-ca", server.caFile] : []),
    ...(probe ? ["--llm-probe"] : []),
    ...(wiki ? ["--meme-wiki-base", server.base, "--meme-wiki-ca", server.caFile] : []),
  ];
}

/** Starts a server; stop() ends it and removes its CA file. */
export async function startModelServer({ timeoutMs = 10_000 } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), "quillstead-llm-"));
  const binary = path.resolve(repoRoot, process.env.QUILLSTEAD_FAKE_LLM || "build/tests/fake-model-server");
  const caFile = path.join(dir, "ca.pem");
  const child = spawn(binary, ["--ca-out", caFile], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let found;
  try {
    found = await readAddresses(child, timeoutMs);
  } catch (error) {
    child.kill("SIGKILL");
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const ca = await readFile(caFile, "utf8");

  async function control(method, pathname, body) {
    const response = await fetch(found.FAKE_LLM_CONTROL + pathname, {
      method,
      // A fresh connection each time, as for the host (see host.mjs).
      headers: { "X-Control-Token": found.FAKE_LLM_TOKEN, Connection: "close" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await response.json();
    if (!response.ok) throw new Error(`fake model server ${pathname}: HTTP ${response.status} ${JSON.stringify(value)}`);
    return value;
  }

  /** A request to the model side over TLS with the server's CA: {status, headers, body}. */
  function callModel(pathname, { method = "GET", headers = {}, body } = {}) {
    return new Promise((resolve, reject) => {
      const req = request(found.FAKE_LLM_BASE + pathname, { method, headers, ca }, (response) => {
        const parts = [];
        response.on("data", (part) => parts.push(part));
        response.on("end", () =>
          resolve({
            status: response.statusCode,
            headers: response.headers,
            body: Buffer.concat(parts).toString(),
          }),
        );
        response.on("error", reject);
      });
      req.on("error", reject);
      req.end(body);
    });
  }

  let stopped = null;
  const stop = () =>
    (stopped ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const result = await exited;
      await rm(dir, { recursive: true, force: true });
      return result;
    })());

  return {
    base: found.FAKE_LLM_BASE,
    caFile,
    /** Queues one reply object or an array of them (see tests/servers/fake_model_server.h). */
    script: (replies) => control("POST", "/replies", replies),
    /** [{method, target, headers: [[name, value]], body}] in the order received. */
    requests: () => control("GET", "/requests"),
    pending: async () => (await control("GET", "/pending")).pending,
    /** When each chunk of a chunked body went out, CLOCK_MONOTONIC ns (process.hrtime.bigint's clock). */
    writes: async () => (await control("GET", "/writes")).writes,
    reset: () => control("POST", "/reset"),
    /** Replaces the meme wiki's catalogue: {entries: [entry], details: {slug: html}}. */
    setWiki: (body) => control("POST", "/wiki", body),
    /** Changes some of its entries and details, or removes them: {entries, details, remove: [slug]}. */
    changeWiki: (body) => control("POST", "/wiki/entries", body),
    callModel,
    stop,
  };
}
