import type { InspirationItem } from "../../bridge/wireInspiration";

/** An item as the back end sends it, created on 5 March at 14:07:09 local time. */
export function item(fields: Partial<InspirationItem> = {}): InspirationItem {
  return {
    id: 1,
    kind: "text",
    body: "",
    note: "",
    ocr: "",
    source: { app: "", title: "", url: "" },
    createdAt: new Date(2026, 2, 5, 14, 7, 9).getTime() / 1000,
    bookUid: null,
    tags: [],
    starred: false,
    private: false,
    uses: [],
    deletedAt: null,
    thumbnailPath: null,
    imagePath: null,
    width: null,
    height: null,
    ...fields,
  };
}
