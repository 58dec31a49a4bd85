// The page-wide toast calls. The toast region registers its functions when it mounts; calls
// made before that show nothing, unless the page holds them for a region still loading.
import type { ToastInput, ToastVariant } from './toastStack';

export type ToastOptions = Omit<ToastInput, 'message' | 'variant'>;

export interface ToastAction {
  label: string;
  run: () => void;
}

interface ToastFunctions {
  show(input: ToastInput): string;
  hide(id: string): void;
}

let functions: ToastFunctions | null = null;

// Toasts asked for while the start-up view waits for the region's code; shown when it mounts.
const HELD_MAX = 8;
let held: Array<{ id: string; input: ToastInput }> | null = null;
let heldCount = 0;

const holdingFunctions: ToastFunctions = {
  show(input) {
    const id = `held-${++heldCount}`;
    if (held && held.length < HELD_MAX) held.push({ id, input });
    return id;
  },
  hide(id) {
    if (held) held = held.filter((entry) => entry.id !== id);
  },
};
let errorAction: ((input: ToastInput) => ToastAction | null) | null = null;
let inboxListener: ((input: ToastInput) => void) | null = null;

function show(message: string, options: ToastOptions & { variant?: ToastVariant } = {}): string {
  const current = functions;
  if (!current) return '';
  let input: ToastInput = { ...options, message };
  if (input.variant === 'error' && !(input.actionLabel && input.onAction) && errorAction) {
    try {
      const action = errorAction(input);
      if (action) input = { ...input, actionLabel: action.label, onAction: action.run };
    } catch {
      // an error toast shows without an action rather than not at all
    }
  }
  let id = '';
  try {
    id = current.show(input);
  } catch {
    return '';
  }
  if (input.inbox && inboxListener) {
    try {
      inboxListener(input);
    } catch {
      // filing into the inbox is best effort
    }
  }
  return id;
}

export const Toast = {
  /** Shows a toast; returns its id, or "" when no toast region is mounted. */
  show,
  success: (message: string, options: ToastOptions = {}) => show(message, { ...options, variant: 'success' }),
  error: (message: string, options: ToastOptions = {}) => show(message, { ...options, variant: 'error' }),
  warning: (message: string, options: ToastOptions = {}) => show(message, { ...options, variant: 'warning' }),
  info: (message: string, options: ToastOptions = {}) => show(message, { ...options, variant: 'info' }),
  hide(id: string): void {
    if (id) functions?.hide(id);
  },
  /** Used by the toast region; passing null clears the region's functions. */
  setFunctions(next: ToastFunctions | null): void {
    functions = next;
    if (!next || !held) return;
    const waiting = held;
    held = null;
    for (const entry of waiting) {
      try {
        next.show(entry.input);
      } catch {
        // one held toast that cannot show must not keep the others back
      }
    }
  },
  /** Keeps toasts asked for before the region mounts, to show them when it does. */
  holdUntilRegion(): void {
    if (functions) return;
    held ??= [];
    functions = holdingFunctions;
  },
  /** Gives error toasts without an action of their own their action (the shell's report). */
  setErrorAction(next: ((input: ToastInput) => ToastAction | null) | null): void {
    errorAction = next;
  },
  /** Receives every toast shown with `inbox`. */
  setInboxListener(next: ((input: ToastInput) => void) | null): void {
    inboxListener = next;
  },
  /** True while a toast region is mounted. */
  isMounted(): boolean {
    return functions !== null && functions !== holdingFunctions;
  },
};

/** The functions currently registered; lets a region clear them only if they are still its own. */
export function registeredToastFunctions(): ToastFunctions | null {
  return functions;
}
