// The AI services' keys, as the key commands answer them.

export type AiProvider = "deepseek" | "openai";

export type KeyStatusName =
  | "unchecked"
  | "missing"
  | "valid"
  | "invalid"
  | "networkError"
  | "rateLimited"
  | "noBalance"
  | "unavailable"
  | "storageError"
  | "disabled"
  | "regionBlocked"
  | "noKeyStore";

/** What the key commands answer: where the key comes from and what is known of it. */
export interface KeyStatus {
  provider: AiProvider;
  source: "saved" | "environment" | "devFile" | null;
  status: KeyStatusName;
  message: string | null;
  /** A run permit for the start command, when one was asked for and issued. */
  permit: number | null;
}
