import { describe, expect, it } from "vitest";
import { installFakeIpc } from "../../test/fakeIpc";
import { callTool, scriptedContext } from "../../test/toolContext";
import { MATERIAL_TOOLS } from "./materialTools";
import { offeredTools } from "./registry";

describe("the material tools", () => {
  it("hold their place in the registry but are never offered, and refuse a call", async () => {
    installFakeIpc();
    expect(MATERIAL_TOOLS.map((t) => [t.name, t.risk, t.title])).toEqual([
      ["framework_list", "read", "列出我的框架"],
      ["framework_read", "read", "读取一份事件骨架"],
      ["framework_find", "nav", "打开找框架"],
      ["chronicle_lookup", "read", "查时空坐标"],
      ["material_search", "read", "从本机史料查原文"],
      ["material_read", "read", "读本机原文或收藏"],
      ["material_motifs", "read", "查现实素材的母题"],
      ["material_find_parallels", "nav", "打开现实素材"],
    ]);
    expect(MATERIAL_TOOLS.every((t) => t.module === "material" && t.feature === "materials")).toBe(true);
    const offered = offeredTools(new Set(["material"]), null, { modules: { materials: true } }).tools.map((t) => t.name);
    expect(offered.some((name) => MATERIAL_TOOLS.some((t) => t.name === name))).toBe(false);
    await expect(callTool(MATERIAL_TOOLS[0], {}, scriptedContext())).rejects.toThrow("当前版本不提供此功能");
  });
});
