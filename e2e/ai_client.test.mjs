// The language-model client end to end: the real page and the test host with
// its probe (--llm-probe) against the fake model server. A key is typed into
// the 配置 dialog and checked; paid calls go through the cost confirmation and
// the key gate; the requests are read back from the server as sent; the
// day's spend grows on the settings page; and the key shows up nowhere it
// must not: the host's folders, its output, any answer.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createNovel, inputMethod, startApp, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { hostArgsOf } from "./model_server.mjs";

const KEY = "sk-e2e-probe-7f3a9c";
const MODEL = "deepseek-flash";
// A usage the probe's requests can cost (4096 output tokens at most): at
// DeepSeek's prices 200 × 2000 + 4000 × 8000 billionths, ¥0.0324 a call, so
// the settings page's two decimals show each one.
const USAGE = { hit: 0, miss: 200, output: 4000 };

async function filesUnder(dir) {
  const found = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await filesUnder(full)));
    else if (entry.isFile()) found.push(full);
  }
  return found;
}

describe("the language-model client through the host and the page", { timeout: 240_000 }, () => {
  let server;
  let app;
  let host;
  let page;
  const errors = [];
  // Every answer the host gave the page, for the final scan.
  const answers = [];

  const dialog = () => page.getByRole("dialog", { name: "配置 AI 服务" });
  const confirmation = () => page.getByRole("dialog", { name: "确认 AI 操作" });
  const result = () => page.getByRole("status", { name: "AI 测试结果" });
  const spend = () => page.locator(".settings-header").getByText(/^今天已花 /);
  const probeButton = (name) => page.getByRole("region", { name: "AI 测试" }).getByRole("button", { name });
  const authority = () => new URL(server.base).host;

  /** The requests the server got since `from`, headers as [name, value] in order. */
  async function requestsSince(from) {
    return (await server.requests()).slice(from);
  }
  const balanceCheck = () => ({
    method: "GET",
    target: "/user/balance",
    headers: [
      ["Host", authority()],
      ["Authorization", `Bearer ${KEY}`],
      ["Accept", "application/json"],
    ],
    body: "",
  });
  const chatPost = (body) => ({
    method: "POST",
    target: "/chat/completions",
    headers: [
      ["Host", authority()],
      ["Accept", "*/*"],
      ["Authorization", `Bearer ${KEY}`],
      ["Content-Type", "application/json"],
      ["Content-Length", String(Buffer.byteLength(body))],
    ],
    body,
  });

  async function setLimit(yuan) {
    const field = page.getByRole("spinbutton", { name: "单次花费上限" });
    await field.fill(yuan);
    await field.press("Enter");
    const fen = Math.round(Number(yuan) * 100);
    for (const until = Date.now() + WAIT.timeout; ;) {
      const prefs = await invoke("get_prefs");
      if (prefs.value.aiConfirmAboveFen === fen) break;
      assert.ok(Date.now() < until, `the limit did not become ${fen} fen`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  /** A command of the main window; its answer joins the scanned ones. */
  async function invoke(cmd, args = {}) {
    const answer = await app.host.invoke("main", cmd, args);
    answers.push(Buffer.from(JSON.stringify(answer)));
    return answer;
  }

  before(async () => {
    app = await startApp({ server: { model: true, probe: true } });
    ({ host, server } = app);
    page = await app.openPage({
      errors,
      ready: "砚川导航",
      keyQuestion: "keep",
      beforeLoad: (p) =>
        p.on("response", async (response) => {
          if (new URL(response.url()).origin !== host.origin) return;
          answers.push(await response.body().catch(() => Buffer.alloc(0)));
        }),
    });
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  after(() => app?.stop());

  it("asks for a key at start, refuses a malformed one and saves one typed through the input method", async () => {
    // No key yet: the page asks at start, without a request to the service.
    await dialog().getByText("配置服务商和 API Key 后，可以用 AI 整理正文。").waitFor(WAIT);
    await dialog().getByText("尚未配置 API Key。").waitFor(WAIT);
    await dialog().getByRole("button", { name: "稍后再说" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
    await createNovel(page, host, "月港", "月港.dirad");
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设置" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
    await spend().getByText("今天已花 ¥0.00").waitFor(WAIT);

    await page.getByRole("button", { name: "配置", exact: true }).click();
    const field = dialog().getByPlaceholder("输入 API Key");
    await field.fill("sk bad key");
    await dialog().getByRole("button", { name: "验证并保存" }).click();
    await dialog().getByRole("alert").getByText("DeepSeek 拒绝了该 API Key，请检查后重新输入。").waitFor(WAIT);
    assert.deepEqual(await server.requests(), [], "a malformed key never reaches the service");

    // The last letters come through an input method: composed, then chosen.
    await field.fill("");
    await field.pressSequentially(KEY.slice(0, -6));
    const ime = await inputMethod(page);
    await ime.compose("7f", "7f3a");
    await ime.choose(KEY.slice(-6));
    assert.equal(await field.inputValue(), KEY);
    await dialog().getByRole("button", { name: "验证并保存" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
    await page.getByText("DeepSeek API Key 已保存").waitFor(WAIT);
    assert.deepEqual(await server.requests(), [balanceCheck()]);

    // Its status: the dialog names where the key lives, and a check passes.
    await page.getByRole("button", { name: "配置", exact: true }).click();
    await dialog().getByText("正在使用 DeepSeek，API Key 已保存在本机。").waitFor(WAIT);
    await dialog().getByRole("button", { name: "重新检查" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(await requestsSince(1), [balanceCheck()]);
    assert.deepEqual(await invoke("ai_key_status"), {
      ok: true,
      value: { provider: "deepseek", source: "saved", status: "valid", message: null, permit: null },
    });
  });

  it("streams a chat after the first-use confirmation and the key check, as sent and booked", async () => {
    const before = (await server.requests()).length;
    await server.script({ route: "chat", stream: { pieces: ["月光", "落在", "窗台上。"], delayMs: 300, usage: USAGE } });
    // Every text the stream shows, in order.
    await page.evaluate(() => {
      const output = document.querySelector('output[aria-label="流式文字"]');
      window.__streamed = [];
      new MutationObserver(() => window.__streamed.push(output.textContent)).observe(output, { childList: true, characterData: true, subtree: true });
    });

    await probeButton("流式对话").click();
    // Below the limit, but nothing was agreed for DeepSeek yet.
    await confirmation().getByText("相关正文与设定会发给 DeepSeek 整理。").waitFor(WAIT);
    assert.equal(await confirmation().getByText("超过单次上限").count(), 0);
    await confirmation().getByRole("button", { name: "同意并开始" }).click();
    await result().getByText("月光落在窗台上。（用量 0/200/4000）").waitFor(WAIT);
    const shown = await page.evaluate(() => window.__streamed.filter((t, i, all) => t && t !== all[i - 1]));
    assert.deepEqual(shown, ["月光", "月光落在", "月光落在窗台上。"], "the text grows as the pieces arrive");
    assert.equal(await page.evaluate(() => localStorage.getItem("quillstead:ai-consent:DeepSeek")), "yes");

    const body =
      `{"max_tokens":4096,"messages":[{"content":"你是写作助手。","role":"system"},{"content":"写一句月色。","role":"user"}],` +
      `"model":"${MODEL}","stream":true,"stream_options":{"include_usage":true},"temperature":0,"thinking":{"type":"disabled"}}`;
    assert.deepEqual(await requestsSince(before), [balanceCheck(), chatPost(body)]);
    await spend().getByText("今天已花 ¥0.03").waitFor(WAIT);
  });

  it("runs a tool round without asking again below the limit, and books it", async () => {
    const before = (await server.requests()).length;
    await server.script({
      route: "chat",
      chat: { content: null, finishReason: "tool_calls", toolCalls: [{ id: "call_1", name: "find_card", arguments: '{"name":"林舟"}' }], usage: USAGE },
    });
    await probeButton("工具轮").click();
    await result().getByText('find_card {"name":"林舟"}（用量 0/200/4000）').waitFor(WAIT);
    assert.equal(await confirmation().count(), 0);

    const body =
      `{"max_tokens":4096,"messages":[{"content":"你是写作助手，需要时查设定卡片。","role":"system"},{"content":"林舟是谁？","role":"user"}],` +
      `"model":"${MODEL}","temperature":0,"thinking":{"type":"disabled"},"tool_choice":"auto",` +
      `"tools":[{"function":{"description":"按名字查找一张设定卡片","name":"find_card","parameters":{"properties":{"name":{"type":"string"}},"required":["name"],"type":"object"}},"type":"function"}]}`;
    assert.deepEqual(await requestsSince(before), [balanceCheck(), chatPost(body)]);
    await spend().getByText("今天已花 ¥0.06").waitFor(WAIT);
  });

  it("asks before a quote above the limit and sends nothing when cancelled", async () => {
    await setLimit("0.20");
    const before = (await server.requests()).length;
    await probeButton("流式对话").click();
    await confirmation().getByText("超过单次上限").waitFor(WAIT);
    await confirmation().getByText("¥0.30–0.50").waitFor(WAIT);
    // Consent was given before: no disclosure, a plain start.
    assert.equal(await confirmation().getByRole("button", { name: "同意并开始" }).count(), 0);
    await confirmation().getByRole("button", { name: "取消" }).click();
    await confirmation().waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(await requestsSince(before), []);
    await setLimit("1.00");
  });

  it("answers a refused key with the author's text and books nothing", async () => {
    const before = (await server.requests()).length;
    // The service quotes the key back; that must go no further.
    await server.script({ route: "chat", status: 401, json: { error: { message: `Authentication Fails, your api key: ${KEY} is invalid` } } });
    await probeButton("流式对话").click();
    await result().getByText("DeepSeek 的 Key 不对，请检查配置").waitFor(WAIT);
    assert.equal((await requestsSince(before)).length, 2);
    assert.equal(await spend().textContent(), "今天已花 ¥0.06");
    assert.deepEqual(await invoke("ai_spend_today"), { ok: true, value: 2 * (200 * 2000 + 4000 * 8000) });
  });

  it("spends a permit once: a second start with it is refused and sends nothing", async () => {
    const checked = await invoke("ai_check_key", { issuePermit: true });
    assert.equal(checked.value.status, "valid");
    const permit = checked.value.permit;
    assert.equal(typeof permit, "number");
    await server.script({ route: "chat", stream: { pieces: ["好"], usage: USAGE } });
    const args = { permit, provider: "deepseek", requestId: "again-1", prompt: "再来一句。" };
    assert.equal((await invoke("probe_llm_stream", args)).value?.text, "好");
    const before = (await server.requests()).length;
    assert.deepEqual(await invoke("probe_llm_stream", { ...args, requestId: "again-2" }), { ok: false, error: "请重新打开 AI 整理并验证 API Key" });
    // Asking for another provider than the chosen one is refused before the permit is looked at.
    assert.deepEqual(await invoke("probe_llm_stream", { ...args, provider: "openai" }), { ok: false, error: "AI 设置已有变化，请重新尝试。" });
    assert.deepEqual(await requestsSince(before), []);
  });

  it("shows the 配置 dialog, the confirmation and the settings page in every look", async () => {
    await setLimit("0.20");
    for (const look of LOOKS) {
      await useLook(page, look);
      // The AI rows and the spend in the header, whatever the last look scrolled to.
      await page.getByRole("heading", { name: "设置", level: 1 }).scrollIntoViewIfNeeded();
      await shoot(page, "ai-settings", look);

      await page.getByRole("button", { name: "配置", exact: true }).click();
      await dialog().getByText("正在使用 DeepSeek，API Key 已保存在本机。").waitFor(WAIT);
      const box = await dialog().boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= look.width && box.y + box.height <= look.height, `${look.name}: the dialog leaves the window`);
      await shoot(page, "ai-key-dialog", look);
      await dialog().getByRole("button", { name: "取消" }).click();
      await dialog().waitFor({ ...WAIT, state: "detached" });

      await probeButton("流式对话").scrollIntoViewIfNeeded();
      await probeButton("流式对话").click();
      await confirmation().getByText("超过单次上限").waitFor(WAIT);
      const bubble = await confirmation().boundingBox();
      assert.ok(bubble.x >= 8 && bubble.y >= 8 && bubble.x + bubble.width <= look.width - 8 + 0.5, `${look.name}: the confirmation leaves the window`);
      await shoot(page, "ai-cost-confirmation", look);
      await confirmation().getByRole("button", { name: "取消" }).click();
      await confirmation().waitFor({ ...WAIT, state: "detached" });
    }
    await setLimit("1.00");
  });

  it("names the service the author chose when a key for it is refused", async () => {
    await useLook(page, LOOKS[0]);
    const before = (await server.requests()).length;
    // OpenAI's account check answers as it does from a region it does not serve.
    await server.script({
      route: "model",
      status: 403,
      json: { error: { code: "unsupported_country_region_territory", message: "Country, region, or territory not supported" } },
    });
    await page.getByRole("heading", { name: "设置", level: 1 }).scrollIntoViewIfNeeded();
    await page.getByRole("button", { name: "配置", exact: true }).click();
    await dialog().getByText("正在使用 DeepSeek，API Key 已保存在本机。").waitFor(WAIT);
    // The form shows at once for a working key, behind "更换 API Key" otherwise.
    const change = dialog().getByRole("button", { name: "更换 API Key" });
    if (await change.count()) await change.click();
    await dialog().getByRole("combobox", { name: "服务商" }).selectOption("openai");
    await dialog().getByPlaceholder("输入 API Key").fill("sk-openai-e2e");
    await dialog().getByRole("button", { name: "验证并保存" }).click();
    await dialog().getByRole("alert").getByText("OpenAI 不支持当前网络所在的地区，请检查网络或换用其他服务商。").waitFor(WAIT);
    assert.equal(
      await dialog()
        .getByText(/DeepSeek 不支持/)
        .count(),
      0,
    );
    assert.equal((await requestsSince(before)).length, 1, "one account check for the typed key");
    await dialog().getByRole("button", { name: "取消" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
    // The refused key changed nothing: DeepSeek's key stays the one in use.
    const status = (await invoke("ai_key_status")).value;
    assert.equal(status.provider, "deepseek");
    assert.equal(status.source, "saved");
  });

  it("has the probe only with --llm-probe, and --llm-probe only with a test server", async () => {
    const plain = await app.startHostBeside("plain", { args: hostArgsOf(server, { model: true }) });
    try {
      assert.deepEqual(await plain.invoke("main", "probe_llm_enabled", {}), { ok: false, error: "Command probe_llm_enabled not found" });
    } finally {
      await plain.stop();
    }
    await assert.rejects(app.startHostBeside("lone", { args: ["--llm-probe"] }), /code 2[\s\S]*--llm-probe needs --llm-base/);
  });

  it("keeps the key out of every file, the host's output and every answer", async () => {
    assert.deepEqual(errors, []);
    await app.restartHost();
    // A new process knows no key: the headless store lives in memory only.
    assert.equal((await invoke("ai_key_status")).value.status, "missing");
    await app.host.stop();
    const key = Buffer.from(KEY);
    const files = await filesUnder(app.base);
    assert.ok(
      files.some((file) => file.endsWith("prefs.json")),
      "the scan sees the configuration",
    );
    assert.ok(
      files.some((file) => file.endsWith("materials.db")),
      "the scan sees the spend record",
    );
    for (const file of files) assert.equal((await readFile(file)).indexOf(key), -1, `the key is in ${file}`);
    for (const run of [host, app.host])
      for (const [name, text] of Object.entries(run.output())) assert.equal(text.includes(KEY), false, `the key is in the host's ${name}`);
    assert.ok(answers.length > 20, "the page's answers were collected");
    for (const answer of answers) assert.equal(answer.indexOf(key), -1, `an answer holds the key: ${answer}`);
  });
});
