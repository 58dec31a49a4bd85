import { cx } from './cx';

export interface QlSpinnerProps {
  size?: number;
  className?: string;
  /** Spoken name; without one the spinner is decoration beside a text that says what waits. */
  label?: string;
}

/** A turning ring in the current text colour. */
export function QlSpinner({ size = 16, className, label }: QlSpinnerProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      className={cx('animate-spin', className)}
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      data-ql-spinner=""
    >
      <circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" strokeOpacity="0.25" strokeWidth="2" />
      <path d="M14 8a6 6 0 0 0-6-6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}
