import { describe, expect, it } from "vitest";
import { sendsCommands } from "../test/commandCases";
import { installFakeIpc } from "../test/fakeIpc";
import { api } from "./api";
import { onScriptProgress } from "./wireScriptPage";

const bookPath = "/books/a.dirad";
const target = { kind: "scene" as const, episodeId: 12, sceneId: "scene-2", replaceEdited: true };

describe("the screenplay page's commands", () => {
  sendsCommands([
    { name: "progress", run: () => api.scriptProgress(bookPath), cmd: "script_progress", sent: { bookPath, activeDraftId: 3 } },
    { name: "episode", run: () => api.scriptEpisode(bookPath, 9), cmd: "script_episode_get", sent: { bookPath, episodeId: 9, activeDraftId: 3 } },
    { name: "adaptations", run: () => api.scriptAdaptations(bookPath, 4), cmd: "script_adaptations", sent: { bookPath, chapterId: 4, activeDraftId: 3 } },
    { name: "quality", run: () => api.scriptQuality(bookPath), cmd: "script_quality", sent: { bookPath, activeDraftId: 3 } },
    {
      name: "ignore",
      run: () => api.ignoreScriptIssue(bookPath, "script_quality:9:00000000000000aa"),
      cmd: "script_quality_ignore",
      sent: { bookPath, key: "script_quality:9:00000000000000aa", activeDraftId: 3 },
    },
    { name: "undo", run: () => api.scriptConversionUndo(bookPath), cmd: "script_conversion_undo", sent: { bookPath, activeDraftId: 3 } },
    {
      name: "start",
      run: () => api.scriptStart(bookPath, target, 5, 7),
      cmd: "script_start",
      sent: { bookPath, target, ticket: 5, permit: 7, activeDraftId: 3 },
    },
    {
      name: "episode save with its lines",
      run: () => api.saveEpisode(bookPath, 9, "场\n动作", "h1", [{ k: "h", sid: "scene-1" }, "a"]),
      cmd: "save_chapter",
      sent: { bookPath, chapterId: 9, content: "场\n动作", expectedHash: "h1", scriptLines: [{ k: "h", sid: "scene-1" }, "a"], activeDraftId: 3 },
    },
  ]);
});

it("hands on only progress events that name a book and a draft", async () => {
  const ipc = installFakeIpc();
  const heard: unknown[] = [];
  const off = onScriptProgress((e) => heard.push(e));
  await off.listening;
  ipc.emit("script:progress", { bookPath, draftId: 2, episodeId: 9 });
  ipc.emit("script:progress", { bookPath });
  ipc.emit("script:progress", null);
  off();
  ipc.emit("script:progress", { bookPath, draftId: 2 });
  expect(heard).toEqual([{ bookPath, draftId: 2, episodeId: 9 }]);
});
