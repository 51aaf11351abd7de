// Text onto the desktop's clipboard through the host, which writes it the way
// every other program reads it (and the test host records it).
import { errorText } from "./errors";
import { invoke } from "./transport";

/** Puts `text` on the clipboard; rejects with a text fit for a person. */
export async function copyText(text: string): Promise<void> {
  try {
    await invoke("copy_text", { text });
  } catch (failure) {
    throw new Error(errorText(failure));
  }
}
