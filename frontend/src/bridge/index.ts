export { inShell, invoke, windowLabel } from "./transport";
export { subscribe } from "./events";
export { invokeWithDraft } from "./draft";
export { errorText } from "./errors";
export { api, inspirationApi } from "./api";
export {
  confirmDialog,
  fileSafeTitle,
  pickExistingBook,
  pickFolder,
  pickNewBookPath,
  pickScriptWorkPath,
} from "./dialogs";
export { MODULE_NAMES, runBookAction, type BookAction, type BookActionOptions } from "./bookAction";
export { createSaveQueue, type SaveQueue, type SaveQueueOptions, type SaveState } from "./saveQueue";
