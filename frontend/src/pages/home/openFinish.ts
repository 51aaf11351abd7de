import { useAppStore } from "../../store/appStore";
import { runBookAction } from "../../store/bookAction";

/** Opens the finishing dialog once pending edits are saved; a failed save shows as a toast. */
export function openFinishDialog(): Promise<boolean> {
  return runBookAction(() => useAppStore.setState({ finishOpen: true }));
}
