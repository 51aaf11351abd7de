import { errorText } from "../../../bridge";
import { inspirationLibrary } from "../../../bridge/wireInspiration";
import { useAppStore } from "../../../store/appStore";

/** "存为灵感": the selected text becomes an item of the open book. */
export async function fileSelection(text: string): Promise<void> {
  const store = useAppStore.getState();
  try {
    await inspirationLibrary.addText(text, false);
    store.showToast("已存为灵感");
  } catch (failure) {
    store.showToast(errorText(failure));
  }
}
