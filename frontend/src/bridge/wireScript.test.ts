import { expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { api } from "./api";
import { setActiveDraftSource } from "./draft";
import type { ConversionRequest, ConversionTarget } from "./wireScript";

const book = "/books/a.dirad";
const input: ConversionRequest = { draftId: 4, throughChapterId: 9, grouping: "story", syncLore: false, fidelity: "balanced", reviewOutline: false };
const conversion: ConversionTarget = { kind: "conversion", input };
const scene: ConversionTarget = { kind: "scene", episodeId: 12, sceneId: "scene-2", replaceEdited: true };
const estimate = { ticket: 0, provider: "DeepSeek", characters: 9000, requests: 3, minFen: 5, maxFen: 18 };

it.each([
  {
    name: "a preview",
    run: () => api.scriptEstimate(book, conversion, true),
    sent: { bookPath: book, target: conversion, previewOnly: true, activeDraftId: 4 },
  },
  {
    name: "a real estimate by default",
    run: () => api.scriptEstimate(book, scene),
    sent: { bookPath: book, target: scene, previewOnly: false, activeDraftId: 4 },
  },
])("$name", async ({ run, sent }) => {
  setActiveDraftSource(() => 4);
  const ipc = installFakeIpc({ script_estimate: () => estimate });
  await expect(run()).resolves.toStrictEqual(estimate);
  expect(ipc.calls[0]).toStrictEqual({ cmd: "script_estimate", args: sent });
});

it("sends the architect's request with the current draft and answers the proposal", async () => {
  setActiveDraftSource(() => 4);
  const proposal = {
    plan: { logline: "少年拜师", skeleton: "处境→能力", people: [{ name: "林照" }], episodes: [], complete: false },
    chapters: [{ id: 9, title: "一", hash: "00000000000000aa", paragraphs: 3, startPara: 0 }],
  };
  const ipc = installFakeIpc({ script_architect: () => proposal });
  await expect(api.scriptArchitect(book, input, 7, 3)).resolves.toStrictEqual(proposal);
  expect(ipc.calls[0]).toStrictEqual({
    cmd: "script_architect",
    args: { bookPath: book, input: input, ticket: 7, permit: 3, activeDraftId: 4 },
  });
});

it("passes the architect's refusal on as its text", async () => {
  setActiveDraftSource(() => 4);
  installFakeIpc({
    script_architect: () => {
      throw "原文或估价已变，请重新预估";
    },
  });
  await expect(api.scriptArchitect(book, input, 7, 3)).rejects.toBe("原文或估价已变，请重新预估");
});
