import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../bridge/api";
import type { AiProvider, KeyStatus, KeyStatusName } from "../bridge/wire";
import { useAppStore } from "../store/appStore";
import { Dialog } from "./Dialog";
import { PROVIDERS, providerName } from "./aiMoney";
import "./aiCost.css";

export type ResumeWithPermit = (permit: number, provider: AiProvider) => void;

export interface GateOptions {
  signal?: AbortSignal;
  /** What the author started, for "验证通过后会继续…". */
  activity?: string;
  onCancel?: () => void;
}

export interface AiKeyGateValue {
  keyStatus: KeyStatus | null;
  checking: boolean;
  configure: () => void;
  request: (bookPath: string, resume: ResumeWithPermit, options?: GateOptions) => void;
}

type Intent =
  | { id: number; kind: "startup" | "settings" }
  | { id: number; kind: "action"; bookPath: string; scope: string; resume: ResumeWithPermit; options: GateOptions };

type NewIntent = Intent extends infer I ? (I extends Intent ? Omit<I, "id"> : never) : never;

const fallback = (status: KeyStatusName): KeyStatus => ({ provider: "deepseek", status, source: null, message: null, permit: null });

const STATUS_TEXTS: Partial<Record<KeyStatusName, string>> = {
  missing: "尚未配置 API Key。",
  invalid: "{} 拒绝了该 API Key，请检查后重新输入。",
  networkError: "暂时无法连接 {}，请检查网络后重试。",
  rateLimited: "{} 请求过于频繁，请稍后重新检查。",
  noBalance: "{} 账户余额不足，充值后可以重新检查。",
  unavailable: "暂时无法检查 {} API Key，请稍后重试。",
  regionBlocked: "{} 不支持当前网络所在的地区，请检查网络或换用其他服务商。",
  storageError: "无法读取或保存 API Key，请重试。",
  noKeyStore:
    "这台电脑的桌面没有密钥环（Secret Service），API Key 无法保存。请安装并启动 GNOME 密钥环或 KWallet 后重新检查，也可以用环境变量 DEEPSEEK_API_KEY 或 OPENAI_API_KEY 提供 Key。",
};

/**
 * The dialog's line for a status, none for valid, unchecked and disabled.
 * `about` is the service the line is about when it is not the one in use (a
 * key just tried for another service).
 */
export function keyStatusText(status: KeyStatus, about: AiProvider = status.provider): string | null {
  const text = STATUS_TEXTS[status.status];
  return text ? text.replace("{}", providerName(about)) : null;
}

/** What an action's check is valid for: the same book opening, page and settings. */
function actionScope(): string {
  const s = useAppStore.getState();
  return [s.bookRevision, s.view, s.pageRevision, s.manuscript !== null, s.prefs?.aiEnabled !== false].join(":");
}

const GateContext = createContext<AiKeyGateValue | null>(null);

/** The gate when the page has one: a page drawn outside the application has none. */
export function useOptionalAiKeyGate(): AiKeyGateValue | null {
  return useContext(GateContext);
}

export function useAiKeyGate(): AiKeyGateValue {
  const gate = useContext(GateContext);
  if (!gate) throw new Error("缺少 AI 配置入口");
  return gate;
}

/** Resolves to the permit and provider, or to null when the author cancels or the signal aborts. */
export function requestPermit(
  request: AiKeyGateValue["request"],
  bookPath: string,
  signal?: AbortSignal,
  activity?: string,
): Promise<{ permit: number; provider: AiProvider } | null> {
  return new Promise((resolve) => {
    const onAbort = () => resolve(null);
    signal?.addEventListener("abort", onAbort, { once: true });
    const done = (value: { permit: number; provider: AiProvider } | null) => {
      signal?.removeEventListener("abort", onAbort);
      resolve(value);
    };
    request(bookPath, (permit, provider) => done({ permit, provider }), { signal, activity, onCancel: () => done(null) });
  });
}

/**
 * Before a paid job is estimated: true at once when a key is set (or its state
 * cannot be read; the later check says why). When none is set the key dialog
 * asks for one first, and the answer is true once a working key is saved.
 */
export async function keySetFirst(request: AiKeyGateValue["request"], bookPath: string, signal?: AbortSignal, activity?: string): Promise<boolean> {
  const status = await api.aiKeyStatus().catch(() => null);
  if (status?.status !== "missing") return !signal?.aborted;
  return (await requestPermit(request, bookPath, signal, activity)) !== null;
}

interface Shown {
  intent: Intent;
  status: KeyStatus;
}

/**
 * Gives the page one key gate: the key check before every paid call, and the
 * dialog "配置 AI 服务" where the author picks the service and enters a key.
 * `checkAtStart` checks the saved key once when the gate mounts and asks for
 * one when it does not work.
 */
export function AiKeyGate({ children, checkAtStart = true }: { children: ReactNode; checkAtStart?: boolean }) {
  const [keyStatus, setKeyStatus] = useState<KeyStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [shown, setShown] = useState<Shown | null>(null);
  const current = useRef<Intent | null>(null);
  const nextId = useRef(1);
  const waiting = useRef(false);
  const started = useRef(false);

  const begin = useCallback((intent: NewIntent): Intent => {
    const made = { ...intent, id: nextId.current++ } as Intent;
    current.current = made;
    return made;
  }, []);

  const isCurrent = useCallback((intent: Intent) => {
    if (current.current?.id !== intent.id) return false;
    if (intent.kind !== "action") return true;
    return !intent.options.signal?.aborted && actionScope() === intent.scope;
  }, []);

  const cancelIntent = useCallback((intent: Intent) => {
    if (current.current?.id === intent.id) current.current = null;
    if (intent.kind === "action") intent.options.onCancel?.();
  }, []);

  useEffect(() => {
    if (!checkAtStart || started.current) return;
    started.current = true;
    const startedAt = nextId.current;
    api.aiCheckKey(false).then(
      (status) => {
        setKeyStatus(status);
        if (["valid", "noBalance", "disabled"].includes(status.status) || nextId.current !== startedAt) return;
        setShown({ intent: begin({ kind: "startup" }), status });
      },
      () => {
        const status = fallback("unavailable");
        setKeyStatus(status);
        if (nextId.current === startedAt) setShown({ intent: begin({ kind: "startup" }), status });
      },
    );
  }, [checkAtStart, begin]);

  const configure = useCallback(() => {
    const intent = begin({ kind: "settings" });
    api.aiKeyStatus().then(
      (status) => {
        setKeyStatus(status);
        if (isCurrent(intent)) setShown({ intent, status });
      },
      () => isCurrent(intent) && setShown({ intent, status: fallback("storageError") }),
    );
  }, [begin, isCurrent]);

  const request = useCallback(
    (bookPath: string, resume: ResumeWithPermit, options: GateOptions = {}) => {
      const s = useAppStore.getState();
      if (waiting.current || s.book?.path !== bookPath || s.prefs?.aiEnabled === false || s.manuscript !== null || options.signal?.aborted) {
        options.onCancel?.();
        return;
      }
      const intent = begin({ kind: "action", bookPath, scope: actionScope(), resume, options });
      waiting.current = true;
      setChecking(true);
      const answered = (status: KeyStatus) => {
        waiting.current = false;
        setChecking(false);
        if (!isCurrent(intent)) return cancelIntent(intent);
        setKeyStatus(status);
        if (status.status === "valid" && status.permit !== null) {
          current.current = null;
          resume(status.permit, status.provider);
        } else if (status.status === "disabled") cancelIntent(intent);
        else setShown({ intent, status });
      };
      api.aiCheckKey(true).then(answered, () => answered(fallback("unavailable")));
    },
    [begin, isCurrent, cancelIntent],
  );

  const onResult = useCallback(
    (intent: Intent, status: KeyStatus, fromSave: boolean) => {
      if (!isCurrent(intent)) return;
      const stored = status.status === "valid" || status.status === "noBalance";
      if (!fromSave || stored) setKeyStatus(status);
      if (fromSave && stored) {
        const store = useAppStore.getState();
        if (store.prefs && store.prefs.aiProvider !== status.provider) store.setPrefs({ ...store.prefs, aiProvider: status.provider });
        if (status.status === "valid") store.showToast(`${providerName(status.provider)} API Key 已保存`);
      }
      if (status.status === "valid" && (intent.kind !== "action" || status.permit !== null)) {
        setShown(null);
        current.current = null;
        if (intent.kind === "action" && status.permit !== null) intent.resume(status.permit, status.provider);
      } else if (status.status === "disabled") {
        setShown(null);
        cancelIntent(intent);
      } else setShown({ intent, status });
    },
    [isCurrent, cancelIntent],
  );

  const value = useMemo(() => ({ keyStatus, checking, configure, request }), [keyStatus, checking, configure, request]);
  return (
    <GateContext.Provider value={value}>
      {children}
      {shown && (
        <AiKeyDialog
          key={shown.intent.id}
          intent={shown.intent}
          status={shown.status}
          onResult={(status, fromSave) => onResult(shown.intent, status, fromSave)}
          onClose={() => {
            setShown(null);
            cancelIntent(shown.intent);
          }}
        />
      )}
    </GateContext.Provider>
  );
}

interface DialogProps {
  intent: Intent;
  status: KeyStatus;
  onResult: (status: KeyStatus, fromSave: boolean) => void;
  onClose: () => void;
}

const FORM_STATUSES: KeyStatusName[] = ["missing", "invalid", "unchecked", "valid"];

function AiKeyDialog({ intent, status, onResult, onClose }: DialogProps) {
  const [provider, setProvider] = useState<AiProvider>(status.provider);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState<"save" | "check" | null>(null);
  const [entering, setEntering] = useState(false);
  // Set when "验证并保存" was pressed with nothing typed: the dialog says what is missing.
  const [emptyKey, setEmptyKey] = useState(false);
  // The service of the key that was just tried and refused: its failure names it.
  const [triedFor, setTriedFor] = useState<AiProvider | null>(null);
  const action = intent.kind === "action";
  const cancelLabel = intent.kind === "settings" ? "取消" : "稍后再说";
  const text = keyStatusText(status, triedFor ?? status.provider);
  const formView = entering || FORM_STATUSES.includes(status.status);
  const lead =
    intent.kind === "startup" ? "配置服务商和 API Key 后，可以用 AI 整理正文。" : action ? `验证通过后会继续${intent.options.activity ?? "本次整理"}。` : null;

  const recheck = () => {
    if (busy) return;
    setBusy("check");
    setTriedFor(null);
    api.aiCheckKey(action).then(
      (answer) => (setBusy(null), onResult(answer, false)),
      () => (setBusy(null), onResult(fallback("unavailable"), false)),
    );
  };

  const submit = () => {
    const typed = key.trim();
    if (busy) return;
    setEmptyKey(!typed);
    if (!typed) return;
    setBusy("save");
    api.aiSaveKey(provider, typed, action).then(
      (answer) => {
        setBusy(null);
        const stored = answer.status === "valid" || answer.status === "noBalance";
        if (stored) {
          setKey("");
          setEntering(false);
        }
        setTriedFor(stored ? null : provider);
        onResult(answer, true);
      },
      () => (setBusy(null), setTriedFor(provider), onResult({ ...status, status: "storageError", message: null, permit: null }, true)),
    );
  };

  const close = () => {
    // A save that already left must be able to land.
    if (busy !== "save") onClose();
  };

  return (
    <Dialog label="配置 AI 服务" className="draft-dialog ai-key-dialog" onCancel={close} focusAfterFrame={intent.kind === "startup"}>
      <h2>配置 AI 服务</h2>
      {lead && <p>{lead}</p>}
      {status.source && (
        <p>
          {status.source === "saved"
            ? `正在使用 ${providerName(status.provider)}，API Key 已保存在本机。`
            : `正在使用 ${providerName(status.provider)}（本机配置）。`}
        </p>
      )}
      {text && <p role={status.status === "missing" ? undefined : "alert"}>{text}</p>}
      {formView ? (
        <form
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <label className="lore-dialog-field">
            服务商
            <select value={provider} onChange={(e) => setProvider(e.target.value as AiProvider)}>
              {PROVIDERS.map((p) => (
                <option key={p} value={p}>
                  {providerName(p)}
                </option>
              ))}
            </select>
          </label>
          {provider === "openai" && <p>需要网络能直接访问 OpenAI。</p>}
          <label className="lore-dialog-field">
            API Key
            <input
              type="password"
              value={key}
              placeholder="输入 API Key"
              required
              autoComplete="off"
              spellCheck={false}
              data-autofocus
              aria-invalid={emptyKey || undefined}
              aria-describedby={emptyKey ? "ai-key-empty" : undefined}
              onChange={(e) => (setKey(e.target.value), setEmptyKey(false))}
            />
          </label>
          {emptyKey && (
            <p id="ai-key-empty" className="ai-key-empty" role="alert">
              请先输入 API Key，再验证并保存。
            </p>
          )}
          <div className="lore-dialog-actions">
            {status.source && status.status !== "missing" && status.status !== "invalid" && (
              <button type="button" onClick={recheck} disabled={busy !== null}>
                {busy === "check" ? "正在检查…" : "重新检查"}
              </button>
            )}
            <button type="button" onClick={close}>
              {cancelLabel}
            </button>
            <button type="submit" className="button-primary" disabled={busy !== null}>
              {busy === "save" ? "正在检查…" : "验证并保存"}
            </button>
          </div>
        </form>
      ) : (
        <div className="lore-dialog-actions">
          <button type="button" onClick={() => setEntering(true)}>
            {status.source ? "更换 API Key" : "输入 API Key"}
          </button>
          <button type="button" onClick={close}>
            {cancelLabel}
          </button>
          <button type="button" className="button-primary" data-autofocus onClick={recheck} disabled={busy !== null}>
            {busy === "check" ? "正在检查…" : "重新检查"}
          </button>
        </div>
      )}
    </Dialog>
  );
}
