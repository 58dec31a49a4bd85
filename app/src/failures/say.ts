// The one path from a failure to the screen: report it as shown, then toast its description.
import { TEXT } from '../text';
import { failureText } from './code';
import { describeFailure, type DescribeOptions, type FailureDescription } from './describe';
import { reportActionFailed, reportFailureShown } from './rows';
import { Toast, type ToastAction } from './toast';

export const PROJECT_FOLDER_MISSING_TOAST_GAP_MS = 30_000;
let lastFolderMissingToastAt: number | null = null;

export interface ToastFailureOptions {
  inbox?: boolean;
  action?: ToastAction;
}

/** Shows a description as an error toast that stays until dismissed; returns its id or "". */
export function toastFailure(description: FailureDescription, options: ToastFailureOptions = {}): string {
  if (description.reference?.includes('project_folder_missing')) {
    const now = Date.now();
    if (lastFolderMissingToastAt !== null && now - lastFolderMissingToastAt < PROJECT_FOLDER_MISSING_TOAST_GAP_MS) {
      return '';
    }
    lastFolderMissingToastAt = now;
  }
  return Toast.error(description.title, {
    detail: description.detail ?? undefined,
    reference: description.reference ?? undefined,
    inbox: options.inbox,
    actionLabel: options.action?.label,
    onAction: options.action?.run,
  });
}

export interface SayFailureOptions extends DescribeOptions {
  inbox?: boolean;
  /** A way out offered on the toast (for example "Locate folder"). */
  recovery?: ToastAction;
}

/** Reports the failure as shown, then toasts its description; returns the toast id or "". */
export function sayFailure(error: unknown, actionLabel: string, options: SayFailureOptions = {}): string {
  reportFailureShown(error, actionLabel);
  const { inbox, recovery, ...describe } = options;
  return toastFailure(describeFailure(error, actionLabel, describe), { inbox, action: recovery });
}

/** Reports the failure as shown, then toasts the caller's own sentence for it. */
export function sayFailureText(
  error: unknown,
  actionLabel: string,
  text: string,
  options: { inbox?: boolean; recovery?: ToastAction } = {},
): string {
  reportFailureShown(error, actionLabel);
  const reference = failureText(error).trim();
  return Toast.error(TEXT.failure.didntWork(actionLabel), {
    detail: text,
    reference: reference || undefined,
    inbox: options.inbox,
    actionLabel: options.recovery?.label,
    onAction: options.recovery?.run,
  });
}

/** Reports an action failure (with the caller's extra fields), then toasts its description. */
export function sayActionFailed(
  actionKey: string,
  error: unknown,
  actionLabel: string,
  options: DescribeOptions & { inbox?: boolean; extra?: Record<string, unknown> } = {},
): string {
  const { inbox, extra, ...describe } = options;
  reportActionFailed(actionKey, error, extra ?? {});
  return toastFailure(describeFailure(error, actionLabel, describe), { inbox });
}

/** Forgets the last folder-missing toast; for tests only. */
export function resetSayFailureForTests(): void {
  lastFolderMissingToastAt = null;
}
