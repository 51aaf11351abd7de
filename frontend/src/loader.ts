export const FAILURE_TEXT = "砚川加载失败。";

export interface MainModule {
  start: () => void | Promise<void>;
}

function element<T extends HTMLElement>(id: string, tag: string): T {
  const found = document.getElementById(id);
  if (found) return found as T;
  // The app may have replaced the startup markup before it failed.
  const made = document.createElement(tag);
  made.id = id;
  (document.getElementById("root") ?? document.body).append(made);
  return made as T;
}

function showFailure(reload: () => void) {
  const status = element<HTMLParagraphElement>("startup-status", "p");
  status.setAttribute("role", "alert");
  status.textContent = FAILURE_TEXT;
  const button = element<HTMLButtonElement>("startup-reload", "button");
  button.textContent ||= "重新加载";
  button.hidden = false;
  button.addEventListener("click", () => reload(), { once: true });
}

/** Loads the main module and starts it; a failure leaves a way to retry. */
export async function boot(load: () => Promise<MainModule>, reload: () => void = () => window.location.reload()): Promise<void> {
  try {
    const main = await load();
    await main.start();
  } catch (failure) {
    console.error(FAILURE_TEXT, failure);
    showFailure(reload);
  }
}
