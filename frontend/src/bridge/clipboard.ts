// Text onto the system clipboard through the window's own clipboard access,
// which the desktop shell grants the studio's pages.

const UNAVAILABLE = "无法写入剪贴板，请重试";

/** Puts `text` on the clipboard; rejects with a text fit for a person. */
export async function copyText(text: string): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard?.writeText) throw new Error(UNAVAILABLE);
  try {
    await clipboard.writeText(text);
  } catch {
    throw new Error(UNAVAILABLE);
  }
}
