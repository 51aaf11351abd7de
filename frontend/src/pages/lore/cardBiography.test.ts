import { describe, expect, it } from "vitest";
import type { BiographyEdit, BiographyLayout } from "../../bridge/api";
import { additionFor, checkBiographyEdit, effectiveItems, itemText, relationLines, visibleItems, withItemText, writtenSummary } from "./cardBiography";

const layout = (extra: Partial<BiographyLayout> = {}): BiographyLayout => ({ hidden: [], custom: [], ...extra });
const own = { key: "custom:a1", section: "internal" as const, label: "执念" };
const legacy = { key: "custom:m1", section: "action" as const, label: "动机" };

describe("the book's biography items", () => {
  it("lets an own 动机 in 行动 take the built-in one's place", () => {
    const items = effectiveItems(layout({ custom: [own, legacy] }));
    expect(items.filter((i) => i.section === "action").map((i) => [i.key, i.label])).toEqual([
      ["goal", "目标"],
      ["custom:m1", "动机"],
      ["resources", "资源"],
    ]);
    expect(items.find((i) => i.key === "custom:a1")).toMatchObject({ section: "internal", builtIn: false });
  });

  it.each<[string, BiographyLayout, BiographyEdit, string | null]>([
    ["hiding 姓名", layout(), { type: "hide", key: "fullName" }, "姓名用于剧本标题，必须保留"],
    ["hiding an unknown key", layout(), { type: "hide", key: "custom:zz" }, "找不到这个小传条目"],
    ["hiding motivation once an own 动机 stands in", layout({ custom: [legacy] }), { type: "hide", key: "motivation" }, "找不到这个小传条目"],
    ["restoring 姓名", layout(), { type: "restore", key: "fullName" }, null],
    ["renaming a built-in item", layout(), { type: "rename", key: "identity", label: "来历" }, "只有自定义条目可以改名"],
    ["renaming the own 动机", layout({ custom: [legacy] }), { type: "rename", key: "custom:m1", label: "初心" }, "只有自定义条目可以改名"],
    ["renaming an own item to its own label", layout({ custom: [own] }), { type: "rename", key: "custom:a1", label: " 执念 " }, null],
    ["a label of 12 characters", layout(), { type: "add", key: "custom:b", section: "change", label: "一".repeat(12) }, null],
    ["a label of 13 characters", layout(), { type: "add", key: "custom:b", section: "change", label: "一".repeat(13) }, "条目名请写 1 到 12 个字"],
    ["a blank label", layout(), { type: "add", key: "custom:b", section: "change", label: "  " }, "条目名请写 1 到 12 个字"],
    ["a label the section has", layout(), { type: "add", key: "custom:b", section: "action", label: "目标" }, "这一段已经有「目标」了"],
    ["that label in another section", layout(), { type: "add", key: "custom:b", section: "internal", label: "目标" }, null],
    ["a key with an underscore", layout(), { type: "add", key: "custom:a_b", section: "internal", label: "新" }, "小传条目编号无效，请重新添加"],
    ["a key in use", layout({ custom: [own] }), { type: "add", key: "custom:a1", section: "internal", label: "新" }, "小传条目编号无效，请重新添加"],
  ])("judges %s", (_case, now, edit, refusal) => {
    expect(checkBiographyEdit(now, edit)).toBe(refusal);
  });

  it("brings back a hidden item of the label instead of adding another", () => {
    const now = layout({ hidden: ["custom:a1"], custom: [own] });
    expect(additionFor(now, "internal", " 执念 ", () => "custom:new")).toEqual({ type: "restore", key: "custom:a1" });
    expect(additionFor(now, "external", "执念", () => "custom:new")).toEqual({ type: "add", key: "custom:new", section: "external", label: "执念" });
  });
});

describe("the card's biography texts", () => {
  it("keeps every text when one changes, own items under extra", () => {
    const bio = withItemText({ identity: "剑修", extra: { "custom:a1": "复仇" } }, "custom:b", "雪");
    expect(itemText(bio, "identity")).toBe("剑修");
    expect(bio.extra).toEqual({ "custom:a1": "复仇", "custom:b": "雪" });
    expect(Object.keys(bio)).toHaveLength(17);
  });

  it("sums up what is written among the shown items", () => {
    const few = layout({
      hidden: visibleItems(layout())
        .map((i) => i.key)
        .filter((k) => k !== "fullName" && k !== "identity"),
    });
    expect(writtenSummary(few, null)).toBe("还没写");
    expect(writtenSummary(few, { identity: "剑修" })).toBe("写了 1 项");
    expect(writtenSummary(few, { identity: "剑修", fullName: "林照" })).toBe("2 项都写了");
  });

  it("writes one line per labelled relation without repeats", () => {
    const lines = relationLines([
      { holder: "林照", other: "沈砚", label: "师兄" },
      { holder: "林照", other: "沈砚", label: "师兄" },
      { holder: "顾青", other: "林照", label: "" },
      { holder: "顾青", other: "林照", label: "仇人" },
    ]);
    expect(lines).toBe("沈砚是林照的师兄\n林照是顾青的仇人");
  });
});
