import { errorText } from "../../bridge";
import { prepareOffThread } from "../../manuscript/offThread";
import type { PrepareStep } from "../../manuscript/prepare";
import { checkManuscriptName, type ManuscriptFile } from "../../manuscript/read";
import { useAppStore } from "../../store/appStore";

export const MANUSCRIPT_ACCEPT = ".txt,.md,.markdown,.docx";

/**
 * The import page's state while a file is still being read: the window shows
 * its progress, then the failure if there is one. `bytes` stays empty so the
 * page is keyed apart from the review that follows.
 */
export interface PendingManuscript {
  fileName: string;
  bytes: Uint8Array;
  pending: { step: PrepareStep | null; failure: string | null };
}

export function isPending(value: unknown): value is PendingManuscript {
  return typeof value === "object" && value !== null && "pending" in value;
}

/** The web view's own file picker; null when the author closes it. */
export function pickManuscriptFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = MANUSCRIPT_ACCEPT;
    input.hidden = true;
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => done(null), { once: true });
    document.body.append(input);
    input.click();
  });
}

/**
 * Reads a manuscript off the page's thread and hands it to the import page,
 * which shows the progress meanwhile. A file of the wrong kind throws its
 * failure text before anything changes; a failure while reading is shown by
 * the import page.
 */
export async function openManuscript(file: ManuscriptFile): Promise<void> {
  checkManuscriptName(file.name);
  const bytes = new Uint8Array(await file.arrayBuffer());
  await useAppStore.getState().flushPending();
  let shown: PendingManuscript = { fileName: file.name, bytes: new Uint8Array(0), pending: { step: null, failure: null } };
  const store = useAppStore.getState();
  store.setManuscript(shown);
  // The author may leave the progress page; later news of this file is dropped then.
  const update = (pending: PendingManuscript["pending"]) => {
    if (useAppStore.getState().manuscript !== shown) return false;
    shown = { ...shown, pending };
    store.setManuscript(shown);
    return true;
  };
  try {
    const prepared = await prepareOffThread(file.name, bytes, null, (step) => update({ step, failure: null }));
    if (useAppStore.getState().manuscript === shown) store.setManuscript({ ...prepared.manuscript, proposal: prepared.split });
  } catch (failure) {
    update({ step: null, failure: errorText(failure) });
  }
}

/** The book menu's import: saves first, then asks for the file; failures become a toast. */
export async function startImport(): Promise<void> {
  const revision = useAppStore.getState().bookRevision;
  try {
    await useAppStore.getState().flushPending();
    const file = await pickManuscriptFile();
    if (!file || useAppStore.getState().bookRevision !== revision) return;
    await openManuscript(file);
  } catch (failure) {
    useAppStore.getState().showToast(errorText(failure));
  }
}
