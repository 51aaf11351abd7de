// Folding the companion's conversation before a model call: a 90-message
// conversation of about 45 KB (just inside both bounds, so nothing is dropped
// and every size is counted), and the same doubled (180 messages, 90 KB),
// where half of it is dropped. Each is timed beside the floor of one
// JSON.stringify of what it folds.
// Run: node scripts/fold-bench.mjs
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { figure } from "../../e2e/bench/bench.mjs";

const src = fileURLToPath(new URL("../src/vidozod/agent/", import.meta.url));
const bundled = await build({
  stdin: { contents: `export { foldContext } from "./fold";`, resolveDir: src, loader: "ts" },
  bundle: true,
  format: "esm",
  write: false,
  platform: "neutral",
});
const { foldContext } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const tools = Array.from({ length: 40 }, (_, i) => ({
  name: `tool_${i}`,
  description: "按编号读取一条资料，结果分页。",
  inputSchema: { type: "object", additionalProperties: false, properties: { id: { type: "integer", minimum: 1 } }, required: ["id"] },
}));
const system = [
  { role: "system", content: "你是砚川的vu。用简洁中文协助作者查询和操作当前作品。" },
  { role: "system", content: '当前位置资料：{"book":"雪夜","space":"write"}' },
];
const callOf = (id) => ({ id, type: "function", function: { name: "tool_1", arguments: '{"id":3}' } });

/** Five messages a turn: the question, a call of two tools, their results, the answer. */
function turn(i, filler) {
  return [
    { role: "user", content: `第 ${i} 个问题：这一章里谁先出场？` },
    { role: "assistant", content: "", tool_calls: [callOf(`a${i}`), callOf(`b${i}`)] },
    { role: "tool", tool_call_id: `a${i}`, content: `{"资料":"${filler}","摘要":"读到了"}` },
    { role: "tool", tool_call_id: `b${i}`, content: `{"资料":"${filler}","摘要":"读到了"}` },
    { role: "assistant", content: `第 ${i} 个回答：先出场的是沈砚。` },
  ];
}
const current = [
  { role: "user", content: "再看看第二章" },
  { role: "assistant", content: "", tool_calls: [callOf("now")] },
  { role: "tool", tool_call_id: "now", content: '{"资料":"第二章开头","摘要":"读到了"}' },
];

function conversation(turns, filler) {
  const past = Array.from({ length: turns }, (_, i) => turn(i, filler));
  return { past, all: [...system, ...past.flat(), ...current] };
}
const bytes = (list) => Buffer.byteLength(JSON.stringify([list, tools]), "utf8");

// The largest filler that keeps 17 turns (90 messages) within 45,000 bytes.
let filler = "";
while (bytes(conversation(17, filler + "雪").all) <= 45000) filler += "雪";
const base = conversation(17, filler);
const doubled = conversation(35, filler);

const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const time = (fn, reps) => {
  const start = performance.now();
  for (let i = 0; i < reps; i++) fn();
  return (performance.now() - start) / reps;
};

function measure({ past, all }) {
  const folds = [];
  const floors = [];
  for (let r = 0; r < 31; r++) {
    floors.push(time(() => JSON.stringify([all, tools]), 20));
    folds.push(time(() => foldContext(system, past, current, tools), 20));
  }
  return { fold: median(folds), floor: median(floors), sent: foldContext(system, past, current, tools) };
}

for (let i = 0; i < 200; i++) foldContext(system, doubled.past, current, tools);
const one = measure(base);
const two = measure(doubled);
console.log(
  `fold: ${base.all.length} messages, ${bytes(base.all)} bytes; doubled ${doubled.all.length} messages, ${bytes(doubled.all)} bytes, sent ${two.sent.length} messages, ${bytes(two.sent)} bytes`,
);
console.log(
  `fold: ${figure("90 messages, 45 KB", one.fold, one.floor, { text: "< 5 ms and ≤ 3× a stringify", met: (ms, floor) => ms < 5 && ms <= 3 * floor })}`,
);
console.log(`fold: ${figure("doubled", two.fold, two.floor, { text: "≤ 2.2× a stringify", met: (ms, floor) => ms <= 2.2 * floor })}`);
