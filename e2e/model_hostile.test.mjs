// A model server that misbehaves on purpose, through the test host and its
// probe: the author is told what really went wrong, and the host keeps only
// what the request asked for, however much the server sends.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, startApp } from "./app.mjs";

const INCOMPLETE = "AI 的回答不完整，这部分没整理成功";

const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const sse = (chunks) => ({ route: "chat", headers: { "Content-Type": "text/event-stream" }, chunks });

async function residentBytes(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) * 1024;
}

describe("a hostile model server through the host", { timeout: 120_000 }, () => {
  let app;
  let server;
  let host;

  before(async () => {
    // The host reads the key from its environment.
    process.env.DEEPSEEK_API_KEY = "sk-e2e-hostile-5c1d";
    app = await startApp({ browser: false, server: { model: true, probe: true } });
    ({ host, server } = app);
    await createBook(host, path.join(host.dirs.HOME, "潮汐.dirad"), "潮汐");
  });

  after(() => app?.stop());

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
