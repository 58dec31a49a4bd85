// Script failures outside React's reach (uncaught errors, unhandled rejections) reported as
// small scrubbed rows, once per distinct kind and message, at most 50 per page.
import { useEffect } from 'react';
import { failureRowCode, failureRowDetail, failureText, stackComponent, topBundleFrame } from '../failures';
import { reportUnsignedDesktopEvent } from '../native/unsignedEvents';

export const SCRIPT_FAILURE_KINDS_MAX = 50;

const seen = new Set<string>();

/** The first stack line with URLs cut down to their file names, or why there is none. */
export function stackTopOf(stack: string | undefined): string {
  if (!stack || stack.trim() === '') return 'no_stack';
  const frame = stack
    .split('\n')
    .map((line) => line.trim())
    .find((line) => /^at\s/.test(line) || /@/.test(line));
  if (!frame) return 'no_frames';
  return frame.replace(/[a-z][a-z0-9+.-]*:\/\/[^\s()]*\/([^/\s()]*)/gi, '$1').slice(0, 200);
}

export type ScriptFailureKind = 'error' | 'unhandledrejection';

/** The row for one script failure. */
export function scriptFailedRow(kind: ScriptFailureKind, failure: unknown, message: string): Record<string, unknown> {
  const stack = failure instanceof Error ? failure.stack : undefined;
  const frame = topBundleFrame(stack);
  const scrubbed = failureRowDetail(message);
  const row: Record<string, unknown> = {
    kind,
    code: failureRowCode(failure ?? message),
    detail: frame ? `${frame} ${scrubbed ?? 'no_message'}` : (scrubbed ?? 'no_message'),
  };
  const component = stackComponent(stack);
  if (component) row.component = component;
  if (!frame) row.stackTop = stackTopOf(stack);
  return row;
}

/** Reports a failure unless its kind and message were reported already or the page's limit is reached. */
export function reportScriptFailure(kind: ScriptFailureKind, failure: unknown, message: string): boolean {
  const key = `${kind}\u0000${message}`;
  if (seen.has(key) || seen.size >= SCRIPT_FAILURE_KINDS_MAX) return false;
  seen.add(key);
  try {
    reportUnsignedDesktopEvent('desktop.script_failed', scriptFailedRow(kind, failure, message));
  } catch {
    // reporting never fails the page
  }
  return true;
}

export function resetScriptFailuresForTests(): void {
  seen.clear();
}

/** Listens to the window's error and unhandled-rejection events while mounted. */
export function useScriptFailedRows(): void {
  useEffect(() => {
    const onError = (event: ErrorEvent) => {
      const failure: unknown = event.error ?? event.message;
      reportScriptFailure('error', failure, event.error ? failureText(event.error) : String(event.message ?? ''));
    };
    const onRejection = (event: PromiseRejectionEvent) => {
      reportScriptFailure('unhandledrejection', event.reason, failureText(event.reason));
    };
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, []);
}
