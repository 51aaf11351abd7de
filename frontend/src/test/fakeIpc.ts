import { vi } from "vitest";
import type { EventSink } from "../bridge/transport";
import type { CatalogueVolume } from "../bridge/wireChapters";
import { catalogueColumnsOf } from "./catalogueColumns";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeIpc {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  /** Pushes an event the way the desktop shell does. */
  emit: (event: string, payload: unknown) => void;
  commands: () => string[];
}

/**
 * A test that gives the catalogue as list_volumes answers it has the columns
 * read answered from the same volumes, as the host answers both from one
 * catalogue; a failure of list_volumes is the columns read's failure too.
 */
function columnsFromVolumes(handlers: Record<string, Handler>, cmd: string): Handler | undefined {
  const volumes = handlers.list_volumes;
  if (cmd !== "list_catalogue_columns" || !volumes) return undefined;
  return async (args) => catalogueColumnsOf((await volumes(args)) as CatalogueVolume[]);
}

/**
 * Stands in for the object the desktop shell injects: the one seam between
 * the page and the back end. Unknown commands reject like the back end does.
 */
export function installFakeIpc(handlers: Record<string, Handler> = {}): FakeIpc {
  let sink: EventSink | null = null;
  let nextListener = 1;
  const fake: FakeIpc = {
    calls: [],
    handlers: {
      "plugin:event|listen": (args) => (Array.isArray(args.events) ? args.events.map(() => nextListener++) : nextListener++),
      "plugin:event|unlisten": () => null,
      ...handlers,
    },
    emit: (event, payload) => sink?.(event, payload),
    commands: () => fake.calls.map((c) => c.cmd),
  };
  window.__QUILLSTEAD_IPC__ = {
    invoke: vi.fn(async (cmd: string, args: object) => {
      fake.calls.push({ cmd, args: args as Record<string, unknown> });
      const handler = fake.handlers[cmd] ?? columnsFromVolumes(fake.handlers, cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args as Record<string, unknown>);
    }),
    setEventSink: (fn) => {
      sink = fn;
    },
  };
  return fake;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every already-settled promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
