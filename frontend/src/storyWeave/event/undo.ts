// The "撤销" that a toast carries after an edit: the weave's own undo.
import type { Core, ToastAction } from "./core";

export const undoAction = (c: Pick<Core, "host">): ToastAction => ({ label: "撤销", run: () => c.host.history("undo") });
