// A date field that reads what people type ("22nd Nov", "11/22"), with an optional time and
// a calendar that works from the keyboard.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { TEXT } from '../../text';
import { cx } from '../cx';
import { CalendarIcon } from '../icons';
import { QlTooltip } from '../QlTooltip';
import {
  addDays,
  addMonths,
  clampDay,
  firstDayOfWeek,
  formatDay,
  isoDay,
  parseTypedDay,
  parseTypedTime,
  splitDay,
  todayIso,
} from './days';

export const CALENDAR_WIDTH = 260;
const CALENDAR_GAP = 4;
const CALENDAR_NEEDS_BELOW = 338;
const EDGE = 8;

export interface QlDateFieldProps {
  label: string;
  hideLabel?: boolean;
  /** "YYYY-MM-DD", or with `time` "YYYY-MM-DDTHH:MM"; "" for no value. */
  value: string;
  onChange: (value: string) => void;
  min?: string;
  max?: string;
  time?: boolean;
  defaultTime?: string | ((day: string) => string);
  help?: string;
  error?: string;
  placeholder?: string;
  size?: 'sm' | 'md';
  disabled?: boolean;
  disabledReason?: string;
  id?: string;
  testId?: string;
  locale?: string;
}

function dayPart(value: string): string {
  return value.slice(0, 10);
}

function timePart(value: string): string | null {
  const match = /T(\d{2}:\d{2})$/.exec(value);
  return match ? match[1]! : null;
}

function timeExample(locale?: string): string {
  return new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' }).format(new Date(2001, 0, 1, 9, 30));
}

export function QlDateField({
  label,
  hideLabel = false,
  value,
  onChange,
  min,
  max,
  time = false,
  defaultTime = '00:00',
  help,
  error,
  placeholder,
  size = 'md',
  disabled = false,
  disabledReason,
  id,
  testId,
  locale,
}: QlDateFieldProps) {
  const ownId = useId();
  const fieldId = id ?? `${ownId}-day`;
  const fieldRef = useRef<HTMLInputElement>(null);
  const day = splitDay(dayPart(value)) ? dayPart(value) : '';
  const valueTime = time ? timePart(value) : null;
  const [text, setText] = useState(day ? formatDay(day, locale) : '');
  const [timeText, setTimeText] = useState(valueTime ?? '');
  const [pendingTime, setPendingTime] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [calendar, setCalendar] = useState<{ focusGrid: boolean } | null>(null);

  useEffect(() => {
    setText(day ? formatDay(day, locale) : '');
  }, [day, locale]);
  useEffect(() => {
    if (valueTime) setTimeText(valueTime);
  }, [valueTime]);

  const today = todayIso();
  const defaultTimeFor = (d: string) => (typeof defaultTime === 'function' ? defaultTime(d) : defaultTime);
  const withTime = (d: string) => (time ? `${d}T${valueTime ?? pendingTime ?? defaultTimeFor(d)}` : d);

  const pick = (d: string) => {
    setMessage(null);
    setText(formatDay(d, locale));
    onChange(withTime(d));
  };

  const commitDay = () => {
    const typed = text.trim();
    if (typed === '') {
      setMessage(null);
      if (value !== '') onChange('');
      return;
    }
    if (day && typed === formatDay(day, locale)) return;
    const defaultYear = Number((day || today).slice(0, 4));
    const parsed = parseTypedDay(typed, defaultYear, locale);
    if (!parsed) {
      setMessage(TEXT.dateField.typeDateLike(formatDay(day || today, locale)));
      return;
    }
    if (min && parsed < min) {
      setMessage(TEXT.dateField.onOrAfter(formatDay(min, locale)));
      return;
    }
    if (max && parsed > max) {
      setMessage(TEXT.dateField.onOrBefore(formatDay(max, locale)));
      return;
    }
    pick(parsed);
  };

  const commitTime = () => {
    const typed = timeText.trim();
    let next: string | null;
    if (typed === '') next = day ? defaultTimeFor(day) : null;
    else next = parseTypedTime(typed);
    if (typed !== '' && !next) {
      setMessage(TEXT.dateField.typeTimeLike(timeExample(locale)));
      return;
    }
    setMessage(null);
    if (!day) {
      setPendingTime(next);
      return;
    }
    if (next) {
      setTimeText(next);
      onChange(`${day}T${next}`);
    }
  };

  const initialCalendarDay = () => {
    const typed = parseTypedDay(text, Number((day || today).slice(0, 4)), locale);
    return clampDay(typed ?? (day || today), min, max);
  };

  const shownPlaceholder = placeholder ?? TEXT.dateField.placeholder(formatDay(clampDay(today, min, max), locale));
  const shownMessage = message ?? error;
  const heightClass = size === 'sm' ? 'h-ql-control-sm text-ql-meta' : 'h-ql-control-md text-ql-control';

  const field = (
    <div className={cx('flex flex-col gap-1', disabled && 'opacity-50')} data-testid={testId}>
      <label htmlFor={fieldId} className={cx('text-ql-meta font-medium text-ql-text-2', hideLabel && 'sr-only')}>
        {label}
      </label>
      <div className="flex items-center gap-2">
        <div className={cx('relative flex flex-1 items-center rounded-ql-md border bg-ql-raised', shownMessage ? 'border-ql-danger-border' : 'border-ql-border')}>
          <input
            ref={fieldRef}
            id={fieldId}
            type="text"
            value={text}
            disabled={disabled}
            placeholder={shownPlaceholder}
            aria-invalid={shownMessage ? true : undefined}
            aria-describedby={shownMessage || help ? `${ownId}-note` : undefined}
            onChange={(event) => setText(event.target.value)}
            onBlur={commitDay}
            onClick={() => !disabled && setCalendar({ focusGrid: false })}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                commitDay();
              } else if (event.key === 'ArrowDown') {
                event.preventDefault();
                setCalendar({ focusGrid: true });
              }
            }}
            className={cx('w-full bg-transparent px-3 text-ql-fg outline-none', heightClass)}
          />
          <button
            type="button"
            aria-label={TEXT.dateField.chooseDate}
            disabled={disabled}
            onClick={(event) => setCalendar({ focusGrid: event.detail === 0 })}
            className="mr-1 grid size-7 place-items-center rounded-ql-sm text-ql-text-3 hover:bg-ql-hover"
          >
            <CalendarIcon size={size === 'sm' ? 14 : 16} />
          </button>
        </div>
        {time ? (
          <input
            type="text"
            aria-label={TEXT.dateField.time}
            value={timeText}
            disabled={disabled}
            placeholder={typeof defaultTime === 'string' ? defaultTime : undefined}
            onChange={(event) => setTimeText(event.target.value)}
            onBlur={commitTime}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                commitTime();
              }
            }}
            style={{ width: size === 'sm' ? 84 : 96 }}
            className={cx('rounded-ql-md border border-ql-border bg-ql-raised px-2 text-ql-fg outline-none', heightClass)}
          />
        ) : null}
      </div>
      {shownMessage || help ? (
        <p id={`${ownId}-note`} className={cx('text-ql-meta', shownMessage ? 'text-ql-danger-fg' : 'text-ql-text-3')}>
          {shownMessage ?? help}
        </p>
      ) : null}
      {calendar ? (
        <Calendar
          anchor={fieldRef}
          initial={initialCalendarDay()}
          selected={day || null}
          today={today}
          min={min}
          max={max}
          focusGrid={calendar.focusGrid}
          locale={locale}
          canClear={value !== ''}
          onPick={(d) => {
            pick(d);
            setCalendar(null);
            fieldRef.current?.focus();
          }}
          onClear={() => {
            setText('');
            setMessage(null);
            onChange('');
            setCalendar(null);
          }}
          onClose={(refocus) => {
            setCalendar(null);
            if (refocus) fieldRef.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
  if (disabled && disabledReason) return <QlTooltip content={disabledReason}>{field}</QlTooltip>;
  return field;
}

interface CalendarProps {
  anchor: RefObject<HTMLInputElement | null>;
  initial: string;
  selected: string | null;
  today: string;
  min?: string;
  max?: string;
  focusGrid: boolean;
  locale?: string;
  canClear: boolean;
  onPick: (day: string) => void;
  onClear: () => void;
  onClose: (refocus: boolean) => void;
}

function Calendar({ anchor, initial, selected, today, min, max, focusGrid, locale, canClear, onPick, onClear, onClose }: CalendarProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState(initial);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const inRange = (d: string) => (!min || d >= min) && (!max || d <= max);
  const view = splitDay(focused)!;
  const weekStart = firstDayOfWeek(locale);
  const firstOfMonth = new Date(view.year, view.month - 1, 1).getDay();
  const lead = (firstOfMonth - weekStart + 7) % 7;
  const gridStart = addDays(isoDay(view.year, view.month, 1), -lead);
  const days = Array.from({ length: 42 }, (_, i) => addDays(gridStart, i));
  const monthTitle = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(
    new Date(view.year, view.month - 1, 1),
  );
  const weekdayFormat = new Intl.DateTimeFormat(locale, { weekday: 'narrow' });

  // Where the calendar goes: under the field, or above it when the room below is short.
  useLayoutEffect(() => {
    const update = () => {
      const field = anchor.current?.parentElement;
      const panel = panelRef.current;
      if (!field || !panel) return;
      const rect = field.getBoundingClientRect();
      const height = panel.getBoundingClientRect().height;
      const below = window.innerHeight - rect.bottom;
      const above = rect.top;
      let top = rect.bottom + CALENDAR_GAP;
      if (below < CALENDAR_NEEDS_BELOW && above > below) top = rect.top - CALENDAR_GAP - height;
      const left = Math.min(Math.max(rect.left, EDGE), Math.max(EDGE, window.innerWidth - CALENDAR_WIDTH - EDGE));
      top = Math.min(Math.max(top, EDGE), Math.max(EDGE, window.innerHeight - height - EDGE));
      setPlace({ left, top });
    };
    update();
    window.addEventListener('resize', update);
    window.addEventListener('scroll', update, true);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update, true);
    };
  }, [anchor]);

  useEffect(() => {
    if (focusGrid) gridRef.current?.querySelector<HTMLElement>(`[data-day="${focused}"]`)?.focus();
    // Only on opening: later moves focus the day in the key handler.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (!target) return;
      if (panelRef.current?.contains(target) || anchor.current?.parentElement?.contains(target)) return;
      onClose(false);
    };
    document.addEventListener('pointerdown', onPointer);
    return () => document.removeEventListener('pointerdown', onPointer);
  }, [anchor, onClose]);

  const moveTo = (next: string) => {
    setFocused(next);
    requestAnimationFrame(() => gridRef.current?.querySelector<HTMLElement>(`[data-day="${next}"]`)?.focus());
  };

  const onGridKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const weekday = (new Date(`${focused}T00:00`).getDay() - weekStart + 7) % 7;
    const moves: Record<string, () => string> = {
      ArrowLeft: () => addDays(focused, -1),
      ArrowRight: () => addDays(focused, 1),
      ArrowUp: () => addDays(focused, -7),
      ArrowDown: () => addDays(focused, 7),
      PageUp: () => addMonths(focused, event.shiftKey ? -12 : -1),
      PageDown: () => addMonths(focused, event.shiftKey ? 12 : 1),
      Home: () => addDays(focused, -weekday),
      End: () => addDays(focused, 6 - weekday),
    };
    const move = moves[event.key];
    if (move) {
      event.preventDefault();
      const next = move();
      if (splitDay(next)) moveTo(next);
      return;
    }
    if ((event.key === 'Enter' || event.key === ' ') && inRange(focused)) {
      event.preventDefault();
      onPick(focused);
    }
  };

  const onPanelKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose(true);
      return;
    }
    if (event.key === 'Tab') {
      const buttons = [...(panelRef.current?.querySelectorAll<HTMLElement>('button:not([disabled]):not([tabindex="-1"])') ?? [])];
      if (buttons.length === 0) return;
      const index = buttons.indexOf(document.activeElement as HTMLElement);
      const next = (index + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      event.preventDefault();
      buttons[next]!.focus();
    }
  };

  return createPortal(
    <div
      ref={panelRef}
      role="dialog"
      aria-label={TEXT.dateField.calendar}
      data-ql-popup=""
      data-ql-calendar=""
      onKeyDown={onPanelKey}
      style={{
        position: 'fixed',
        left: place?.left ?? -9999,
        top: place?.top ?? -9999,
        width: CALENDAR_WIDTH,
        zIndex: 2147483647,
      }}
      className="rounded-ql-lg border border-ql-border bg-ql-layer-1 p-2 text-ql-fg shadow-ql-floating"
    >
      <div className="mb-1 flex items-center justify-between">
        <button type="button" aria-label={TEXT.dateField.previousMonth} onClick={() => setFocused(addMonths(focused, -1))} className="grid size-8 place-items-center rounded-ql-sm hover:bg-ql-hover">
          ‹
        </button>
        <span aria-live="polite" className="text-ql-control font-medium">
          {monthTitle}
        </span>
        <button type="button" aria-label={TEXT.dateField.nextMonth} onClick={() => setFocused(addMonths(focused, 1))} className="grid size-8 place-items-center rounded-ql-sm hover:bg-ql-hover">
          ›
        </button>
      </div>
      <div role="grid" ref={gridRef} onKeyDown={onGridKey} className="grid grid-cols-7 gap-0.5">
        <div role="row" className="contents">
          {days.slice(0, 7).map((d) => (
            <span key={`h-${d}`} role="columnheader" className="grid h-6 place-items-center text-ql-micro text-ql-text-3">
              {weekdayFormat.format(new Date(`${d}T00:00`))}
            </span>
          ))}
        </div>
        {Array.from({ length: 6 }, (_, week) => (
          <div role="row" key={week} className="contents">
            {days.slice(week * 7, week * 7 + 7).map((d) => {
              const parts = splitDay(d)!;
              const outside = parts.month !== view.month;
              const pickable = inRange(d);
              return (
                <button
                  key={d}
                  type="button"
                  role="gridcell"
                  data-day={d}
                  tabIndex={d === focused ? 0 : -1}
                  aria-selected={d === selected}
                  aria-disabled={!pickable || undefined}
                  aria-current={d === today ? 'date' : undefined}
                  aria-label={formatDay(d, locale)}
                  onClick={() => pickable && onPick(d)}
                  className={cx(
                    'grid size-8 place-items-center rounded-ql-sm text-ql-meta',
                    outside && 'text-ql-text-3',
                    !pickable && 'cursor-not-allowed line-through opacity-60',
                    d === today && 'ring-1 ring-ql-border',
                    d === selected ? 'bg-ql-accent text-ql-accent-fg' : 'hover:bg-ql-hover',
                  )}
                >
                  {parts.day}
                </button>
              );
            })}
          </div>
        ))}
      </div>
      <div className="mt-1 flex justify-between">
        {inRange(today) ? (
          <button type="button" onClick={() => onPick(today)} className="rounded-ql-sm px-2 py-1 text-ql-meta hover:bg-ql-hover">
            {TEXT.dateField.today}
          </button>
        ) : (
          <span />
        )}
        {canClear ? (
          <button type="button" onClick={onClear} className="rounded-ql-sm px-2 py-1 text-ql-meta hover:bg-ql-hover">
            {TEXT.dateField.clear}
          </button>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}

