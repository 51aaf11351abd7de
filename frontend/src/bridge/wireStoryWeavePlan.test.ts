import { expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { setActiveDraftSource } from "./draft";
import { storyWeavePlanApi as plan, type BeatRequest } from "./wireStoryWeavePlan";

const book = "/books/a.dirad";
const beat: BeatRequest = {
  scene: "渡口",
  total: 2,
  at: 2,
  path: [],
  pins: [],
  cause: [
    { at: 1, text: "开场" },
    { at: 2, text: "收场" },
  ],
};

it.each([
  {
    name: "an open on a permit",
    run: () => plan.storyWeavePlanOpen(book, 7, "deepseek"),
    cmd: "story_weave_plan_open",
    sent: { bookPath: book, permit: 7, provider: "deepseek" },
  },
  {
    name: "a beat request on a session",
    run: () => plan.storyWeavePlanSuggest(book, "3", "r1", beat),
    cmd: "story_weave_plan_suggest",
    sent: { bookPath: book, session: "3", requestId: "r1", request: beat },
  },
  {
    name: "a stop",
    run: () => plan.storyWeavePlanStop(book, "3", "r1"),
    cmd: "story_weave_plan_stop",
    sent: { bookPath: book, session: "3", requestId: "r1" },
  },
  { name: "a close", run: () => plan.storyWeavePlanClose(book, "3"), cmd: "story_weave_plan_close", sent: { bookPath: book, session: "3" } },
  { name: "a draft read", run: () => plan.storyWeavePlanRead(book, "ev-1"), cmd: "story_weave_plan_read", sent: { bookPath: book, targetId: "ev-1" } },
  {
    name: "a draft save",
    run: () => plan.storyWeavePlanSave(book, "ev-1", { version: 1, main: [] }),
    cmd: "story_weave_plan_save",
    sent: { bookPath: book, targetId: "ev-1", draft: { version: 1, main: [] } },
  },
  { name: "a draft delete", run: () => plan.storyWeavePlanDelete(book, "ev-1"), cmd: "story_weave_plan_delete", sent: { bookPath: book, targetId: "ev-1" } },
])("$name carries the draft open in the window", async ({ run, cmd, sent }) => {
  setActiveDraftSource(() => 5);
  const ipc = installFakeIpc({ [cmd]: () => "answer" });
  await expect(run()).resolves.toBe("answer");
  expect(ipc.calls[0]).toStrictEqual({ cmd, args: { ...sent, activeDraftId: 5 } });
});
