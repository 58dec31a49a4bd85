import { forwardRef, type ReactNode } from 'react';
import { cx } from './cx';
import { QlButton, type QlButtonProps } from './QlButton';

export interface QlIconButtonProps extends Omit<QlButtonProps, 'icon' | 'children' | 'tooltip'> {
  icon: ReactNode;
  /** The button's name, spoken and shown as its tooltip. */
  label: string;
}

/** An icon-only button; its label is its accessible name and its tooltip. */
export const QlIconButton = forwardRef<HTMLButtonElement, QlIconButtonProps>(function QlIconButton(
  { icon, label, variant = 'ghost', size = 'md', className, ...rest },
  ref,
) {
  return (
    <QlButton
      ref={ref}
      variant={variant}
      size={size}
      aria-label={label}
      tooltip={label}
      icon={icon}
      className={cx(size === 'sm' ? 'w-ql-control-sm px-0' : 'w-ql-control-md px-0', className)}
      {...rest}
    />
  );
});
