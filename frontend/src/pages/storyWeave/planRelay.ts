// The host's side of the frame's planners: one AI session per frame, opened
// only after the author's consent and a run permit, one suggestion request at
// a time, and the saved plan drafts. Late answers of a stopped or replaced
// request, or of a plan no longer current, never reach the frame.
import { api, errorText } from "../../bridge";
import type { AiProvider } from "../../bridge/wireAi";
import type { PlanDraft, PlanSuggestAnswer, SuggestRequest } from "../../bridge/wireStoryWeavePlan";
import type { Rect } from "./protocol";

export const SESSION_EXPIRED = "AI 编排会话已过期，可以重试。";

export interface PlanAccess {
  /** The cost and consent approval; true when the author agreed (or had agreed and the price is within the limit). */
  consent: (provider: AiProvider, signal: AbortSignal, withInspiration: boolean, anchor: Rect | null, route: boolean) => Promise<boolean>;
  permit: (bookPath: string, signal: AbortSignal) => Promise<{ permit: number; provider: AiProvider } | null>;
  selectInspiration: (signal: AbortSignal) => Promise<number[] | null>;
}

export interface RelaySettings {
  enabled: boolean;
  inspiration: boolean;
  provider: AiProvider;
}

export type PlanCommands = Pick<
  typeof api,
  | "storyWeavePlanOpen"
  | "storyWeavePlanSuggest"
  | "storyWeavePlanStop"
  | "storyWeavePlanClose"
  | "storyWeavePlanRead"
  | "storyWeavePlanSave"
  | "storyWeavePlanDelete"
>;

export interface RelayOptions {
  bookPath: string;
  access: PlanAccess;
  /** Posts a message to the initialised frame; the type without its prefix. */
  post: (type: string, payload: Record<string, unknown>) => void;
  settings: () => RelaySettings;
  commands?: PlanCommands;
}

export interface PlanRelay {
  message: (type: string, data: Record<string, unknown>, anchorRect: Rect | null) => void;
  reset: () => void;
  /** After a change of the AI switch, the provider or the inspiration module. */
  reconfigure: () => void;
}

interface Running {
  id: string;
  controller: AbortController;
  withInspiration: boolean;
  sent: boolean;
}

type Outcome = Record<string, unknown> & { status: string };

const ignore = () => {};

export function createPlanRelay({ bookPath, access, post, settings, commands = api }: RelayOptions): PlanRelay {
  let planId: string | null = null;
  let session: { id: string; provider: AiProvider } | null = null;
  let running: Running | null = null;

  const stop = () => {
    const request = running;
    if (!request) return;
    running = null;
    request.controller.abort();
    if (session && request.sent) commands.storyWeavePlanStop(bookPath, session.id, request.id).catch(ignore);
  };
  const closeSession = () => {
    if (session) commands.storyWeavePlanClose(bookPath, session.id).catch(ignore);
    session = null;
  };
  const reset = () => {
    stop();
    closeSession();
    planId = null;
  };

  const draft = async (type: string, requestId: string, targetId: string, data: Record<string, unknown>) => {
    const plan = planId;
    try {
      let answer: Record<string, unknown> = {};
      if (type === "plan-draft-read") answer = { draft: await commands.storyWeavePlanRead(bookPath, targetId) };
      else if (type === "plan-draft-save") await commands.storyWeavePlanSave(bookPath, targetId, data.draft as PlanDraft);
      else await commands.storyWeavePlanDelete(bookPath, targetId);
      if (planId === plan) post("plan-draft", { planId: plan, requestId, ...answer });
    } catch (failure) {
      if (planId === plan) post("plan-draft", { planId: plan, requestId, error: errorText(failure) });
    }
  };

  /** The session for this request: consent per provider once, a permit, then an open; null ends the request. */
  const obtainSession = async (request: Running, consented: Set<AiProvider>, anchor: Rect | null, route: boolean) => {
    const signal = request.controller.signal;
    const provider = settings().provider;
    if (!consented.has(provider)) {
      if (!(await access.consent(provider, signal, request.withInspiration, anchor, route))) return null;
      consented.add(provider);
    }
    if (signal.aborted) return null;
    if (session && session.provider === provider) return session;
    const permit = await access.permit(bookPath, signal);
    if (!permit || signal.aborted) return null;
    if (!consented.has(permit.provider)) {
      if (!(await access.consent(permit.provider, signal, request.withInspiration, anchor, route))) return null;
      consented.add(permit.provider);
    }
    const id = await commands.storyWeavePlanOpen(bookPath, permit.permit, permit.provider);
    if (signal.aborted) {
      commands.storyWeavePlanClose(bookPath, id).catch(ignore);
      return null;
    }
    session = { id, provider: permit.provider };
    return session;
  };

  const suggest = async (requestId: string, request: Record<string, unknown>, withInspiration: boolean, anchor: Rect | null) => {
    stop();
    const plan = planId;
    const mine: Running = { id: requestId, controller: new AbortController(), withInspiration, sent: false };
    running = mine;
    const signal = mine.controller.signal;
    let outcome: Outcome = { status: "cancelled" };
    try {
      outcome = await run(mine, plan, request, anchor);
    } catch (failure) {
      outcome = { status: "error", error: errorText(failure) };
    }
    if (running !== mine || signal.aborted || planId !== plan) return;
    running = null;
    post("plan-suggestions", { planId: plan, requestId, ...outcome });
  };

  const run = async (mine: Running, plan: string | null, request: Record<string, unknown>, anchor: Rect | null): Promise<Outcome> => {
    const cancelled: Outcome = { status: "cancelled" };
    const signal = mine.controller.signal;
    if (!settings().enabled) return cancelled;
    const route = "scene" in request;
    const copy: Record<string, unknown> = { ...request };
    if (route || !mine.withInspiration) delete copy.inspirationIds;
    if (mine.withInspiration) {
      if (route || !settings().inspiration) return cancelled;
      const chosen = await access.selectInspiration(signal);
      if (!chosen || chosen.length === 0 || signal.aborted) return cancelled;
      copy.inspirationIds = chosen;
    }
    const consented = new Set<AiProvider>();
    let answer: PlanSuggestAnswer | null = null;
    for (let round = 0; round < 2; round += 1) {
      const held = await obtainSession(mine, consented, anchor, route);
      if (!held || signal.aborted) break;
      if (round === 0) post("plan-suggestions", { planId: plan, requestId: mine.id, status: "started" });
      mine.sent = true;
      answer = await commands.storyWeavePlanSuggest(bookPath, held.id, mine.id, copy as unknown as SuggestRequest);
      if (signal.aborted) return cancelled;
      if (answer.status === "key" || answer.status === "expired") session = null;
      if (answer.status !== "expired") break;
    }
    if (!answer) return cancelled;
    if (answer.status === "expired") return { status: "error", error: SESSION_EXPIRED };
    return answer as Outcome;
  };

  const message: PlanRelay["message"] = (type, data, anchorRect) => {
    const plan = data.planId;
    if (typeof plan !== "string" || plan === "") return;
    if (type === "plan-draft-read" && plan !== planId) {
      reset();
      planId = plan;
    }
    if (plan !== planId) return;
    if (type === "plan-close") return reset();
    if (type === "plan-stop") {
      if (running && data.requestId === running.id) stop();
      return;
    }
    const requestId = data.requestId;
    if (typeof requestId !== "string") return;
    if (type === "plan-suggest") {
      const request = data.request;
      if (typeof request === "object" && request !== null && !Array.isArray(request))
        void suggest(requestId, request as Record<string, unknown>, data.withInspiration === true, anchorRect);
      return;
    }
    if ((type === "plan-draft-read" || type === "plan-draft-save" || type === "plan-draft-delete") && typeof data.targetId === "string")
      void draft(type, requestId, data.targetId, data);
  };

  const reconfigure = () => {
    const now = settings();
    const request = running;
    const cancel = () => {
      stop();
      if (request) post("plan-suggestions", { planId, requestId: request.id, status: "cancelled" });
    };
    if (!now.enabled || (session && session.provider !== now.provider)) {
      cancel();
      closeSession();
    } else if (!now.inspiration && request?.withInspiration) cancel();
  };

  return { message, reset, reconfigure };
}
