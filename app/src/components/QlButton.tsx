// The interface's one button: variants and sizes from the design tokens, plus the product's
// rules for busy, done and disabled-with-a-reason states.
import {
  forwardRef,
  useEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { cx } from './cx';
import { QlDrawnCheck } from './QlDrawnCheck';
import { QlSpinner } from './QlSpinner';
import { QlTooltip, type TooltipPosition } from './QlTooltip';

export const BUTTON_LATE_AFTER_MS = 150;

export type QlButtonVariant = 'primary' | 'secondary' | 'ghost' | 'link' | 'danger';
export type QlButtonSize = 'sm' | 'md';

export interface QlButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'disabled'> {
  variant?: QlButtonVariant;
  size?: QlButtonSize;
  loading?: boolean;
  /** How long loading waits before the spinner replaces the content. */
  lateAfter?: number;
  done?: boolean;
  doneLabel?: string;
  announceDone?: boolean;
  pressed?: boolean;
  disabled?: boolean;
  disabledReason?: string;
  icon?: ReactNode;
  trailingIcon?: ReactNode;
  tooltip?: ReactNode;
  shortcut?: string;
  tooltipPosition?: TooltipPosition;
}

const VARIANT_CLASSES: Record<QlButtonVariant, string> = {
  primary:
    'bg-ql-accent text-ql-accent-fg shadow-[0_2px_0_0_hsl(var(--ql-accent-edge))] hover:-translate-y-px',
  secondary: 'bg-ql-raised text-ql-fg border border-ql-border-strong shadow-ql-button-neutral hover:bg-ql-hover',
  ghost: 'bg-transparent text-ql-text-2 hover:bg-ql-hover hover:text-ql-fg',
  link: 'bg-transparent text-ql-info-fg hover:underline px-0',
  danger: 'bg-ql-danger-bg text-ql-danger-fg border border-ql-danger-border hover:bg-ql-hover',
};

const SIZE_CLASSES: Record<QlButtonSize, string> = {
  sm: 'h-ql-control-sm px-2 gap-1.5 text-ql-meta',
  md: 'h-ql-control-md px-3 gap-2 text-ql-control',
};

export const QlButton = forwardRef<HTMLButtonElement, QlButtonProps>(function QlButton(
  {
    variant = 'secondary',
    size = 'md',
    loading = false,
    lateAfter = BUTTON_LATE_AFTER_MS,
    done = false,
    doneLabel,
    announceDone = true,
    pressed,
    disabled = false,
    disabledReason,
    icon,
    trailingIcon,
    tooltip,
    shortcut,
    tooltipPosition,
    type = 'button',
    onClick,
    className,
    children,
    ...rest
  },
  ref,
) {
  const [late, setLate] = useState(false);
  const [doneRound, setDoneRound] = useState(0);
  const wasDone = useRef(false);

  useEffect(() => {
    if (!loading) {
      setLate(false);
      return;
    }
    const timer = setTimeout(() => setLate(true), Math.max(0, lateAfter));
    return () => clearTimeout(timer);
  }, [loading, lateAfter]);

  useEffect(() => {
    if (done && !wasDone.current) setDoneRound((n) => n + 1);
    wasDone.current = done;
  }, [done]);

  const inert = disabled || loading;
  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    if (inert) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    onClick?.(event);
  };

  const iconSize = size === 'sm' ? 'size-3.5' : 'size-4';
  let body: ReactNode;
  if (loading && late) {
    body = <QlSpinner size={size === 'sm' ? 14 : 16} />;
  } else if (done && doneLabel) {
    body = (
      <>
        <QlDrawnCheck key={doneRound} size={size === 'sm' ? 14 : 16} />
        <span>{doneLabel}</span>
      </>
    );
  } else {
    body = (
      <>
        {icon ? <span className={cx('inline-flex shrink-0', iconSize)}>{icon}</span> : null}
        {children != null && children !== false ? <span className="truncate">{children}</span> : null}
        {trailingIcon ? <span className={cx('inline-flex shrink-0', iconSize)}>{trailingIcon}</span> : null}
      </>
    );
  }

  const button = (
    <button
      ref={ref}
      type={type}
      aria-disabled={inert || undefined}
      aria-busy={loading || undefined}
      aria-pressed={pressed}
      aria-keyshortcuts={shortcut}
      data-variant={variant}
      data-size={size}
      data-loading={loading ? '' : undefined}
      data-done={done ? '' : undefined}
      onClick={handleClick}
      className={cx(
        'relative inline-flex select-none items-center justify-center whitespace-nowrap rounded-ql-md font-medium',
        'transition-[background-color,color,transform,box-shadow] duration-ql-fast',
        'focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-ql-focus',
        VARIANT_CLASSES[variant],
        SIZE_CLASSES[size],
        disabled && 'opacity-50 cursor-not-allowed hover:translate-y-0',
        loading && 'cursor-progress',
        className,
      )}
      {...rest}
    >
      {body}
      {done && doneLabel && announceDone ? (
        <span className="sr-only" role="status" aria-live="polite">
          {doneLabel}
        </span>
      ) : null}
    </button>
  );

  const tip = disabled && disabledReason ? disabledReason : tooltip;
  return (
    <QlTooltip content={tip ?? (shortcut && typeof children === 'string' ? children : undefined)} shortcut={shortcut} position={tooltipPosition}>
      {button}
    </QlTooltip>
  );
});
