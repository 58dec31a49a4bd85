// Failures of native calls travel as plain texts: a snake_case code, or a code, a colon and a
// detail. The page keeps them as Error values whose message is exactly that text, so every
// screen can read the code the same way whatever produced the failure.

/** The failure text carried by anything a native call or a contract check threw. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure === 'object' && 'message' in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(failure);
}

/** An Error whose message is the native failure text, unchanged. */
export function nativeFailure(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  return new Error(failureText(failure));
}

/** Thrown when an answer breaks its contract; the message begins with the contract code. */
export class ContractError extends Error {
  readonly code: string;
  constructor(code: string, detail?: string) {
    super(detail ? `${code}: ${detail}` : code);
    this.name = 'ContractError';
    this.code = code;
  }
}

/** The prefix of failures while the link of an editor page or browser tab is down. */
export const BRIDGE_DISCONNECTED_PREFIX = 'bridge_disconnected';

export function isBridgeDisconnected(failure: unknown): boolean {
  return failureText(failure).startsWith(BRIDGE_DISCONNECTED_PREFIX);
}

/** True for the dispatcher's answer to a name that no registered command has. */
export function isCommandNotFound(failure: unknown): boolean {
  return /^Command \S+ not found$/.test(failureText(failure));
}
