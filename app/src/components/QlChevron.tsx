import { ChevronIcon } from './icons';
import { cx } from './cx';

/** A chevron that points down when open and right when closed. */
export function QlChevron({ open, size = 14, className }: { open: boolean; size?: number; className?: string }) {
  return (
    <span className={cx('inline-flex transition-transform duration-ql-fast', !open && '-rotate-90', className)} aria-hidden="true">
      <ChevronIcon size={size} />
    </span>
  );
}
