import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, askAtStart } from "./app/App";

export function start(): void {
  const container = document.getElementById("root");
  if (!container) throw new Error("页面缺少 #root");
  askAtStart();
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
