import type { CSSProperties } from 'react';
import { cx } from './cx';

/** A pulsing placeholder bar where content is being read. */
export function QlSkeleton({ width = '100%', height = 12, className }: { width?: CSSProperties['width']; height?: number; className?: string }) {
  return (
    <span
      aria-hidden="true"
      data-ql-skeleton=""
      className={cx('block animate-pulse rounded-ql-sm bg-ql-hover', className)}
      style={{ width, height }}
    />
  );
}
