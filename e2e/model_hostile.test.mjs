// A model server that misbehaves on purpose, through the test host and its
// probe: the author is told what really went wrong, and the host keeps only
// what the request asked for, however much the server sends.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startHost } from "./host.mjs";
import { startModelServer } from "./model_server.mjs";

const INCOMPLETE = "AI 的回答不完整，这部分没整理成功";

const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const sse = (chunks) => ({ route: "chat", headers: { "Content-Type": "text/event-stream" }, chunks });

async function residentBytes(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) * 1024;
}

describe("a hostile model server through the host", { timeout: 120_000 }, () => {
  let server;
  let host;
  let base;

  before(async () => {
    server = await startModelServer();
    base = await mkdtemp(path.join(tmpdir(), "quillstead-hostile-"));
    process.env.DEEPSEEK_API_KEY = "sk-e2e-hostile-5c1d";
    host = await startHost({ base, args: ["--llm-base", server.base, "--llm-ca", server.caFile, "--llm-probe"] });
    const created = await host.invoke("main", "create_book", { path: path.join(host.dirs.HOME, "潮汐.dirad"), title: "潮汐" });
    assert.equal(created.ok, true, JSON.stringify(created));
  });

  after(async () => {
    await host?.stop();
    await server?.stop();
    if (base) await rm(base, { recursive: true, force: true });
  });

  const cases = [
    { name: "an endless stream of text", reply: sse([{ data: frame("字字字字").repeat(64), repeat: 100_000_000 }]) },
    { name: "an HTML page", reply: { route: "chat", headers: { "Content-Type": "text/html" }, body: "<html><body>维护中</body></html>\n" } },
    { name: "a whole JSON answer", reply: { route: "chat", chat: { content: "好" } } },
    { name: "a stream cut off after text", reply: { ...sse([frame("前半句")]), drop: "midBody" } },
    { name: "a stream ended without [DONE]", reply: sse([frame("前半句")]) },
  ];
  for (const [n, c] of cases.entries()) {
    it(`answers ${c.name} as an incomplete answer and keeps the host small`, async () => {
      const checked = await host.invoke("main", "ai_check_key", { issuePermit: true });
      assert.equal(checked.value?.status, "valid", JSON.stringify(checked));
      await server.script(c.reply);
      const before = await residentBytes(host.pid);
      const started = Date.now();
      const answer = await host.invoke("main", "probe_llm_stream", {
        permit: checked.value.permit,
        provider: "deepseek",
        requestId: `hostile-${n}`,
        prompt: "写一句。",
      });
      assert.deepEqual(answer, { ok: false, error: INCOMPLETE });
      assert.ok(Date.now() - started < 30_000, `took ${Date.now() - started} ms`);
      const grown = (await residentBytes(host.pid)) - before;
      assert.ok(grown < 64 * 1024 * 1024, `the host grew by ${grown} bytes`);
    });
  }
});
