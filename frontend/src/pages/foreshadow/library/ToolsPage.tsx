// The "tools" page kind: the foreshadow library, unless the entry names another tool.
import type { Page } from "../../../store/pages";
import { LibraryPage } from "./LibraryPage";

export function ToolsPage({ page, tabId }: { page: Page; tabId: string }) {
  if (page.tool === "script") return null;
  return <LibraryPage page={page} tabId={tabId} />;
}
