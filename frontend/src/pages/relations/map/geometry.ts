// The map's plane: points and boxes in world units, the card's size and the
// world's width. Every layout and drawing module reads these from here, so
// none of them needs the layout's entry module for a type.

export const WORLD_WIDTH = 1260;
export const CARD_W = 142;
export const CARD_H = 68;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Label width: 13 per character and 38, within 60 to 206. */
export const labelWidth = (text: string) => Math.min(206, Math.max(60, [...text].length * 13 + 38));
