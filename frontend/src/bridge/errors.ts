const FALLBACK = "出了点问题，请重试";

/** Turns whatever a command rejected with into text fit for a person. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return FALLBACK;
}

/** A way on that a failure offers the author, shown as the action of its toast. */
export interface FailureOffer {
  label: string;
  run: () => void;
}

/** The failure as an error carrying `offer`. */
export function withOffer(failure: unknown, offer: FailureOffer): Error {
  return Object.assign(new Error(errorText(failure)), { offer });
}

/** The offer a failure carries, if any. */
export function failureOffer(failure: unknown): FailureOffer | undefined {
  const offer = (failure as { offer?: Partial<FailureOffer> } | null)?.offer;
  return offer && typeof offer.label === "string" && typeof offer.run === "function" ? (offer as FailureOffer) : undefined;
}
