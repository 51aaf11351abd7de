// The 修正 of quality reminders: each turns the episode's rows into rows the
// same rule passes, or answers null when the named line no longer has the
// fault (it was edited since the reminder was read).
import { letterOf, repairCast, scenesOf, speakerOf, type LineRecord, type Row, type SceneSpan } from "./scriptLines";

// Openings of a picture sentence that leave out who acts; a later sentence
// opening with one goes on with the same picture.
const ACTION_OPENINGS = [
  ..."用手 学着比划 伸手 低下头 低头 仰头 抬起 抬眼 抬手 转身 回头 收起 放下 站起 起身 迈步 走到 走进 看向 紧盯 望向 闭上眼 揉了揉 皱起".split(" "),
  ..."皱眉 笑了笑 咬紧 攥紧 握紧 松开 抓起 捡起 捏住 拿起 拔出 推开 拉住 拍了拍 擦去 抹去 点了点头 摇了摇头 深吸一口气 蹲下".split(" "),
];
// Time and manner words a sentence may open with before its subject, tried in this order.
const LEADING_WORDS = [
  ..."不一会儿 片刻之后 片刻后 这时候 一转眼 过了一会儿 几秒后 方才 夜色中 夜里 夜间 清晨 入夜 深夜 当晚 第二天 门外".split(" "),
  ..."门口 灯下 床边 远处 此时 这时 随即 随后 接着 突然 忽然 猛地 轻轻 悄悄 慢慢 立刻 赶紧".split(" "),
];
const LEADING_MARKS = [",", "，", "▲", "△", "、"];
const NOT_PRONOUN = ["他人", "他日", "他乡", "他处", "他年", "他方", "他项", "他山之石", "它山之石"];
const PICTURE_ENDS = new Set(["；", "？", "！", "。"]);
const CUT_BACK = "[切回]：";

const isBlank = (text: string) => text.trim() === "";

/** The sentence without its leading marks, time words and bracketed remark. */
export function stripLineMarks(text: string): string {
  for (;;) {
    const before = text.length;
    text = text.trimStart();
    for (const mark of LEADING_MARKS) if (text.startsWith(mark)) text = text.slice(mark.length);
    const word = LEADING_WORDS.find((w) => text.startsWith(w));
    if (word) text = text.slice(word.length);
    const close = text.startsWith("（") ? text.indexOf("）") : -1;
    if (close >= 0) text = text.slice(close + 1);
    if (text.length === before) return text;
  }
}

const startsWithPronoun = (text: string) => /^[他她它]/.test(text) && !NOT_PRONOUN.some((w) => text.startsWith(w));

/** The longest of `names` the sentence begins with. */
function subjectOf(sentence: string, names: string[]): string {
  let best = "";
  for (const name of names) if (name !== "" && [...name].length > [...best].length && sentence.startsWith(name)) best = name;
  return best;
}

const continuesPicture = (sentence: string, subject: string) =>
  isBlank(sentence) ||
  startsWithPronoun(sentence) ||
  ACTION_OPENINGS.some((w) => sentence.startsWith(w)) ||
  sentence.startsWith("头顶") ||
  (subject !== "" && sentence.startsWith(subject));

/**
 * The line cut where a new picture begins: a sentence (ended by ；？！。) that
 * neither goes on with the opening subject nor opens with a pronoun, an
 * action word or 头顶 starts a line of its own. One piece when nothing cuts.
 */
export function splitPictures(text: string, names: string[]): string[] {
  const pieces: string[] = [];
  let piece = "";
  for (const ch of text) {
    piece += ch;
    if (!PICTURE_ENDS.has(ch)) continue;
    pieces.push(piece);
    piece = "";
  }
  if (piece !== "") pieces.push(piece);
  const lines: string[][] = [[]];
  let subject: string | null = null;
  for (const piece of pieces) {
    const sentence = stripLineMarks(PICTURE_ENDS.has(piece.slice(-1)) ? piece.slice(0, -1) : piece);
    if (subject !== null && !continuesPicture(sentence, subject)) lines.push([]);
    if (subject === null || lines[lines.length - 1].length === 0) subject = isBlank(sentence) ? null : subjectOf(sentence, names);
    lines[lines.length - 1].push(piece);
  }
  return lines.map((l) => l.join("").trim()).filter((l, i) => i === 0 || l !== "");
}

/** The names the quality rules read the scene's subjects from: its heading's cast, card ids through their speakers. */
function castNames(rows: Row[], scene: SceneSpan): string[] {
  const heading = scene.headingRow >= 0 ? rows[scene.headingRow].line : null;
  const cast = typeof heading === "object" && heading ? (heading.cs ?? []) : [];
  const body = rows.slice(scene.first, scene.end);
  return cast.map((entry) => {
    if (typeof entry === "string") return entry.trim();
    const spoken = body.find((r) => letterOf(r.line) === "s" && typeof r.line === "object" && r.line.e === entry);
    return spoken
      ? speakerOf(spoken.text)
          .replace(/[（(].*$/, "")
          .trim()
      : "";
  });
}

// A line cut off another keeps its novel source, not its card: it may show someone else.
const splitRecord = (line: LineRecord): LineRecord => (typeof line === "object" && line.src ? { k: line.k, src: line.src } : letterOf(line));

function splitActionLine(rows: Row[], scene: SceneSpan, at: number): Row[] | null {
  const row = rows[at];
  if (letterOf(row.line) !== "a") return null;
  const parts = splitPictures(row.text, castNames(rows, scene));
  if (parts.length < 2) return null;
  const added = parts.map((text, i) => ({ text, line: i === 0 ? row.line : splitRecord(row.line) }));
  return [...rows.slice(0, at), ...added, ...rows.slice(at + 1)];
}

type Picture = "flashback" | "imagined";

/** The marker a flash line holds: its kind and the words after it. */
function readMarker(text: string): { kind: string; content: string } | null {
  const close = text.startsWith("[") ? "]" : text.startsWith("【") ? "】" : null;
  const end = close ? text.indexOf(close, 1) : -1;
  if (end < 0) return null;
  const kind = text.slice(1, end);
  if (!["闪出", "切回", "闪回"].includes(kind) && !/^闪回\d+-\d+$/.test(kind)) return null;
  return { kind, content: text.slice(end + 1).replace(/^[:：]+/, "") };
}

/** The pictures still open after the scene's flash lines, innermost last. */
function openPictures(rows: Row[]): Picture[] {
  const open: Picture[] = [];
  for (const row of rows) {
    const marker = letterOf(row.line) === "f" ? readMarker(row.text) : null;
    if (!marker) continue;
    if (marker.kind.startsWith("闪回")) open.push("flashback");
    else if (marker.kind === "闪出" && !isBlank(marker.content) && !row.text.startsWith("【") && open[open.length - 1] !== "flashback") open.push("imagined");
    else open.pop();
  }
  return open;
}

/** Cut-back lines at the scene's end (before a closing "（完）"), until no picture of `kind` is open. */
function closePictures(rows: Row[], scene: SceneSpan, kind: Picture): Row[] | null {
  const open = openPictures(rows.slice(scene.first, scene.end));
  const innermost = open.lastIndexOf(kind);
  if (innermost < 0) return null;
  let at = scene.end;
  while (at > scene.first && (isBlank(rows[at - 1].text) || rows[at - 1].text === "（完）")) at--;
  const added = Array.from({ length: open.length - innermost }, (): Row => ({ text: CUT_BACK, line: "f" }));
  return [...rows.slice(0, at), ...added, ...rows.slice(at)];
}

const MERGED = /^已合并的人物名「(.*)」，建议使用「(.*)」$/;
// What may follow the speaker's name before the colon: a bracketed note or a voice mark.
const AFTER_NAME = /^\s*([（(].*|vo|os|ov|inner|off|内心独白|内心|画外音)?$/i;

/** The speech line with its speaker written as the name it was merged into. */
function writeMergedName(rows: Row[], at: number, message: string): Row[] | null {
  const [, from, into] = MERGED.exec(message) ?? [];
  const row = rows[at];
  if (!from || !into || letterOf(row.line) !== "s") return null;
  const name = row.text.indexOf(from);
  const before = row.text.slice(0, name);
  const speaker = speakerOf(row.text);
  if (name < 0 || !isBlank(before) || !speaker.startsWith(from) || !AFTER_NAME.test(speaker.slice(from.length))) return null;
  const next = rows.slice();
  next[at] = { ...row, text: before + into + row.text.slice(name + from.length) };
  return next;
}

/** The rows with the reminder's block repaired; null when there is nothing (left) to repair. */
export function repairRows(rows: Row[], reminder: { sceneId: string; block: number | null; message: string }): Row[] | null {
  const { sceneId, block, message } = reminder;
  if (message === "场头人物列表有空位或重复人物" || message === "本场有出场人物未列入场头")
    return repairCast(rows, sceneId, message === "本场有出场人物未列入场头");
  const scene = scenesOf(rows).find((s) => s.id === sceneId);
  if (!scene) return null;
  if (message === "闪回尚未闭合") return closePictures(rows, scene, "flashback");
  if (message === "设想画面尚未切回当下") return closePictures(rows, scene, "imagined");
  const at = block === null ? -1 : scene.first + block;
  if (at < scene.first || at >= scene.end) return null;
  if (message === "一个动作行有多个画面") return splitActionLine(rows, scene, at);
  if (message.startsWith("已合并的人物名「")) return writeMergedName(rows, at, message);
  return null;
}
