import { sendsCommands } from "../test/commandCases";
import { api } from "./api";

const book = "/books/脉络.dirad";
const doc = { version: 1, tracks: [], facts: [], parts: [] };

sendsCommands([
  { name: "a plain read", run: () => api.storyWeaveRead(book), cmd: "story_weave_read", sent: { bookPath: book, activeDraftId: 3 } },
  {
    name: "a screenplay's read with its anchors and episodes",
    run: () => api.storyWeaveRead(book, { includeAnchors: true, includeScript: true }),
    cmd: "story_weave_read",
    sent: { bookPath: book, includeAnchors: true, includeScript: true, activeDraftId: 3 },
  },
  {
    name: "a save under the revision last seen",
    run: () => api.storyWeaveSave(book, 4, doc),
    cmd: "story_weave_save",
    sent: { bookPath: book, expectedRevision: 4, document: doc, activeDraftId: 3 },
  },
  {
    name: "the reorganisation's save",
    run: () => api.storyWeaveSave(book, 2, doc, true),
    cmd: "story_weave_save",
    sent: { bookPath: book, expectedRevision: 2, document: doc, confirmMigration: true, activeDraftId: 3 },
  },
]);
