import { useEffect } from "react";
import { inShell, subscribe } from "../bridge";
import { CLOSE_MAIN_EVENT, closeMainWindow } from "./mainClose";
import { ToastArea } from "./ToastArea";

export function App() {
  useEffect(() => {
    if (!inShell()) return;
    void closeMainWindow();
    return subscribe(CLOSE_MAIN_EVENT, () => void closeMainWindow());
  }, []);

  return (
    <div className="studio-frame">
      <main className="studio-welcome">
        <h1 className="studio-name">砚川</h1>
        <p className="studio-tagline">辅助长篇小说写作</p>
      </main>
      <ToastArea />
    </div>
  );
}
