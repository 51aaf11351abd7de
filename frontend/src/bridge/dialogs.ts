import { invoke } from "./transport";

const BOOK_EXTENSION = "dirad";
const bookFilter = { name: "小说", extensions: [BOOK_EXTENSION] };

/** A title made fit to be a file name on every system the studio runs on. */
export function fileSafeTitle(title: string): string {
  const safe = title
    // eslint-disable-next-line no-control-regex -- control characters are not allowed in file names
    .replace(/[\\/:*?"<>|\u0000-\u001f]/g, "_")
    .replace(/[.\s]+$/, "")
    .trim();
  return safe || "新书";
}

function pathOrNull(answer: unknown): string | null {
  return typeof answer === "string" && answer !== "" ? answer : null;
}

export async function pickExistingBook(): Promise<string | null> {
  const answer = await invoke("plugin:dialog|open", {
    options: { multiple: false, directory: false, filters: [bookFilter] },
  });
  return pathOrNull(answer);
}

export async function pickFolder(): Promise<string | null> {
  const answer = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false } });
  return pathOrNull(answer);
}

async function pickSavePath(defaultPath: string, filterName: string, extension = BOOK_EXTENSION): Promise<string | null> {
  const answer = await invoke("plugin:dialog|save", {
    options: { defaultPath, filters: [{ name: filterName, extensions: [extension] }] },
  });
  const path = pathOrNull(answer);
  if (path === null) return null;
  return path.toLowerCase().endsWith("." + extension) ? path : path + "." + extension;
}

/**
 * A file for an export: the safe name (and `suffix`, kept as it is) with the
 * extension suggested, the extension appended when left off.
 */
export function pickExportPath(name: string, label: string, extension: string, suffix = ""): Promise<string | null> {
  return pickSavePath(fileSafeTitle(name) + suffix + "." + extension, label, extension);
}

export function pickNewBookPath(title: string): Promise<string | null> {
  return pickSavePath(fileSafeTitle(title) + "." + BOOK_EXTENSION, bookFilter.name);
}

export function pickScriptWorkPath(defaultPath: string): Promise<string | null> {
  return pickSavePath(defaultPath, "作品");
}

/** Answers the label of the pressed button, or null when the dialog was closed. */
export async function confirmDialog(message: string, title: string, okLabel: string, cancelLabel: string): Promise<string | null> {
  const answer = await invoke("plugin:dialog|message", { message, title, buttons: [okLabel, cancelLabel] });
  return typeof answer === "string" ? answer : null;
}
