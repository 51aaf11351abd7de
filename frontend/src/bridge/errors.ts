const FALLBACK = "出了点问题，请重试";

/** Turns whatever a command rejected with into text fit for a person. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return FALLBACK;
}
