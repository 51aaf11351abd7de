import { expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { api } from "./api";
import { setActiveDraftSource } from "./draft";
import type { ConversionTarget } from "./wireScript";

const book = "/books/a.dirad";
const conversion: ConversionTarget = {
  kind: "conversion",
  input: { draftId: 4, throughChapterId: 9, grouping: "story", syncLore: false, fidelity: "balanced", reviewOutline: false },
};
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
