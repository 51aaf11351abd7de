import { errorText } from "../../bridge";
import { readManuscriptFile, type ManuscriptFile } from "../../manuscript/read";
import { useAppStore } from "../../store/appStore";

export const MANUSCRIPT_ACCEPT = ".txt,.md,.markdown,.docx";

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

/** Reads a manuscript and hands it to the import page; throws the failure text. */
export async function openManuscript(file: ManuscriptFile): Promise<void> {
  const manuscript = await readManuscriptFile(file);
  await useAppStore.getState().flushPending();
  useAppStore.getState().setManuscript(manuscript);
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
