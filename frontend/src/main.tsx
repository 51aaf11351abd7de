import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, askAtStart } from "./app/App";
import { listenQuietly } from "./components/reactQuiet";

// How long the first render waits for the start's answers: on time, they
// spare a frame of "正在打开作品…" that would show for a moment only.
const ANSWER_WAIT_MS = 100;

export async function start(): Promise<void> {
  const container = document.getElementById("root");
  if (!container) throw new Error("页面缺少 #root");
  await Promise.race([askAtStart(), new Promise((resolve) => setTimeout(resolve, ANSWER_WAIT_MS))]);
  // React listens on the root and the document as the root is made; the chapter editor's keystrokes skip those listeners.
  listenQuietly([container, document], () => createRoot(container)).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
