// Progress and quantities: bars, meters, numbers, stat tiles and a small line chart.
import type { ReactNode } from 'react';
import { groupDigits } from '../text';
import { cx } from './cx';

const clamp01 = (n: number) => (Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0);

/** A progress bar; without a value it slides (work of unknown length). */
export function QlProgress({ value, label, className }: { value?: number | null; label: string; className?: string }) {
  if (value == null) {
    return <div role="progressbar" aria-label={label} className={cx('ql-indeterminate', className)} />;
  }
  const percent = Math.round(clamp01(value) * 100);
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className={cx('h-[3px] overflow-hidden rounded-full bg-ql-hover', className)}
    >
      <div className="h-full rounded-full bg-ql-accent transition-[width] duration-ql-slow" style={{ width: `${percent}%` }} />
    </div>
  );
}

export type MeterTone = 'neutral' | 'accent' | 'warning' | 'danger' | 'success';
const METER_FILL: Record<MeterTone, string> = {
  neutral: 'bg-ql-text-2',
  accent: 'bg-ql-accent',
  warning: 'bg-ql-warn',
  danger: 'bg-ql-fail',
  success: 'bg-ql-done',
};

/** How full something is (0 to 1). */
export function QlMeter({ value, label, tone = 'accent', className }: { value: number; label: string; tone?: MeterTone; className?: string }) {
  const percent = Math.round(clamp01(value) * 100);
  return (
    <div role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} className={cx('h-1.5 overflow-hidden rounded-full bg-ql-hover', className)}>
      <div className={cx('h-full rounded-full', METER_FILL[tone])} style={{ width: `${percent}%` }} />
    </div>
  );
}

/** Several parts of one whole side by side. */
export function QlStackedMeter({
  parts,
  label,
  className,
}: {
  parts: { value: number; tone: MeterTone; label: string }[];
  label: string;
  className?: string;
}) {
  const total = parts.reduce((sum, part) => sum + Math.max(0, part.value), 0) || 1;
  return (
    <div role="img" aria-label={`${label}: ${parts.map((p) => p.label).join(', ')}`} className={cx('flex h-1.5 overflow-hidden rounded-full bg-ql-hover', className)}>
      {parts.map((part, index) => (
        <div key={index} className={METER_FILL[part.tone]} style={{ width: `${(Math.max(0, part.value) / total) * 100}%` }} />
      ))}
    </div>
  );
}

/** A number with English digit grouping and tabular figures. */
export function QlNumber({ value, className }: { value: number; className?: string }) {
  return <span className={cx('tabular-nums', className)}>{groupDigits(value)}</span>;
}

/** A small line chart of recent values. */
export function QlSparkline({ values, label, width = 80, height = 24 }: { values: number[]; label: string; width?: number; height?: number }) {
  if (values.length < 2) return null;
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const span = hi - lo || 1;
  const points = values
    .map((v, i) => `${(i / (values.length - 1)) * width},${height - ((v - lo) / span) * (height - 2) - 1}`)
    .join(' ');
  return (
    <svg width={width} height={height} role="img" aria-label={label}>
      <polyline points={points} fill="none" stroke="hsl(var(--ql-chart-line))" strokeWidth={1.5} strokeLinejoin="round" />
    </svg>
  );
}

/** A labelled figure with an optional note and sparkline. */
export function QlStatTile({ label, value, note, trend }: { label: string; value: ReactNode; note?: ReactNode; trend?: ReactNode }) {
  return (
    <div className="flex flex-col gap-1 rounded-ql-card border border-ql-border bg-ql-raised p-3">
      <span className="text-ql-meta text-ql-text-3">{label}</span>
      <span className="text-ql-display-s font-semibold tabular-nums">{value}</span>
      {note ? <span className="text-ql-meta text-ql-text-2">{note}</span> : null}
      {trend}
    </div>
  );
}
