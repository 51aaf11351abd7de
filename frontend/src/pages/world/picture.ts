// Turning a chosen file into the board's background picture: the allowed
// kinds and size, scaled so its longer side is at most 2600 pixels, and
// written as a PNG data URL.
import type { WorldFrame, WorldMap } from "../../bridge/wireWorld";

export const PICTURE_BYTES = 25_165_824;
export const PICTURE_URL_CHARS = 12_000_000;
export const PICTURE_SIDE = 2600;
const KINDS = ["image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"];

export const PICK_TEXT = "请选择 24 MB 以内的 PNG、JPEG、WebP、GIF 或 BMP 图片。";
export const TOO_LARGE = "这张图太大，请缩小后再导入。";

/** The frame that centres a w × h picture on the map without distortion. */
export function fitFrame(map: Pick<WorldMap, "width" | "height">, w: number, h: number): WorldFrame {
  const s = Math.min(map.width / w, map.height / h);
  return { x: (map.width - w * s) / 2, y: (map.height - h * s) / 2, width: w * s, height: h * s };
}

/** The size a picture is drawn at before it is encoded. */
export function scaledSize(w: number, h: number): [number, number] {
  const s = Math.min(1, PICTURE_SIDE / Math.max(w, h));
  return [Math.max(1, Math.round(w * s)), Math.max(1, Math.round(h * s))];
}

export class PictureRefused extends Error {}

/** Reads the file into a PNG data URL and its size; a refusal carries the text to show. */
export async function readPicture(file: File): Promise<{ data: string; width: number; height: number }> {
  if (!KINDS.includes(file.type) || file.size > PICTURE_BYTES) throw new PictureRefused(PICK_TEXT);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch (failure) {
    throw new PictureRefused(`这张图打不开。${failure instanceof Error ? failure.message : String(failure)}`);
  }
  const [width, height] = scaledSize(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d")?.drawImage(bitmap, 0, 0, width, height);
  bitmap.close();
  const data = canvas.toDataURL("image/png");
  if (data.length > PICTURE_URL_CHARS) throw new PictureRefused(TOO_LARGE);
  return { data, width, height };
}
