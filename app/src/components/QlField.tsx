// Form controls: a labelled field frame, text input, text area, select, check box, radio,
// segmented control and tabs, all with help and error lines.
import * as RadioGroup from '@radix-ui/react-radio-group';
import { forwardRef, useId, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from 'react';
import { cx } from './cx';

export interface QlFieldFrameProps {
  label: string;
  hideLabel?: boolean;
  help?: ReactNode;
  error?: ReactNode;
  htmlFor: string;
  noteId: string;
  children: ReactNode;
}

/** Label above, control, then the error (or help) line. */
export function QlFieldFrame({ label, hideLabel, help, error, htmlFor, noteId, children }: QlFieldFrameProps) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={htmlFor} className={cx('text-ql-meta font-medium text-ql-text-2', hideLabel && 'sr-only')}>
        {label}
      </label>
      {children}
      {error || help ? (
        <p id={noteId} className={cx('text-ql-meta', error ? 'text-ql-danger-fg' : 'text-ql-text-3')}>
          {error ?? help}
        </p>
      ) : null}
    </div>
  );
}

/** Controls laid out in a row with a label at the start. */
export function QlFieldRow({ label, children, className }: { label: ReactNode; children: ReactNode; className?: string }) {
  return (
    <div className={cx('flex items-center justify-between gap-3', className)}>
      <span className="text-ql-control text-ql-fg">{label}</span>
      <div className="flex items-center gap-2">{children}</div>
    </div>
  );
}

const CONTROL =
  'w-full rounded-ql-md border bg-ql-raised px-3 text-ql-control text-ql-fg outline-none placeholder:text-ql-text-3 focus:border-ql-accent disabled:opacity-50';

interface Labelled {
  label: string;
  hideLabel?: boolean;
  help?: ReactNode;
  error?: ReactNode;
}

export const QlField = forwardRef<HTMLInputElement, Labelled & InputHTMLAttributes<HTMLInputElement>>(function QlField(
  { label, hideLabel, help, error, id, className, ...rest },
  ref,
) {
  const own = useId();
  const fieldId = id ?? own;
  return (
    <QlFieldFrame label={label} hideLabel={hideLabel} help={help} error={error} htmlFor={fieldId} noteId={`${fieldId}-note`}>
      <input
        ref={ref}
        id={fieldId}
        aria-invalid={error ? true : undefined}
        aria-describedby={error || help ? `${fieldId}-note` : undefined}
        className={cx(CONTROL, 'h-ql-control-md', error ? 'border-ql-danger-border' : 'border-ql-border', className)}
        {...rest}
      />
    </QlFieldFrame>
  );
});

export const QlTextarea = forwardRef<HTMLTextAreaElement, Labelled & TextareaHTMLAttributes<HTMLTextAreaElement>>(function QlTextarea(
  { label, hideLabel, help, error, id, className, ...rest },
  ref,
) {
  const own = useId();
  const fieldId = id ?? own;
  return (
    <QlFieldFrame label={label} hideLabel={hideLabel} help={help} error={error} htmlFor={fieldId} noteId={`${fieldId}-note`}>
      <textarea
        ref={ref}
        id={fieldId}
        aria-invalid={error ? true : undefined}
        aria-describedby={error || help ? `${fieldId}-note` : undefined}
        className={cx(CONTROL, 'min-h-20 py-2', error ? 'border-ql-danger-border' : 'border-ql-border', className)}
        {...rest}
      />
    </QlFieldFrame>
  );
});

export interface QlSelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export const QlSelect = forwardRef<
  HTMLSelectElement,
  Labelled & Omit<SelectHTMLAttributes<HTMLSelectElement>, 'children'> & { options: QlSelectOption[] }
>(function QlSelect({ label, hideLabel, help, error, id, className, options, ...rest }, ref) {
  const own = useId();
  const fieldId = id ?? own;
  return (
    <QlFieldFrame label={label} hideLabel={hideLabel} help={help} error={error} htmlFor={fieldId} noteId={`${fieldId}-note`}>
      <select
        ref={ref}
        id={fieldId}
        aria-invalid={error ? true : undefined}
        className={cx(CONTROL, 'h-ql-control-md', error ? 'border-ql-danger-border' : 'border-ql-border', className)}
        {...rest}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
    </QlFieldFrame>
  );
});

export function QlCheckbox({
  checked,
  onChange,
  label,
  detail,
  disabled,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  detail?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <label className={cx('flex cursor-pointer items-start gap-2', disabled && 'cursor-not-allowed opacity-50')}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
        className="mt-0.5 size-4 shrink-0 accent-[hsl(var(--ql-accent))]"
      />
      <span className="flex flex-col">
        <span className="text-ql-control text-ql-fg">{label}</span>
        {detail ? <span className="text-ql-meta text-ql-text-2">{detail}</span> : null}
      </span>
    </label>
  );
}

/** The drawn mark of a radio choice, for rows that act as radios themselves. */
export function QlRadioMark({ checked }: { checked: boolean }) {
  return (
    <span aria-hidden="true" className={cx('grid size-4 shrink-0 place-items-center rounded-full border', checked ? 'border-ql-accent' : 'border-ql-border-strong')}>
      {checked ? <span className="size-2 rounded-full bg-ql-accent" /> : null}
    </span>
  );
}

export interface QlRadioOption {
  value: string;
  label: ReactNode;
  detail?: ReactNode;
  disabled?: boolean;
}

/** A group of radio choices with details. */
export function QlRadio({
  label,
  value,
  onChange,
  options,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: QlRadioOption[];
}) {
  return (
    <RadioGroup.Root aria-label={label} value={value} onValueChange={onChange} className="flex flex-col gap-2">
      {options.map((option) => (
        <label key={option.value} className={cx('flex cursor-pointer items-start gap-2', option.disabled && 'cursor-not-allowed opacity-50')}>
          <RadioGroup.Item value={option.value} disabled={option.disabled} className="mt-0.5">
            <QlRadioMark checked={value === option.value} />
          </RadioGroup.Item>
          <span className="flex flex-col">
            <span className="text-ql-control text-ql-fg">{option.label}</span>
            {option.detail ? <span className="text-ql-meta text-ql-text-2">{option.detail}</span> : null}
          </span>
        </label>
      ))}
    </RadioGroup.Root>
  );
}

/** A few mutually exclusive options as one compact control. */
export function QlSegmented<T extends string>({
  label,
  value,
  onChange,
  options,
}: {
  label: string;
  value: T;
  onChange: (value: T) => void;
  options: { value: T; label: ReactNode }[];
}) {
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-ql-md bg-ql-subtle p-0.5">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={value === option.value}
          onClick={() => onChange(option.value)}
          className={cx(
            'h-ql-control-sm rounded-ql-sm px-2.5 text-ql-meta font-medium',
            value === option.value ? 'bg-ql-raised text-ql-fg shadow-ql-button-neutral' : 'text-ql-text-2 hover:text-ql-fg',
          )}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

/** Tabs over panels; arrow keys move between tabs. */
export function QlTabs<T extends string>({
  label,
  value,
  onChange,
  tabs,
}: {
  label: string;
  value: T;
  onChange: (value: T) => void;
  tabs: { value: T; label: ReactNode }[];
}) {
  const id = useId();
  return (
    <div
      role="tablist"
      aria-label={label}
      className="flex gap-1 border-b border-ql-border"
      onKeyDown={(event) => {
        if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
        const index = tabs.findIndex((tab) => tab.value === value);
        const next = tabs[(index + (event.key === 'ArrowRight' ? 1 : -1) + tabs.length) % tabs.length];
        if (next) {
          event.preventDefault();
          onChange(next.value);
          requestAnimationFrame(() => document.getElementById(`${id}-${next.value}`)?.focus());
        }
      }}
    >
      {tabs.map((tab) => (
        <button
          key={tab.value}
          id={`${id}-${tab.value}`}
          type="button"
          role="tab"
          aria-selected={value === tab.value}
          tabIndex={value === tab.value ? 0 : -1}
          onClick={() => onChange(tab.value)}
          className={cx(
            '-mb-px h-ql-control-md border-b-2 px-3 text-ql-control',
            value === tab.value ? 'border-ql-accent font-medium text-ql-fg' : 'border-transparent text-ql-text-2 hover:text-ql-fg',
          )}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
