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

type Listen = { event: string; settle: (id: number | null) => void };
let asked: Listen[] = [];

/** Sends the listens asked for so far: one call for all of them, its ids in their order. */
function sendListens() {
  const batch = asked;
  asked = [];
  const refuse = () => batch.forEach((l) => l.settle(null));
  if (batch.length === 1) {
    invoke("plugin:event|listen", { event: batch[0].event }).then((id) => batch[0].settle(Number(id)), refuse);
    return;
  }
  invoke("plugin:event|listen", { events: batch.map((l) => l.event) }).then((ids) => {
    if (!Array.isArray(ids) || ids.length !== batch.length) return refuse();
    batch.forEach((l, i) => l.settle(typeof ids[i] === "number" ? ids[i] : null));
  }, refuse);
}

/**
 * The listener id of `event`, null if the back end refused. The listens of a
 * task (the effects of one render, say) share one call.
 */
function listenTo(event: string): Promise<number | null> {
  return new Promise((settle) => {
    asked.push({ event, settle });
    if (asked.length === 1) queueMicrotask(sendListens);
  });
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

  const listening = listenTo(event).then((id) => {
    // A window that cannot listen simply never hears the event.
    if (id === null) return;
    if (ended) {
      unlisten(id);
      return;
    }
    eventId = id;
    addRoute(event, deliver);
  });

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
