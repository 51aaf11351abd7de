// Generated text as the card shows it and the chapter takes it: the model's
// markdown, list marks and polite preamble are not prose.

const FENCE = /^(```|~~~)/;
const RULE = /^([-*_])(\s*\1){2,}$/;
const LEAD = /^(#{1,6}\s*|>\s*|[-*+]\s+|\d+[.．)）、]\s*|[①②③④⑤⑥]\s*)/;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;
const EMPHASIS = [/\*\*(.+?)\*\*/g, /__(.+?)__/g, /~~(.+?)~~/g, /`([^`]+)`/g, /\*([^*]+)\*/g];
const PREAMBLE = /^(好的[，,。.！!：:、\s]*)?(以下是(为[你您])?的?(续写(的正文|内容)?|正文候选|情节提纲)|续写如下)[：:，,。.\s]*/;
const OK_LINE = /^好的[。！!.，,~～]*(\n|$)/;

function cleanLine(line: string): string {
  let text = line.trim();
  for (let before = ""; before !== text;) {
    before = text;
    text = text.replace(LEAD, "").trim();
  }
  text = text.replace(LINK, "$1");
  for (const mark of EMPHASIS) text = text.replace(mark, "$1");
  return text;
}

/** The text without control characters, markdown and list marks, one trimmed line per paragraph. */
export function cleanGenerated(text: string): string {
  const plain = text
    .replace(/\r\n?/g, "\n")
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/g, "");
  const lines = plain
    .split(/[\n\u2028\u2029]/)
    .map((l) => l.trim())
    .filter((l) => l !== "" && !FENCE.test(l) && !RULE.test(l))
    .map(cleanLine)
    .filter((l) => l !== "");
  return lines.join("\n").replace(PREAMBLE, "").replace(OK_LINE, "");
}

/** The cleaned body up to `cutAt` characters (code points) and the cleaned part beyond it. */
export function splitAtCut(raw: string, cutAt: number | null): { body: string; extra: string } {
  const chars = [...raw];
  if (cutAt === null || cutAt >= chars.length) return { body: cleanGenerated(raw), extra: "" };
  return { body: cleanGenerated(chars.slice(0, cutAt).join("")), extra: cleanGenerated(chars.slice(cutAt).join("")) };
}

/** The note a frame detail leaves: the new points replace a note they contain, else join it. */
export function mergeNote(old: string, generated: string): string {
  const oldLines = old
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (oldLines.every((l) => generated.includes(l))) return generated;
  const fresh = generated
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "" && !oldLines.includes(l))
    .slice(0, 5);
  return [oldLines.join(" · "), ...fresh].join("\n");
}
