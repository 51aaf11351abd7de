// The fake model server as the end-to-end tests start it: its addresses, its
// CA, a scripted stream and the request read back.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startModelServer } from "./model_server.mjs";

let server;
before(async () => {
  server = await startModelServer();
});
after(async () => {
  await server?.stop();
});

test("a scripted stream comes back over TLS and the request is read back as sent", async () => {
  await server.script({
    route: "chat",
    stream: { pieces: ["月", "色"], usage: { hit: 0, miss: 5, output: 2 } },
  });
  const body = JSON.stringify({
    model: "deepseek-flash",
    messages: [{ content: '写"月"', role: "user" }],
  });
  const answer = await server.callModel("/chat/completions", {
    method: "POST",
    headers: {
      Authorization: "Bearer sk-e2e",
      "Content-Type": "application/json",
    },
    body,
  });
  assert.equal(answer.status, 200);
  assert.equal(answer.headers["content-type"], "text/event-stream");
  const data = answer.body
    .split("\n\n")
    .filter((event) => event.startsWith("data: "))
    .map((event) => event.slice(6));
  assert.equal(data.at(-1), "[DONE]");
  const text = data
    .slice(0, -1)
    .map((d) => JSON.parse(d).choices[0]?.delta?.content ?? "")
    .join("");
  assert.equal(text, "月色");

  const [received] = await server.requests();
  assert.equal(received.target, "/chat/completions");
  assert.equal(received.body, body);
  assert.deepEqual(
    received.headers.find(([name]) => name.toLowerCase() === "authorization"),
    ["Authorization", "Bearer sk-e2e"],
  );
  assert.equal(await server.pending(), 0);
});

test("the control endpoint refuses a script it cannot read", async () => {
  await assert.rejects(server.script({ route: "chat", stauts: 200 }), /HTTP 400/);
  assert.equal(await server.pending(), 0);
});

test("stop ends the server cleanly", async () => {
  const other = await startModelServer();
  assert.deepEqual(await other.stop(), { code: 0, signal: null });
  await assert.rejects(other.callModel("/user/balance"));
});
