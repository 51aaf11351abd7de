/**
 * The one road to the back end. The desktop shell injects an IPC object
 * before any page script runs; the headless test host serves the same pages
 * and speaks HTTP plus server-sent events instead.
 */
import { jsonBlob } from "./jsonBlob";
import { startHold } from "./startReads";

export type EventSink = (event: string, payload: unknown) => void;

export interface DesktopIpc {
  invoke(cmd: string, args: object): Promise<unknown>;
  /** A call whose argument is bytes, with the headers read beside them. */
  invokeRaw?(cmd: string, bytes: ArrayBuffer, headers: Record<string, string>): Promise<unknown>;
  setEventSink(sink: EventSink): void;
}

declare global {
  interface Window {
    __QUILLSTEAD_IPC__?: DesktopIpc;
  }
}

export const HOST_TOKEN_KEY = "quillstead:host-token";

function desktopIpc(): DesktopIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__QUILLSTEAD_IPC__;
}

// The token last kept from the URL: every call asks, and writing storage each time costs the start.
let keptFromUrl: string | null = null;

function hostToken(): string | null {
  const fromUrl = new URLSearchParams(window.location.search).get("token");
  if (fromUrl) {
    if (fromUrl === keptFromUrl) return fromUrl;
    try {
      sessionStorage.setItem(HOST_TOKEN_KEY, fromUrl);
      keptFromUrl = fromUrl;
    } catch {
      // Without storage a reload simply keeps the token in the URL.
    }
    return fromUrl;
  }
  try {
    return sessionStorage.getItem(HOST_TOKEN_KEY) || null;
  } catch {
    return null;
  }
}

export function windowLabel(): "main" | "orb" {
  return window.location.pathname.endsWith("/orb.html") ? "orb" : "main";
}

export function inShell(): boolean {
  return desktopIpc() !== undefined || hostToken() !== null;
}

export interface InvokeOptions {
  /**
   * The arguments run to megabytes (a whole manuscript): the test host gets
   * them as a Blob written in slices, so no one task of the page stringifies,
   * encodes and copies them all. The desktop shell takes the object as usual.
   */
  large?: boolean;
  /** Sent at once even while the start holds its kind of read (a read the start itself waits for). */
  unheld?: boolean;
}

/** The host's own words for a request it refused (a body it could not read), else the status. */
async function refusalOf(response: Response): Promise<string> {
  try {
    const answer: { error?: unknown } = await response.json();
    if (typeof answer?.error === "string" && answer.error) return answer.error;
  } catch {
    // A refusal without a readable body: the status is all there is.
  }
  return `宿主拒绝了请求（${response.status}）`;
}

async function hostInvoke(token: string, cmd: string, args: object, options: InvokeOptions): Promise<unknown> {
  const envelope = { window: windowLabel(), cmd, args };
  const body = options.large ? await jsonBlob(envelope) : JSON.stringify(envelope);
  let response: Response;
  try {
    response = await fetch("/ipc/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer " + token },
      body,
    });
  } catch {
    throw "无法连接到宿主";
  }
  return readAnswer(response);
}

async function readAnswer(response: Response): Promise<unknown> {
  if (!response.ok) throw await refusalOf(response);
  let answer: { ok?: unknown; value?: unknown; error?: unknown };
  try {
    answer = await response.json();
  } catch {
    throw "宿主的回答无法读取";
  }
  if (answer?.ok === true) return answer.value ?? null;
  throw answer?.error ?? "宿主的回答无法读取";
}

export function invoke(cmd: string, args?: object, options: InvokeOptions = {}): Promise<unknown> {
  const hold = options.unheld ? null : startHold(cmd);
  if (hold) return hold.then(() => invoke(cmd, args, options));
  const payload = args ?? {};
  const ipc = desktopIpc();
  if (ipc) {
    try {
      return Promise.resolve(ipc.invoke(cmd, payload));
    } catch (failure) {
      return Promise.reject(failure);
    }
  }
  const token = hostToken();
  if (token !== null) return hostInvoke(token, cmd, payload, options);
  return Promise.reject(new Error(`不在砚川里运行，无法调用 ${cmd}`));
}

/**
 * A command whose argument is a file's bytes, with the headers it reads beside
 * them. The test host takes the bytes as the request body, the desktop shell's
 * bridge as a byte array beside the call.
 */
export async function invokeRaw(cmd: string, bytes: Blob | ArrayBuffer, headers: Record<string, string>): Promise<unknown> {
  const ipc = desktopIpc();
  if (ipc) {
    if (!ipc.invokeRaw) throw "桌面版暂时无法直接收录文件内容。";
    return ipc.invokeRaw(cmd, bytes instanceof Blob ? await bytes.arrayBuffer() : bytes, headers);
  }
  const token = hostToken();
  if (token === null) throw new Error(`不在砚川里运行，无法调用 ${cmd}`);
  const address = "/ipc/invoke?window=" + encodeURIComponent(windowLabel()) + "&cmd=" + encodeURIComponent(cmd);
  let response: Response;
  try {
    response = await fetch(address, {
      method: "POST",
      headers: { ...headers, "Content-Type": "application/octet-stream", Authorization: "Bearer " + token },
      body: bytes,
    });
  } catch {
    throw "无法连接到宿主";
  }
  return readAnswer(response);
}

// ---- events ---------------------------------------------------------------

let sink: EventSink | null = null;
let sinkOwner: DesktopIpc | null = null;
let source: EventSource | null = null;
const watched = new Set<string>();

function deliver(event: string, payload: unknown) {
  sink?.(event, payload);
}

/** Where every back-end event goes; events.ts routes them to subscribers. */
export function setEventSink(fn: EventSink): void {
  sink = fn;
}

/**
 * Makes sure payloads of `event` reach the sink. The desktop shell pushes all
 * events of listened names by itself; the test host needs one stream listener
 * per name, on a stream opened only once something is subscribed.
 */
export function watchEvent(event: string): void {
  const ipc = desktopIpc();
  if (ipc) {
    if (sinkOwner !== ipc) {
      ipc.setEventSink(deliver);
      sinkOwner = ipc;
    }
    return;
  }
  const token = hostToken();
  if (token === null || watched.has(event)) return;
  if (!source) {
    source = new EventSource("/ipc/events?window=" + encodeURIComponent(windowLabel()) + "&token=" + encodeURIComponent(token));
  }
  watched.add(event);
  source.addEventListener(event, (message) => {
    const data = (message as MessageEvent<string>).data;
    let payload: unknown;
    try {
      payload = JSON.parse(data);
    } catch {
      payload = data;
    }
    deliver(event, payload);
  });
}
