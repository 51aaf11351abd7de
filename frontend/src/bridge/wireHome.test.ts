import { sendsCommands } from "../test/commandCases";
import { homeApi } from "./wireHome";

const book = "/books/a.dirad";

sendsCommands([
  {
    name: "home summary leaves out an absent hint and view",
    run: () => homeApi.homeSummary(book, { includeForeshadow: false }),
    cmd: "home_summary",
    sent: { bookPath: book, includeForeshadow: false, activeDraftId: 3 },
  },
  {
    name: "home summary sends the hint and the view",
    run: () => homeApi.homeSummary(book, { chapterId: 7, view: "wall", includeForeshadow: true }),
    cmd: "home_summary",
    sent: { bookPath: book, chapterId: 7, view: "wall", includeForeshadow: true, activeDraftId: 3 },
  },
  {
    name: "the plain overview of draft 1 sends neither draft nor detail",
    run: () => homeApi.overview(book, { detailed: false }),
    cmd: "overview",
    sent: { bookPath: book, activeDraftId: 3 },
  },
  {
    name: "the detailed overview of a draft",
    run: () => homeApi.overview(book, { draftId: 2, detailed: true }),
    cmd: "overview",
    sent: { bookPath: book, draftId: 2, detailed: true, activeDraftId: 3 },
  },
  {
    name: "the whole term index sends no chapter",
    run: () => homeApi.termCompletionIndex(book, null),
    cmd: "term_completion_index",
    sent: { bookPath: book, activeDraftId: 3 },
  },
  {
    name: "one chapter's term counts",
    run: () => homeApi.termCompletionIndex(book, 12),
    cmd: "term_completion_index",
    sent: { bookPath: book, chapterId: 12, activeDraftId: 3 },
  },
  {
    name: "the note for tomorrow",
    run: () => homeApi.saveTomorrowNote(book, "明天写决战"),
    cmd: "save_tomorrow_note",
    sent: { bookPath: book, text: "明天写决战", activeDraftId: 3 },
  },
  {
    name: "hiding a person",
    run: () => homeApi.setOverviewHidden(book, 5, true),
    cmd: "set_overview_hidden",
    sent: { bookPath: book, entityId: 5, hidden: true, activeDraftId: 3 },
  },
]);
