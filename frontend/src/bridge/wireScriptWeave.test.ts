import { sendsCommands } from "../test/commandCases";
import { api } from "./api";

const book = "/books/剧.dirad";
const doc = { tracks: [], facts: [], parts: [] };

sendsCommands([
  { name: "the quote", run: () => api.storyWeaveScriptQuote(book), cmd: "story_weave_script_quote", sent: { bookPath: book, activeDraftId: 3 } },
  {
    name: "the analysis under the approved basis and a permit",
    run: () => api.storyWeaveScriptAnalyze(book, "00ff00ff00ff00ff", 7),
    cmd: "story_weave_script_analyze",
    sent: { bookPath: book, basis: "00ff00ff00ff00ff", permit: 7, activeDraftId: 3 },
  },
  {
    name: "the tellings preview of the page's document",
    run: () => api.storyWeaveDiradPreview(book, doc),
    cmd: "story_weave_dirad_preview",
    sent: { bookPath: book, document: doc, activeDraftId: 3 },
  },
  {
    name: "the arc import offer asked without putting it off",
    run: () => api.storyWeaveArcImportPrompt(book),
    cmd: "story_weave_arc_import_prompt",
    sent: { bookPath: book, dismiss: false, activeDraftId: 3 },
  },
  {
    name: "the arc import offer put off",
    run: () => api.storyWeaveArcImportPrompt(book, true),
    cmd: "story_weave_arc_import_prompt",
    sent: { bookPath: book, dismiss: true, activeDraftId: 3 },
  },
]);
