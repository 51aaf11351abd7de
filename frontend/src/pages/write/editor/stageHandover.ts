/** The stage structure of a chapter as the structure band shows it, with the text it was computed on. */
export interface StageState {
  content: string;
  stages: unknown;
  manual: boolean;
  revision: number | null;
  anchor: unknown;
}
