// The book and fake model server the relation scan files share: the server,
// the app with a saved DeepSeek key and the person cards, and the model's
// replies with the two identity observations they use.
import { invokeOk, startWithBook } from "./app.mjs";

export const USAGE = { hit: 0, miss: 500, output: 100 };

/** One scripted chat reply carrying `observations`, after `delayMs`. */
export const reply = (observations, delayMs = 0) => ({
  route: "chat",
  ...(delayMs ? { delayMs } : {}),
  chat: { content: JSON.stringify({ observations }), usage: USAGE },
});

export const identity = (from, to, relationKey, label, quote, fromLabel, toLabel) => ({
  from,
  to,
  kind: "identity",
  direction: "mutual",
  relationKey,
  label,
  wordings: { from: { label: fromLabel, basis: "stated" }, to: { label: toLabel, basis: "stated" } },
  overview: "state",
  timeKind: "current",
  affinity: null,
  stateBasis: "stated",
  quote,
  support: "explicit",
});
export const MENTOR = identity("苏白", "林照", "mentor_disciple", "师徒", "林照是苏白的师父。", "师父", "徒弟");
export const PEERS = identity("苏白", "周渡", "martial_peers", "同门", "周渡是苏白的同门师兄。", "师兄", "师弟");

/**
 * Starts the app with the fake model server on a book of `chapters` with the
 * DeepSeek `key` saved (no permit issued) and a person card for each of
 * `people`; answers startWithBook's answer with the app's `server`. A failed
 * step stops what it started.
 */
export async function startWithScanBook({ chapters, key, people = ["林照", "苏白", "周渡"], errors }) {
  const started = await startWithBook({
    errors,
    book: { chapters },
    section: null,
    server: { model: true },
    key,
    prepare: async ({ host, bookPath }) => {
      for (const name of people) await invokeOk(host, bookPath, "create_entity", { kind: "person", name });
    },
  });
  return { server: started.app.server, ...started };
}
