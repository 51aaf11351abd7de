/// <reference lib="webworker" />
// Routes the map's lines away from the page's main thread.
import { answerRoutes, type RouteAnswer, type RouteRequest } from "./routeMessages";

const scope = self as unknown as DedicatedWorkerGlobalScope;
const answer = (message: RouteAnswer) => scope.postMessage(message);

scope.onmessage = (event: MessageEvent<RouteRequest>) => answer({ kind: "routes", id: event.data.id, lines: answerRoutes(event.data) });
answer({ kind: "ready" });
