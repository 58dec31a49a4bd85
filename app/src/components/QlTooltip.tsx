// One tooltip for the whole interface, with fixed timings: 500 ms after the pointer comes,
// at once for keyboard focus or when another tooltip just closed, and an 80 ms way out.
import {
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { QlKbd } from './QlKbd';

export const TOOLTIP_OPEN_DELAY_MS = 500;
export const TOOLTIP_SKIP_DELAY_MS = 300;
export const TOOLTIP_CLOSE_MS = 80;
export const TOOLTIP_EDGE_PX = 8;
const TOOLTIP_GAP_PX = 6;

export type TooltipPosition = 'below' | 'above' | 'right' | 'left';

let lastClosedAt = Number.NEGATIVE_INFINITY;
let lastInputWasPointer = false;

if (typeof window !== 'undefined') {
  window.addEventListener('pointerdown', () => (lastInputWasPointer = true), true);
  window.addEventListener('keydown', () => (lastInputWasPointer = false), true);
}

function focusIsVisible(element: Element): boolean {
  try {
    if (element.matches(':focus-visible')) return true;
  } catch {
    // an engine without :focus-visible: the last input decides
  }
  return !lastInputWasPointer;
}

export interface QlTooltipProps {
  /** What the tooltip says. Nothing means no tooltip: the trigger renders alone. */
  content?: ReactNode;
  position?: TooltipPosition;
  /** A key shortcut shown after the text. */
  shortcut?: string;
  /** A second, quieter line. */
  detail?: ReactNode;
  /** Spoken description when it should differ from what the tooltip shows. */
  description?: string;
  children: ReactNode;
}

type Phase = 'hidden' | 'open' | 'closing';

function place(trigger: DOMRect, tip: DOMRect, position: TooltipPosition) {
  const width = window.innerWidth;
  const height = window.innerHeight;
  let left: number;
  let top: number;
  switch (position) {
    case 'above':
      left = trigger.left + trigger.width / 2 - tip.width / 2;
      top = trigger.top - tip.height - TOOLTIP_GAP_PX;
      break;
    case 'right':
      left = trigger.right + TOOLTIP_GAP_PX;
      top = trigger.top + trigger.height / 2 - tip.height / 2;
      break;
    case 'left':
      left = trigger.left - tip.width - TOOLTIP_GAP_PX;
      top = trigger.top + trigger.height / 2 - tip.height / 2;
      break;
    default:
      left = trigger.left + trigger.width / 2 - tip.width / 2;
      top = trigger.bottom + TOOLTIP_GAP_PX;
  }
  const maxLeft = Math.max(TOOLTIP_EDGE_PX, width - tip.width - TOOLTIP_EDGE_PX);
  const maxTop = Math.max(TOOLTIP_EDGE_PX, height - tip.height - TOOLTIP_EDGE_PX);
  return {
    left: Math.min(Math.max(left, TOOLTIP_EDGE_PX), maxLeft),
    top: Math.min(Math.max(top, TOOLTIP_EDGE_PX), maxTop),
  };
}

export function QlTooltip({ content, position = 'below', shortcut, detail, description, children }: QlTooltipProps) {
  const id = useId();
  const wrapperRef = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const [phase, setPhase] = useState<Phase>('hidden');
  const [instant, setInstant] = useState(false);
  const [coords, setCoords] = useState<{ left: number; top: number } | null>(null);
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pressed = useRef(false);
  const phaseRef = useRef<Phase>('hidden');
  phaseRef.current = phase;

  const clearTimers = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    if (closeTimer.current) clearTimeout(closeTimer.current);
    openTimer.current = null;
    closeTimer.current = null;
  };

  const show = useCallback((now: boolean) => {
    clearTimers();
    setInstant(now);
    setPhase('open');
  }, []);

  const hide = useCallback((immediately = false) => {
    if (openTimer.current) clearTimeout(openTimer.current);
    openTimer.current = null;
    if (phaseRef.current === 'hidden') return;
    lastClosedAt = Date.now();
    if (immediately) {
      setPhase('hidden');
      return;
    }
    setPhase('closing');
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setPhase('hidden');
    }, TOOLTIP_CLOSE_MS);
  }, []);

  useEffect(() => () => clearTimers(), []);

  useLayoutEffect(() => {
    if (phase === 'hidden') return;
    const trigger = wrapperRef.current?.firstElementChild ?? wrapperRef.current;
    const tip = tipRef.current;
    if (!trigger || !tip) return;
    setCoords(place(trigger.getBoundingClientRect(), tip.getBoundingClientRect(), position));
  }, [phase, position, content, detail]);

  // The wrapper is always there (and draws no box), so a trigger that gains or loses its
  // tooltip keeps its element and its focus.
  const enabled = !(content == null || content === '' || content === false);

  const onPointerEnter = () => {
    if (!enabled || pressed.current) return;
    if (Date.now() - lastClosedAt < TOOLTIP_SKIP_DELAY_MS) {
      show(true);
      return;
    }
    clearTimers();
    if (phaseRef.current === 'closing') {
      setPhase('open');
      return;
    }
    openTimer.current = setTimeout(() => show(false), TOOLTIP_OPEN_DELAY_MS);
  };
  const onPointerLeave = () => {
    pressed.current = false;
    hide();
  };
  const onPress = () => {
    pressed.current = true;
    hide(true);
  };

  const describedBy = phase === 'hidden' || !enabled ? undefined : `${id}-tip`;
  let trigger = children;
  if (isValidElement(children)) {
    const element = children as ReactElement<{ 'aria-describedby'?: string }>;
    const own = element.props['aria-describedby'];
    const joined = [own, describedBy].filter(Boolean).join(' ') || undefined;
    trigger = cloneElement(element, { 'aria-describedby': joined });
  }

  return (
    <span
      ref={wrapperRef}
      className="contents"
      data-ql-tooltip-trigger=""
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
      onPointerDown={onPress}
      onFocus={(event) => {
        if (enabled && !pressed.current && focusIsVisible(event.target)) show(true);
      }}
      onBlur={() => {
        pressed.current = false;
        hide();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') onPress();
        if (event.key === 'Escape' && phaseRef.current !== 'hidden') {
          event.preventDefault();
          event.stopPropagation();
          hide(true);
        }
      }}
    >
      {trigger}
      {phase !== 'hidden' && enabled
        ? createPortal(
            <div
              ref={tipRef}
              id={`${id}-tip`}
              role="tooltip"
              data-ql-tooltip=""
              data-side={position === 'below' ? undefined : position}
              data-state={phase === 'open' ? 'open' : 'closed'}
              data-instant={instant ? '' : undefined}
              aria-label={description}
              style={{
                position: 'fixed',
                left: coords?.left ?? -9999,
                top: coords?.top ?? -9999,
                zIndex: 2147483647,
                pointerEvents: 'none',
                maxWidth: `calc(100vw - ${TOOLTIP_EDGE_PX * 2}px)`,
              }}
              className="rounded-ql-md bg-ql-overlay px-2 py-1 text-ql-meta text-ql-fg shadow-ql-floating"
            >
              <span className="inline-flex items-center gap-2">
                <span>{content}</span>
                {shortcut ? <QlKbd>{shortcut}</QlKbd> : null}
              </span>
              {detail ? <span className="block text-ql-text-3">{detail}</span> : null}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
