/**
 * Reading a manuscript file into clean paragraphs. Pure apart from the file
 * read and the lazily loaded Word converter; nothing here keeps state.
 */

export type EncodingId = "utf-8" | "gb18030" | "big5" | "utf-16le" | "utf-16be";

export const ENCODINGS: { id: EncodingId; label: string }[] = [
  { id: "utf-8", label: "UTF-8" },
  { id: "gb18030", label: "GBK / GB18030（简体）" },
  { id: "big5", label: "Big5（繁体）" },
  { id: "utf-16le", label: "UTF-16（Unicode）" },
  { id: "utf-16be", label: "UTF-16 BE" },
];

export interface Manuscript {
  fileName: string;
  title: string;
  bytes: Uint8Array;
  format: "docx" | "txt" | "md";
  encoding: EncodingId | null;
  unreadable: number;
  lines: string[];
  headingHints: number[];
  /** Paragraphs that began with indent white space, now removed (the editor indents itself). */
  indented: number;
}

/** The file-like thing a picker or a drop hands over. */
export interface ManuscriptFile {
  name: string;
  arrayBuffer: () => Promise<ArrayBuffer>;
}

export const READ_FAILURES = {
  legacyWord: "旧版 Word（.doc）暂时读不了，请在 Word 里“另存为” .docx 再导入",
  wrongKind: "只能导入 Word（.docx）、TXT 或 Markdown 文件",
  brokenWord: "这个 Word 文件打不开，可能已损坏。可以在 Word 里另存一份再试",
  noText: "这个文件里没有找到文字",
} as const;

// The Unicode White_Space set, as the back end's word count uses it.
const WHITE = "\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const TRIM = new RegExp(`^[${WHITE}]+|[${WHITE}]+$`, "g");
// eslint-disable-next-line no-control-regex -- the vertical tab and form feed break lines too
const BREAKS = /[\n\r\u000b\u000c\u0085\u2028\u2029]/;
// Single code points each, the joiners and control characters included.
// eslint-disable-next-line no-control-regex, no-misleading-character-class
const CONTROLS = /[\u0000-\u001f\u007f-\u0084\u0086-\u009f\ufeff\u200b\u200c\u200d\u2060]/g;

export function trimWhite(text: string): string {
  return text.replace(TRIM, "");
}

const EVERY_WHITE = new RegExp(`[${WHITE}]`, "g");
const SURROGATE_PAIR = /[\ud800-\udbff][\udc00-\udfff]/g;

/**
 * Code points that are not white space, as the back end counts words. Done
 * with two scans of the whole text, since a manuscript has millions of
 * characters and a test per character took a third of a second.
 */
export function countNonWhite(text: string): number {
  const pairs = text.match(SURROGATE_PAIR)?.length ?? 0;
  const white = text.match(EVERY_WHITE)?.length ?? 0;
  return text.length - pairs - white;
}

const LEADING_WHITE = new RegExp(`^[${WHITE}]`);

/**
 * Non-empty lines without their outer white space. A paragraph's leading
 * white space is its indent (ideographic or plain spaces): the editor draws its own, so
 * it goes, and `indented` says how many paragraphs had one.
 */
export function cleanLines(text: string): { lines: string[]; indented: number } {
  const lines: string[] = [];
  let indented = 0;
  for (const piece of text.split(BREAKS)) {
    const raw = piece.replace(/\t/g, " ").replace(CONTROLS, "");
    const line = trimWhite(raw);
    if (!line) continue;
    if (LEADING_WHITE.test(raw)) indented++;
    lines.push(line);
  }
  return { lines, indented };
}

export function splitCleanLines(text: string): string[] {
  return cleanLines(text).lines;
}

// Decoding runs a megabyte at a time so that a long file can report its progress.
const DECODE_CHUNK = 1 << 20;

/** Reports how many of the file's bytes have been read. */
export type ReadProgress = (done: number, total: number) => void;

function decodeWith(bytes: Uint8Array, encoding: EncodingId, fatal: boolean, report?: ReadProgress): string {
  // The decoder drops a matching byte-order mark itself.
  const decoder = new TextDecoder(encoding, { fatal });
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += DECODE_CHUNK) {
    parts.push(decoder.decode(bytes.subarray(at, at + DECODE_CHUNK), { stream: true }));
    report?.(Math.min(at + DECODE_CHUNK, bytes.length), bytes.length);
  }
  parts.push(decoder.decode());
  return parts.join("");
}

function guessUtf16(bytes: Uint8Array): EncodingId | null {
  const n = Math.min(bytes.length, 4096);
  if (n < 4) return null;
  let even = 0;
  let odd = 0;
  for (let i = 0; i < n; i++) {
    if (bytes[i] !== 0) continue;
    if (i % 2 === 0) even++;
    else odd++;
  }
  const half = n / 2;
  if (odd > 0.2 * half && even < odd / 10) return "utf-16le";
  if (even > 0.2 * half && odd < even / 10) return "utf-16be";
  return null;
}

export function decodeText(bytes: Uint8Array, encoding?: EncodingId | null, report?: ReadProgress): { text: string; encoding: EncodingId } {
  if (encoding) return { text: decodeWith(bytes, encoding, false, report), encoding };
  let found: EncodingId | null = null;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) found = "utf-8";
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) found = "utf-16le";
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) found = "utf-16be";
  else found = guessUtf16(bytes);
  if (found) return { text: decodeWith(bytes, found, false, report), encoding: found };
  try {
    return { text: decodeWith(bytes, "utf-8", true, report), encoding: "utf-8" };
  } catch {
    return { text: decodeWith(bytes, "gb18030", false, report), encoding: "gb18030" };
  }
}

export function countUnreadable(text: string): number {
  let n = 0;
  for (const ch of text) if (ch === "\ufffd") n++;
  return n;
}

export function proposeTitle(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  let title = (dot >= 0 ? fileName.slice(0, dot) : fileName).trim();
  const quoted = /《([^》]+)》/.exec(title);
  if (quoted) title = quoted[1];
  return title.trim() || "新书";
}

const THEMATIC_BREAK = /^(?:[-*_]\s*){3,}$/;
const MD_HEADING = /^#{1,6}\s+(.*)$/;

interface ReadLines {
  lines: string[];
  headingHints: number[];
  indented: number;
}

export function readMarkdown(text: string): ReadLines {
  const lines: string[] = [];
  const headingHints: number[] = [];
  const clean = cleanLines(text);
  for (const raw of clean.lines) {
    if (THEMATIC_BREAK.test(raw)) continue;
    const heading = MD_HEADING.exec(raw);
    let line = heading ? heading[1] : raw.replace(/^>\s?/, "");
    line = line
      .replace(/\*\*(.+?)\*\*/g, "$1")
      .replace(/__(.+?)__/g, "$1")
      .trim();
    if (!line) continue;
    if (heading) headingHints.push(lines.length);
    lines.push(line);
  }
  return { lines, headingHints, indented: clean.indented };
}

const VISITED = "p, h1, h2, h3, h4, h5, h6, li";
const SKIPPED_CHILDREN = new Set(["P", "UL", "OL", "LI", "TABLE"]);

/** Paragraph lines out of converted Word HTML; headings become hints. */
export function linesFromHtml(html: string): ReadLines {
  const doc = new DOMParser().parseFromString(`<!doctype html><html><body>${html}</body></html>`, "text/html");
  const lines: string[] = [];
  const headingHints: number[] = [];
  let indented = 0;
  for (const element of doc.body.querySelectorAll(VISITED)) {
    let text = "";
    for (const child of element.childNodes) {
      if (child.nodeType === Node.ELEMENT_NODE) {
        const tag = (child as Element).tagName;
        if (SKIPPED_CHILDREN.has(tag)) continue;
        text += tag === "BR" ? "\n" : (child.textContent ?? "");
      } else if (child.nodeType === Node.TEXT_NODE) {
        text += child.textContent ?? "";
      }
    }
    const found = cleanLines(text);
    if (found.lines.length > 0 && /^H[1-6]$/.test(element.tagName)) headingHints.push(lines.length);
    lines.push(...found.lines);
    indented += found.indented;
  }
  return { lines, headingHints, indented };
}

async function wordToHtml(bytes: Uint8Array): Promise<string> {
  try {
    const mammoth = (await import("mammoth")).default;
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
    // The browser build reads arrayBuffer, the Node build (unit tests) buffer.
    const result = await mammoth.convertToHtml({ arrayBuffer: buffer, buffer } as unknown as { arrayBuffer: ArrayBuffer });
    return result.value;
  } catch {
    throw READ_FAILURES.brokenWord;
  }
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot).toLowerCase() : "";
}

/** Throws the failure text for a file the import cannot read, judged by its name. */
export function checkManuscriptName(name: string): void {
  const ext = extensionOf(name);
  if (ext === ".doc") throw READ_FAILURES.legacyWord;
  if (![".txt", ".md", ".markdown", ".docx"].includes(ext)) throw READ_FAILURES.wrongKind;
}

export const isWordFile = (name: string) => extensionOf(name) === ".docx";

/** A manuscript from a chosen file, or a failure text. */
export async function readManuscriptFile(file: ManuscriptFile, encoding?: EncodingId | null): Promise<Manuscript> {
  checkManuscriptName(file.name);
  const bytes = new Uint8Array(await file.arrayBuffer());
  return manuscriptFromBytes(file.name, bytes, encoding);
}

/** The same reading on bytes already held, as a change of encoding needs. */
export async function manuscriptFromBytes(fileName: string, bytes: Uint8Array, encoding?: EncodingId | null, report?: ReadProgress): Promise<Manuscript> {
  const ext = extensionOf(fileName);
  const base = { fileName, title: proposeTitle(fileName), bytes };
  let manuscript: Manuscript;
  if (ext === ".docx") {
    manuscript = { ...base, format: "docx", encoding: null, unreadable: 0, ...linesFromHtml(await wordToHtml(bytes)) };
  } else {
    const decoded = decodeText(bytes, encoding, report);
    const unreadable = countUnreadable(decoded.text);
    const read = ext === ".txt" ? { ...cleanLines(decoded.text), headingHints: [] } : readMarkdown(decoded.text);
    manuscript = {
      ...base,
      format: ext === ".txt" ? "txt" : "md",
      encoding: decoded.encoding,
      unreadable,
      ...read,
    };
  }
  if (manuscript.lines.length === 0) throw READ_FAILURES.noText;
  return manuscript;
}
