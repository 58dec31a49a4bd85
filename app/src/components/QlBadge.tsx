import type { ReactNode } from 'react';
import { cx } from './cx';
import type { Tone } from './modal/Modal';

const TONES: Record<Tone, string> = {
  neutral: 'bg-ql-subtle text-ql-text-2',
  accent: 'bg-ql-accent-bg text-ql-accent-text',
  success: 'bg-ql-success-bg text-ql-success-fg',
  warning: 'bg-ql-warning-bg text-ql-warning-fg',
  danger: 'bg-ql-danger-bg text-ql-danger-fg',
  info: 'bg-ql-info-bg text-ql-info-fg',
};

/** A small label beside a title or a choice. */
export function QlBadge({ tone = 'neutral', children, className }: { tone?: Tone; children: ReactNode; className?: string }) {
  return (
    <span
      data-tone={tone}
      className={cx('inline-flex items-center rounded-ql-badge px-1.5 text-ql-micro font-medium', TONES[tone], className)}
    >
      {children}
    </span>
  );
}

export type StatusKind = 'ok' | 'working' | 'warning' | 'failed' | 'off';

const DOT: Record<StatusKind, string> = {
  ok: 'bg-ql-done',
  working: 'bg-ql-info-fg ql-dot-pulse',
  warning: 'bg-ql-warn',
  failed: 'bg-ql-fail',
  off: 'bg-ql-text-off',
};

/** An 8-pixel dot in the colour of a state. */
export function StatusDot({ status, label }: { status: StatusKind; label?: string }) {
  return (
    <span
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cx('inline-block size-2 shrink-0 rounded-full', DOT[status])}
    />
  );
}

const STATUS_TONE: Record<StatusKind, Tone> = {
  ok: 'success',
  working: 'info',
  warning: 'warning',
  failed: 'danger',
  off: 'neutral',
};

/** A badge led by a status dot. */
export function QlStatusBadge({ status, children }: { status: StatusKind; children: ReactNode }) {
  return (
    <QlBadge tone={STATUS_TONE[status]} className="gap-1">
      <StatusDot status={status} />
      {children}
    </QlBadge>
  );
}
