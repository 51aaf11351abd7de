import { expect, it } from "vitest";
import { api } from "../bridge/api";
import { installFakeIpc } from "../test/fakeIpc";
import { useAppStore } from "./appStore";

it("makes book commands act on the draft the window shows", async () => {
  const ipc = installFakeIpc({ list_volumes: () => [], current_book: () => null });
  useAppStore.setState({ draftId: 4 });

  await api.listVolumes("/books/a.dirad");
  await api.currentBook();

  expect(ipc.calls).toEqual([
    { cmd: "list_volumes", args: { bookPath: "/books/a.dirad", activeDraftId: 4 } },
    { cmd: "current_book", args: {} },
  ]);
});
