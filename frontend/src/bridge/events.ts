import { inShell, invoke, setEventSink, watchEvent } from "./transport";

type Callback = (payload: unknown) => void;

const routes = new Map<string, Set<Callback>>();
let sinkInstalled = false;

function route(event: string, payload: unknown) {
  const callbacks = routes.get(event);
  if (!callbacks) return;
  // Copy first: a callback may end its own or another subscription.
  for (const callback of [...callbacks]) callback(payload);
}

function addRoute(event: string, callback: Callback) {
  let callbacks = routes.get(event);
  if (!callbacks) routes.set(event, (callbacks = new Set()));
  callbacks.add(callback);
}

function removeRoute(event: string, callback: Callback) {
  const callbacks = routes.get(event);
  callbacks?.delete(callback);
  if (callbacks?.size === 0) routes.delete(event);
}

/** Ends a subscription; `listening` settles once events reach the callback. */
export type Subscription = (() => void) & { listening: Promise<void> };

/**
 * Listens to a back-end event. Returns at once a function that ends the
 * subscription, whether or not the back end has confirmed it yet; a caller
 * that starts what sends the events awaits `listening` first, or the first
 * ones can pass before the route exists.
 */
export function subscribe<T = unknown>(event: string, callback: (payload: T) => void): Subscription {
  if (!inShell()) return Object.assign(() => {}, { listening: Promise.resolve() });
  if (!sinkInstalled) {
    setEventSink(route);
    sinkInstalled = true;
  }
  watchEvent(event);

  // A distinct function per subscription, so the same callback can be
  // subscribed twice and ended independently.
  const deliver: Callback = (payload) => callback(payload as T);
  let ended = false;
  let eventId: number | null = null;

  const unlisten = (id: number) => {
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };

  const listening = invoke("plugin:event|listen", { event }).then(
    (answer) => {
      const id = Number(answer);
      if (ended) {
        unlisten(id);
        return;
      }
      eventId = id;
      addRoute(event, deliver);
    },
    () => {
      // A window that cannot listen simply never hears the event.
    },
  );

  const end = () => {
    if (ended) return;
    ended = true;
    if (eventId !== null) {
      removeRoute(event, deliver);
      unlisten(eventId);
    }
  };
  return Object.assign(end, { listening });
}
