import type { ReactNode } from 'react';
import { cx } from './cx';

/** A key or key combination as it appears on the keyboard. */
export function QlKbd({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd
      className={cx(
        'font-ql-mono inline-flex items-center rounded-ql-sm border border-ql-border px-1 text-ql-micro text-ql-text-3',
        className,
      )}
    >
      {children}
    </kbd>
  );
}
