// The desktop program started against the fake model server with a Secret
// Service of the run's own, and its first start: the workspace shown, the
// first-use question put off and a key saved through the program itself.
import assert from "node:assert/strict";
import path from "node:path";
import { repoRoot } from "../host.mjs";
import { startProgram } from "./webdriver.mjs";
import { dismissLater } from "./weaveProgram.mjs";

/** Starts the program in the test host's home, its key store a keyring of this run, its model `server`'s. */
export function startKeyedProgram(dirs, program, server) {
  const wrap = [
    path.join(repoRoot, "scripts/with-keyring"),
    "env",
    ...["HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"].map((k) => `${k}=${dirs[k]}`),
  ];
  return startProgram(dirs, program, { args: ["--llm-base", server.base, "--llm-ca", server.caFile], wrap });
}

/** Waits for the workspace, puts off the first-use question and saves `key` for DeepSeek. */
export async function saveKeyAtStart(session, key) {
  await dismissLater(session, 10_000);
  const status = await session.run(
    (k) => window.__QUILLSTEAD_IPC__.invoke("ai_save_key", { provider: "deepseek", key: k, issuePermit: false }).then((v) => v.status, String),
    key,
  );
  assert.equal(status, "valid");
}
