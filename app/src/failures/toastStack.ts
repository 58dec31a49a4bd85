// The list of toasts behind the toast region: order, repeats, the visible limit and the
// timers that remove toasts, paused while the user is looking at or working in the region.

export type ToastVariant = 'default' | 'info' | 'success' | 'warning' | 'error';

export const TOAST_MIN_MS = 5_000;
export const TOAST_WITH_ACTION_MIN_MS = 8_000;
export const TOAST_VISIBLE_MAX = 4;
/** A paused toast keeps at least this long when the pause ends, so it can still be read. */
export const TOAST_RESUME_MIN_MS = 1_500;

export interface ToastInput {
  message: string;
  variant?: ToastVariant;
  /** Requested duration; 0 keeps the toast until it is dismissed. */
  durationMs?: number;
  title?: string;
  detail?: string;
  actionLabel?: string;
  onAction?: () => void;
  /** File the toast into the in-app inbox as well. */
  inbox?: boolean;
  /** Raw failure text shown under Details (error toasts). */
  reference?: string;
}

export interface ToastRecord {
  id: string;
  message: string;
  variant: ToastVariant;
  /** 0 means the toast stays until dismissed. */
  durationMs: number;
  title?: string;
  detail?: string;
  actionLabel?: string;
  onAction?: () => void;
  inbox: boolean;
  reference?: string;
  /** How many times this toast was shown again while listed. */
  seq: number;
}

/** How long a toast stays: 0 means until dismissed. */
export function toastDurationMs(
  variant: ToastVariant,
  requested: number | undefined,
  hasAction: boolean,
): number {
  if (requested === 0) return 0;
  if (requested === undefined && variant === 'error') return 0;
  const minimum = variant === 'warning' || hasAction ? TOAST_WITH_ACTION_MIN_MS : TOAST_MIN_MS;
  return Math.max(requested ?? 0, minimum);
}

export type PauseReason = 'pointer' | 'focus' | 'background';

export interface ToastStackClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: ToastStackClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface ToastStackOptions {
  clock?: ToastStackClock;
  mintId?: () => string;
  /** Called with the toast a timer removed. */
  onExpire?: (toast: ToastRecord) => void;
}

export interface ToastStack {
  show(input: ToastInput): ToastRecord;
  hide(id: string): boolean;
  /** Every listed toast, newest first. */
  list(): readonly ToastRecord[];
  visible(): readonly ToastRecord[];
  hiddenCount(): number;
  setPaused(reason: PauseReason, paused: boolean): void;
  isPaused(): boolean;
  /** Time left on a toast's timer (null for toasts without a running or paused timer). */
  remainingMs(id: string): number | null;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

interface TimerState {
  remaining: number;
  startedAt: number | null;
  handle: unknown;
}

function randomId(): string {
  try {
    return globalThis.crypto.randomUUID();
  } catch {
    return `t${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
  }
}

function sameToast(a: ToastRecord, input: Required<Pick<ToastRecord, 'variant' | 'message'>> & ToastInput) {
  return (
    a.variant === input.variant &&
    a.message === input.message &&
    (a.title ?? '') === (input.title ?? '') &&
    (a.detail ?? '') === (input.detail ?? '')
  );
}

export function createToastStack(options: ToastStackOptions = {}): ToastStack {
  const clock = options.clock ?? realClock;
  const mintId = options.mintId ?? randomId;
  let toasts: ToastRecord[] = [];
  const timers = new Map<string, TimerState>();
  const pauses = new Set<PauseReason>();
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // a broken listener must not stop the others
      }
    }
  };

  const stopTimer = (id: string) => {
    const timer = timers.get(id);
    if (!timer) return;
    if (timer.handle !== null) clock.clearTimeout(timer.handle);
    timers.delete(id);
  };

  const expire = (id: string) => {
    const toast = toasts.find((t) => t.id === id);
    timers.delete(id);
    if (!toast) return;
    toasts = toasts.filter((t) => t.id !== id);
    sync();
    notify();
    options.onExpire?.(toast);
  };

  const run = (id: string, timer: TimerState) => {
    timer.startedAt = clock.now();
    timer.handle = clock.setTimeout(() => expire(id), timer.remaining);
  };

  // Starts the timers of visible toasts and stops those of toasts pushed out of view.
  const sync = () => {
    const visibleIds = new Set(toasts.slice(0, TOAST_VISIBLE_MAX).map((t) => t.id));
    for (const id of [...timers.keys()]) {
      if (visibleIds.has(id)) continue;
      const timer = timers.get(id);
      if (timer && timer.handle !== null) {
        clock.clearTimeout(timer.handle);
        if (timer.startedAt !== null) timer.remaining -= clock.now() - timer.startedAt;
        timer.handle = null;
        timer.startedAt = null;
      }
    }
    for (const toast of toasts.slice(0, TOAST_VISIBLE_MAX)) {
      if (toast.durationMs <= 0) continue;
      let timer = timers.get(toast.id);
      if (!timer) {
        timer = { remaining: toast.durationMs, startedAt: null, handle: null };
        timers.set(toast.id, timer);
      }
      if (timer.handle === null && pauses.size === 0) run(toast.id, timer);
    }
  };

  const pauseAll = () => {
    for (const timer of timers.values()) {
      if (timer.handle === null) continue;
      clock.clearTimeout(timer.handle);
      const left = timer.remaining - (clock.now() - (timer.startedAt ?? clock.now()));
      timer.remaining = Math.max(TOAST_RESUME_MIN_MS, left);
      timer.handle = null;
      timer.startedAt = null;
    }
  };

  return {
    show(input) {
      const variant = input.variant ?? 'default';
      const hasAction = Boolean(input.actionLabel && input.onAction);
      const durationMs = toastDurationMs(variant, input.durationMs, hasAction);
      const existing = toasts.find((t) => sameToast(t, { ...input, variant }));
      let record: ToastRecord;
      if (existing) {
        stopTimer(existing.id);
        record = {
          ...existing,
          durationMs,
          actionLabel: input.actionLabel,
          onAction: input.onAction,
          inbox: existing.inbox || Boolean(input.inbox),
          reference: input.reference ?? existing.reference,
          seq: existing.seq + 1,
        };
        toasts = [record, ...toasts.filter((t) => t.id !== existing.id)];
      } else {
        record = {
          id: mintId(),
          message: input.message,
          variant,
          durationMs,
          title: input.title,
          detail: input.detail,
          actionLabel: input.actionLabel,
          onAction: input.onAction,
          inbox: Boolean(input.inbox),
          reference: input.reference,
          seq: 0,
        };
        toasts = [record, ...toasts];
      }
      sync();
      notify();
      return record;
    },
    hide(id) {
      if (!toasts.some((t) => t.id === id)) return false;
      stopTimer(id);
      toasts = toasts.filter((t) => t.id !== id);
      sync();
      notify();
      return true;
    },
    list: () => toasts,
    visible: () => toasts.slice(0, TOAST_VISIBLE_MAX),
    hiddenCount: () => Math.max(0, toasts.length - TOAST_VISIBLE_MAX),
    setPaused(reason, paused) {
      const was = pauses.size > 0;
      if (paused) pauses.add(reason);
      else pauses.delete(reason);
      const now = pauses.size > 0;
      if (!was && now) pauseAll();
      if (was && !now) sync();
    },
    isPaused: () => pauses.size > 0,
    remainingMs(id) {
      const timer = timers.get(id);
      if (!timer) return null;
      if (timer.handle === null || timer.startedAt === null) return timer.remaining;
      return timer.remaining - (clock.now() - timer.startedAt);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      for (const id of [...timers.keys()]) stopTimer(id);
      listeners.clear();
    },
  };
}
