// Small scrubbed product events about failures, so the maker sees what fails in the field
// without receiving e-mail addresses, paths or the user's own words.
import { reportUnsignedDesktopEvent } from '../native/unsignedEvents';
import { TEXT } from '../text';
import { failureCode, failureText, isProgrammingError, textAfterCode } from './code';

export const ROW_WORD_MAX = 64;
export const FAILURE_ROWS_MAX = 100;
export const SCRIPT_FAILURE_ROWS_MAX = 50;
const ROW_CODE_MAX = 96;
const ROW_DETAIL_MAX = 200;

/** A text as a lower-case row word of a-z, 0-9 and single underscores, at most `max` long. */
export function rowWord(text: string, max: number = ROW_WORD_MAX): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, max)
    .replace(/_+$/, '');
}

/** A failure text with addresses, quotes and paths replaced; nothing when it is empty. */
export function failureRowDetail(text: string): string | undefined {
  const scrubbed = text
    .replace(/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '<email>')
    .replace(/"[^"\n]*"|“[^”\n]*”|‘[^’\n]*’/g, '<quoted>')
    .replace(/(^|[^A-Za-z0-9])'[^'\n]*'(?![A-Za-z0-9])/g, '$1<quoted>')
    .replace(/(^|[^A-Za-z])[A-Za-z]:[\\/][^:\n]*/g, '$1<path>')
    .replace(/\\\\[^\\\s:]+\\[^:\n]*/g, '<path>')
    .replace(/(^|[^\w:/.<>~-])\/[^\s:'"`()[\]<>]+/g, '$1<path>')
    .replace(/\s+/g, ' ')
    .trim();
  if (scrubbed === '') return undefined;
  return scrubbed.length > ROW_DETAIL_MAX ? `${scrubbed.slice(0, ROW_DETAIL_MAX - 1)}…` : scrubbed;
}

/** The code of a failure for a row: "programming_error", the code, or "no_code". */
export function failureRowCode(error: unknown): string {
  if (isProgrammingError(error)) return 'programming_error';
  const code = failureCode(failureText(error));
  return code && code.length <= ROW_CODE_MAX ? code : 'no_code';
}

function camelToSnake(key: string): string {
  return key.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
}

/** The action a label names, as a row word: known labels by their key, others by their words. */
export function failureActionWord(actionLabel: string): string {
  for (const [key, label] of Object.entries(TEXT.failure.action)) {
    if (label === actionLabel) return camelToSnake(key);
  }
  const word = rowWord(actionLabel, 40);
  return /^[a-z]/.test(word) ? word : 'other';
}

export interface FailureShownRow {
  action: string;
  code?: string;
}

export function failureShownRow(error: unknown, actionLabel: string): FailureShownRow {
  const row: FailureShownRow = { action: failureActionWord(actionLabel) };
  if (isProgrammingError(error)) {
    row.code = 'programming_error';
  } else {
    const code = failureCode(failureText(error));
    if (code && code.length <= ROW_CODE_MAX) row.code = code;
  }
  return row;
}

const postedRowKeys = new Set<string>();
const postedScriptRowKeys = new Set<string>();

function postOnce(
  keys: Set<string>,
  max: number,
  eventName: string,
  row: Record<string, unknown>,
): boolean {
  const key = [eventName, row.action, row.code, row.component]
    .map((part) => (part == null ? '' : String(part)))
    .join('|');
  if (keys.has(key) || keys.size >= max) return false;
  keys.add(key);
  reportUnsignedDesktopEvent(eventName, row);
  return true;
}

/** Posts a failure row unless the same row was posted already or the page's limit is reached. */
export function postFailureRowOnce(eventName: string, row: Record<string, unknown>): boolean {
  return postOnce(postedRowKeys, FAILURE_ROWS_MAX, eventName, row);
}

/** Posts a "desktop.script_failed" row once per distinct row, at most 50 per page. */
export function postScriptFailedRowOnce(row: Record<string, unknown>): boolean {
  return postOnce(postedScriptRowKeys, SCRIPT_FAILURE_ROWS_MAX, 'desktop.script_failed', row);
}

/** Forgets what this page posted; for tests only. */
export function resetFailureRowsForTests(): void {
  postedRowKeys.clear();
  postedScriptRowKeys.clear();
}

const BUNDLE_FRAME =
  /(?:^|[\s(@])(?:[a-z][a-z0-9+.-]*:\/\/[^/\s]*)?(?:\/[^\s():]*)*\/([\w.-]+\.(?:m?js|tsx?|jsx))(?:\?[^\s():]*)?:(\d+):(\d+)/;

/** The first frame of the stack in one of the interface's own script files: "file:line:col". */
export function topBundleFrame(stack: string | undefined): string | null {
  if (!stack) return null;
  for (const line of stack.split('\n')) {
    const match = BUNDLE_FRAME.exec(line);
    if (match) return `${match[1]}:${match[2]}:${match[3]}`;
  }
  return null;
}

const ANONYMOUS = new Set(['<anonymous>', 'anonymous', 'eval', 'new', 'async', 'Promise', 'Object']);

/** The first named function of a stack (Chrome's "at Name (" or WebKit's "Name@"). */
export function stackComponent(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  for (const line of stack.split('\n')) {
    const match = /^\s*at\s+(?:async\s+)?(?:new\s+)?([^\s(]+)\s+\(/.exec(line) ?? /^\s*([^\s@]+)@/.exec(line);
    if (!match?.[1]) continue;
    const name = match[1].split('.').pop() ?? '';
    const clean = name.replace(/[^\w$]/g, '');
    if (clean && !ANONYMOUS.has(clean)) return clean.slice(0, ROW_WORD_MAX);
  }
  return undefined;
}

export interface ScriptFailedRow {
  kind: 'caught';
  action: string;
  code: 'programming_error';
  component?: string;
  detail: string;
}

/** The row of a programming error that a screen caught and showed. */
export function caughtScriptFailedRow(error: unknown, actionLabel: string): ScriptFailedRow {
  const stack = error instanceof Error ? error.stack : undefined;
  const frame = topBundleFrame(stack);
  const message = failureRowDetail(failureText(error)) ?? 'no_message';
  const row: ScriptFailedRow = {
    kind: 'caught',
    action: failureActionWord(actionLabel),
    code: 'programming_error',
    detail: frame ? `${frame} ${message}` : message,
  };
  const component = stackComponent(stack);
  if (component) row.component = component;
  return row;
}

/** Reports a failure the user was shown; a programming error is also reported as a script failure. */
export function reportFailureShown(error: unknown, actionLabel: string): void {
  try {
    const row = failureShownRow(error, actionLabel);
    postFailureRowOnce('desktop.failure_shown', { ...row });
    if (row.code === 'programming_error') {
      postScriptFailedRowOnce({ ...caughtScriptFailedRow(error, actionLabel) });
    }
  } catch {
    // reporting never fails its caller
  }
}

/** Reports that an action failed, with the scrubbed detail after the code unless told not to. */
export function reportActionFailed(
  actionKey: string,
  error: unknown,
  extra: Record<string, unknown> = {},
  withDetail = true,
): void {
  try {
    const text = failureText(error).trim();
    const row: Record<string, unknown> = {
      ...extra,
      action: actionKey.slice(0, ROW_WORD_MAX).replace(/_+$/, ''),
      code: failureRowCode(error),
    };
    if (withDetail) {
      const code = isProgrammingError(error) ? null : failureCode(text);
      const detail = failureRowDetail(textAfterCode(text, code));
      if (detail) row.detail = detail;
    }
    postFailureRowOnce('desktop.action_failed', row);
  } catch {
    // reporting never fails its caller
  }
}
