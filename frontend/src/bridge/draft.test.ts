import { expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { invokeWithDraft, setActiveDraftSource } from "./draft";

const inherited = Object.create({ bookPath: "/books/a.dirad" }) as object;

it.each([
  {
    name: "adds the active draft to a book call",
    args: { bookPath: "/books/a.dirad", chapterId: 5 },
    sent: { bookPath: "/books/a.dirad", chapterId: 5, activeDraftId: 3 },
  },
  {
    name: "keeps a draft the caller chose",
    args: { bookPath: "/books/a.dirad", activeDraftId: 9 },
    sent: { bookPath: "/books/a.dirad", activeDraftId: 9 },
  },
  {
    name: "keeps an explicitly undefined draft",
    args: { bookPath: "/books/a.dirad", activeDraftId: undefined },
    sent: { bookPath: "/books/a.dirad", activeDraftId: undefined },
  },
  { name: "leaves calls without a book alone", args: { title: "新书" }, sent: { title: "新书" } },
  { name: "ignores an inherited bookPath", args: inherited, sent: {} },
])("$name", async ({ args, sent }) => {
  setActiveDraftSource(() => 3);
  const ipc = installFakeIpc({ some_command: () => "done" });
  const before = structuredClone({ ...args });

  await expect(invokeWithDraft("some_command", args)).resolves.toBe("done");

  const call = ipc.calls[0];
  expect(call.args).toStrictEqual(sent);
  expect(Object.keys(call.args)).toEqual(Object.keys(sent));
  expect({ ...args }).toStrictEqual(before);
});

it("sends a call without arguments unchanged", async () => {
  const ipc = installFakeIpc({ list_books: () => [] });
  await invokeWithDraft("list_books");
  expect(ipc.calls).toEqual([{ cmd: "list_books", args: {} }]);
});
