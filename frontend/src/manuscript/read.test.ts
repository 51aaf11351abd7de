import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { cleanLines, decodeText, readManuscriptFile, READ_FAILURES, splitCleanLines, proposeTitle, type ManuscriptFile } from "./read";

const fixture = (name: string) => new Uint8Array(readFileSync(resolve(process.cwd(), "src/manuscript/fixtures", name)));

function file(name: string, bytes: Uint8Array | string): ManuscriptFile {
  const data = typeof bytes === "string" ? new TextEncoder().encode(bytes) : bytes;
  return { name, arrayBuffer: async () => data.slice().buffer as ArrayBuffer };
}

function utf16(text: string, order: "le" | "be", bom: boolean): Uint8Array {
  const units = [...((bom ? "\ufeff" : "") + text)].flatMap((ch) => {
    const out: number[] = [];
    for (let i = 0; i < ch.length; i++) out.push(ch.charCodeAt(i));
    return out;
  });
  const bytes = new Uint8Array(units.length * 2);
  units.forEach((u, i) => {
    const [hi, lo] = [u >> 8, u & 0xff];
    bytes[2 * i] = order === "le" ? lo : hi;
    bytes[2 * i + 1] = order === "le" ? hi : lo;
  });
  return bytes;
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const para = (text: string, style?: string) =>
  `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ""}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const cell = (text: string) => `<w:tc>${para(text)}</w:tc>`;

/** A small Word file: a heading, two paragraphs with a line break, a table of three cells. */
async function makeDocx(): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file(
    "[Content_Types].xml",
    `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>`,
  );
  zip.file(
    "_rels/.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  zip.file(
    "word/_rels/document.xml.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>`,
  );
  zip.file(
    "word/styles.xml",
    `<?xml version="1.0" encoding="UTF-8"?><w:styles ${W}><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style></w:styles>`,
  );
  const body =
    para("风起之时", "Heading1") +
    para("　　他走了。") +
    `<w:p><w:r><w:t>一行</w:t><w:br/><w:t>两行</w:t></w:r></w:p>` +
    `<w:tbl><w:tr>${cell("甲")}${cell("乙")}${cell("丙")}</w:tr></w:tbl>`;
  zip.file("word/document.xml", `<?xml version="1.0" encoding="UTF-8"?><w:document ${W}><w:body>${body}</w:body></w:document>`);
  return zip.generateAsync({ type: "uint8array" });
}

describe("readManuscriptFile", () => {
  it("reads a Word file: headings become hints, breaks and table cells become lines", async () => {
    const m = await readManuscriptFile(file("《长夜》全本.docx", await makeDocx()));
    expect(m).toMatchObject({ title: "长夜", format: "docx", encoding: null, unreadable: 0 });
    expect(m.lines).toEqual(["风起之时", "他走了。", "一行", "两行", "甲", "乙", "丙"]);
    expect(m.headingHints).toEqual([0]);
    expect(m.indented).toBe(1);
  });

  it("refuses a broken Word file with its own text", async () => {
    await expect(readManuscriptFile(file("坏.docx", "not a zip"))).rejects.toBe(READ_FAILURES.brokenWord);
  });

  it.each([
    ["旧稿.doc", READ_FAILURES.legacyWord],
    ["旧稿.DOC", READ_FAILURES.legacyWord],
    ["图.png", READ_FAILURES.wrongKind],
    ["无扩展名", READ_FAILURES.wrongKind],
  ])("refuses %s", async (name, text) => {
    await expect(readManuscriptFile(file(name, "第一章"))).rejects.toBe(text);
  });

  it("refuses a file without text", async () => {
    await expect(readManuscriptFile(file("空.txt", " \r\n\u3000\n"))).rejects.toBe(READ_FAILURES.noText);
  });

  it.each([
    ["gb18030.txt", "gb18030", ["第一章 风起", "他走了。", "第二章 雨落", "她来了。"]],
    ["big5.txt", "big5", ["第一章 風起", "他走了。", "第二章 雨落", "她來了。"]],
  ] as const)("guesses or takes the encoding of %s", async (name, encoding, lines) => {
    const bytes = fixture(name);
    if (encoding === "gb18030") {
      const m = await readManuscriptFile(file(name, bytes));
      expect(m).toMatchObject({ format: "txt", encoding: "gb18030", unreadable: 0, lines });
    } else {
      // Big5 is never guessed: unchosen, it reads as GB18030 mojibake until the author picks it.
      const guessed = await readManuscriptFile(file(name, bytes));
      expect(guessed.encoding).toBe("gb18030");
      expect(guessed.lines).not.toEqual(lines);
      const chosen = await readManuscriptFile(file(name, bytes), "big5");
      expect(chosen).toMatchObject({ encoding: "big5", unreadable: 0, lines });
    }
  });

  it.each([
    ["le", true],
    ["be", true],
    ["le", false],
    ["be", false],
  ] as const)("reads UTF-16 %s (byte-order mark: %s)", async (order, bom) => {
    const m = await readManuscriptFile(file("稿.txt", utf16("Chapter 1\nOnce upon a time.\n", order, bom)));
    expect(m.encoding).toBe(order === "le" ? "utf-16le" : "utf-16be");
    expect(m.lines).toEqual(["Chapter 1", "Once upon a time."]);
  });

  it("reads Markdown: headings are hints, breaks, quotes and bold markers go", async () => {
    const text = "# 第一卷 启程\n\n> 引一句\n\n---\n\n## 风起\n**他**走了，__她__来了。\n####\n* * *\n";
    const m = await readManuscriptFile(file("稿.markdown", text));
    expect(m.format).toBe("md");
    expect(m.lines).toEqual(["第一卷 启程", "引一句", "风起", "他走了，她来了。", "####"]);
    expect(m.headingHints).toEqual([0, 2]);
  });
});

describe("decodeText", () => {
  it.each([
    ["a UTF-8 byte-order mark", [0xef, 0xbb, 0xbf, 0x41], "utf-8", "A"],
    ["plain UTF-8", [...new TextEncoder().encode("第")], "utf-8", "第"],
    ["invalid UTF-8 falls back to GB18030", [0xb5, 0xda], "gb18030", "第"],
    ["too short to guess UTF-16", [0x41, 0x00], "utf-8", "A\u0000"],
  ])("%s", (_name, bytes, encoding, text) => {
    expect(decodeText(new Uint8Array(bytes))).toEqual({ text, encoding });
  });
});

describe("splitCleanLines and titles", () => {
  it("breaks at every line separator, drops controls and trims white space", () => {
    const text = "\u3000\u3000甲\u200b乙\t丙 \r\n\n\u000b丁\u0085戊\u2028己\u2029\u00a0 \ufeff庚\u0007";
    expect(splitCleanLines(text)).toEqual(["甲乙 丙", "丁", "戊", "己", "庚"]);
  });

  it.each([
    ["full-width", "\u3000\u3000他走了。", ["他走了。"], 1],
    ["ASCII spaces", "    他走了。", ["他走了。"], 1],
    ["a tab", "\t他走了。", ["他走了。"], 1],
    ["mixed", " \u3000\t\u00a0他走了。", ["他走了。"], 1],
    ["a line of only spaces", "\u3000\u3000\n  \t", [], 0],
    ["no indent", "他走了。", ["他走了。"], 0],
    ["white space inside a line stays", "他说：\u3000\u3000好。\n甲  乙", ["他说：\u3000\u3000好。", "甲  乙"], 0],
    ["trailing white space is no indent", "他走了。\u3000\u3000", ["他走了。"], 0],
    ["counted per paragraph", "\u3000\u3000甲\n乙\r\n\u3000\u3000丙\n\n\u3000\u3000", ["甲", "乙", "丙"], 2],
  ])("removes the indent at a paragraph's start: %s", (_name, text, lines, indented) => {
    expect(cleanLines(text)).toEqual({ lines, indented });
  });

  it("counts the removed indents of a read file", async () => {
    const txt = await readManuscriptFile(file("稿.txt", "第一章 风起\n\u3000\u3000他走了。\n  她来了。\n"));
    expect(txt).toMatchObject({ lines: ["第一章 风起", "他走了。", "她来了。"], indented: 2 });
    const md = await readManuscriptFile(file("稿.md", "# 风起\n\n\u3000\u3000他走了。\n"));
    expect(md).toMatchObject({ lines: ["风起", "他走了。"], indented: 1 });
  });

  it.each([
    ["《长夜》全本.txt", "长夜"],
    [".txt", "新书"],
    ["  远山 .md", "远山"],
    ["《》.txt", "《》"],
    ["a.b.docx", "a.b"],
  ])("proposes a title for %j", (name, title) => {
    expect(proposeTitle(name)).toBe(title);
  });
});
