export { inShell, invoke, windowLabel } from "./transport";
export { subscribe } from "./events";
export { invokeWithDraft } from "./draft";
export { errorText } from "./errors";
export { api, inspirationApi } from "./api";
export { homeApi, HOME_VIEWS } from "./wireHome";
export { confirmDialog, fileSafeTitle, pickExistingBook, pickFolder, pickNewBookPath, pickScriptWorkPath } from "./dialogs";
export { createSaveQueue, type SaveQueue, type SaveQueueOptions, type SaveState } from "./saveQueue";
