// The world page's model tasks: a quote, a run that redeems a permit, and a stop.
import { invokeWithDraft } from "./draft";

export type WorldTask = "map" | "moves" | "simulate";

export interface WorldAiRequest {
  task: WorldTask;
  input: unknown;
}

export interface WorldAiQuote {
  provider: "deepseek" | "openai";
  minFen: number;
  maxFen: number;
  basis: string;
}

export const worldAiApi = {
  quote: (bookPath: string, request: WorldAiRequest) => invokeWithDraft<WorldAiQuote>("world_ai_quote", { bookPath, request }),
  generate: (bookPath: string, request: WorldAiRequest, requestId: string, permit: number, provider: string) =>
    invokeWithDraft<unknown>("world_ai_generate", { bookPath, request, requestId, permit, provider }),
  stop: (bookPath: string, requestId: string) => invokeWithDraft<null>("world_ai_stop", { bookPath, requestId }),
};
