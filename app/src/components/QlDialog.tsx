// The one dialog frame: fixed sizes, where focus goes on opening and closing, what closes
// it, and keeping keyboard focus inside while it is the top layer.
import {
  createContext,
  useContext,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { TEXT } from '../text';
import { cx } from './cx';
import { CloseIcon } from './icons';

export const DIALOG_EXIT_MS = 220;
export type QlDialogSize = 'sm' | 'md' | 'lg' | 'xl' | 'full';

const WIDTHS: Record<Exclude<QlDialogSize, 'full'>, number> = { sm: 420, md: 480, lg: 720, xl: 1040 };
const XL_HEIGHT = 760;
const TOAST_REGION = '[data-ql-toast-region]';
/** Floating layers that may sit outside a dialog's panel while belonging above it. */
const FLOATING_LAYERS =
  '[role="menu"],[role="listbox"],[data-radix-popper-content-wrapper],[data-ql-tooltip],[data-ql-popup]';
const OPEN_LAYERS =
  '[role="dialog"]:not([data-state="closed"]),[role="alertdialog"]:not([data-state="closed"]),' +
  FLOATING_LAYERS;

/** True for dialogs kept open beneath another modal: they stay mounted but are not drawn. */
export const QlDialogConcealContext = createContext(false);

// Open dialogs, oldest first; only the last one answers keys and outside presses.
const openDialogs: symbol[] = [];
const isTop = (token: symbol) => openDialogs[openDialogs.length - 1] === token;

/** True when a dialog, menu, list box or floating popup is open outside `element`. */
export function layerOpenOver(element: Element | null): boolean {
  if (typeof document === 'undefined') return false;
  for (const layer of document.querySelectorAll(OPEN_LAYERS)) {
    if (element && (element === layer || element.contains(layer))) continue;
    if (layer.closest('[hidden]')) continue;
    return true;
  }
  return false;
}

const TABBABLE =
  'a[href],button:not([disabled]),input:not([disabled]):not([type="hidden"]),select:not([disabled]),' +
  'textarea:not([disabled]),[tabindex]:not([tabindex="-1"]),[contenteditable="true"]';

function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => !el.hasAttribute('inert') && !el.closest('[inert]') && el.getAttribute('aria-hidden') !== 'true',
  );
}

const TEXT_INPUT =
  'input:not([disabled]):not([type]),input:not([disabled])[type="text"],input:not([disabled])[type="search"],' +
  'input:not([disabled])[type="email"],input:not([disabled])[type="url"],input:not([disabled])[type="tel"],' +
  'input:not([disabled])[type="password"],input:not([disabled])[type="number"],textarea:not([disabled]),' +
  'select:not([disabled])';

function initialTarget(
  panel: HTMLElement,
  ref: RefObject<HTMLElement | null> | undefined,
  mode: 'auto' | 'panel',
): HTMLElement {
  const given = ref?.current;
  if (given && panel.contains(given)) return given;
  const marked = panel.querySelector<HTMLElement>('[data-ql-dialog-autofocus]');
  if (marked) return marked;
  if (mode === 'panel') return panel;
  const input = panel.querySelector<HTMLElement>(TEXT_INPUT);
  if (input) return input;
  return panel.querySelector<HTMLElement>('[data-ql-dialog-primary]') ?? panel;
}

/** Keeps the last content for the closing animation after `show` turns false. */
export function QlDialogPresence({ show, children }: { show: boolean; children: ReactNode }) {
  const [kept, setKept] = useState<ReactNode>(show ? children : null);
  const [present, setPresent] = useState(show);
  useEffect(() => {
    if (show) {
      setKept(children);
      setPresent(true);
      return;
    }
    const timer = setTimeout(() => setPresent(false), DIALOG_EXIT_MS);
    return () => clearTimeout(timer);
  }, [show, children]);
  if (show) return <>{children}</>;
  return present ? <>{kept}</> : null;
}

export interface QlDialogProps {
  open: boolean;
  onClose?: () => void;
  closeOnScrim?: boolean;
  size?: QlDialogSize;
  title?: ReactNode;
  titleHidden?: boolean;
  description?: ReactNode;
  footer?: ReactNode;
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  /** Show the close button; by default only the full size has one. */
  closeButton?: boolean;
  fitHeight?: boolean;
  closeLabel?: string;
  initialFocusRef?: RefObject<HTMLElement | null>;
  initialFocus?: 'auto' | 'panel';
  role?: 'dialog' | 'alertdialog';
  busy?: boolean;
  topmost?: boolean;
  container?: Element | null;
  testId?: string;
  /** Extra style for the panel (for example a narrower maximum width). */
  panelStyle?: CSSProperties;
  children?: ReactNode;
}

export function QlDialog(props: QlDialogProps) {
  const { open } = props;
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    const timer = setTimeout(() => setMounted(false), DIALOG_EXIT_MS);
    return () => clearTimeout(timer);
  }, [open]);
  if (!open && !mounted) return null;
  return <DialogFrame {...props} />;
}

function DialogFrame({
  open,
  onClose,
  closeOnScrim = true,
  size = 'md',
  title,
  titleHidden = false,
  description,
  footer,
  onSubmit,
  closeButton,
  fitHeight = false,
  closeLabel = TEXT.common.close,
  initialFocusRef,
  initialFocus = 'auto',
  role = 'dialog',
  busy = false,
  topmost = false,
  container,
  testId,
  panelStyle,
  children,
}: QlDialogProps) {
  const id = useId();
  const concealed = useContext(QlDialogConcealContext);
  const panelRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [scrolled, setScrolled] = useState(false);
  const callbacks = useRef({ onClose, closeOnScrim });
  callbacks.current = { onClose, closeOnScrim };

  // Top-layer duties: Escape, presses outside, focus that wanders out.
  // Registered before focus moves in, so the dialog is already the top layer when it takes focus.
  useLayoutEffect(() => {
    if (!open) return;
    const token = Symbol('dialog');
    openDialogs.push(token);
    const panel = () => panelRef.current;

    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || !isTop(token)) return;
      const close = callbacks.current.onClose;
      if (!close) return;
      event.preventDefault();
      close();
    };
    const onPointer = (event: PointerEvent) => {
      if (!isTop(token)) return;
      const target = event.target instanceof Element ? event.target : null;
      const { onClose: close, closeOnScrim: scrim } = callbacks.current;
      if (!close || !scrim || !target) return;
      if (panel()?.contains(target) || target.closest(TOAST_REGION) || target.closest(FLOATING_LAYERS)) return;
      close();
    };
    const onFocusIn = (event: FocusEvent) => {
      const root = panel();
      const target = event.target instanceof Element ? event.target : null;
      if (!isTop(token) || !root || !target || root.contains(target)) return;
      if (target.closest(TOAST_REGION) || target.closest(FLOATING_LAYERS)) return;
      (tabbables(root)[0] ?? root).focus({ preventScroll: true });
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      const index = openDialogs.indexOf(token);
      if (index >= 0) openDialogs.splice(index, 1);
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [open]);

  // Focus in on opening; back to where it was on closing.
  useLayoutEffect(() => {
    if (!open) return;
    const panel = panelRef.current;
    if (!panel) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    initialTarget(panel, initialFocusRef, initialFocus).focus({ preventScroll: true });
    return () => {
      const active = document.activeElement;
      const nowhere = !active || active === document.body || panel.contains(active);
      if (before && before.isConnected && nowhere) before.focus({ preventScroll: true });
    };
    // Focus moves once per opening; later prop changes must not steal it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const onPanelKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const panel = panelRef.current;
    if (!panel || !open) return;
    if (event.key === 'Tab') {
      const items = tabbables(panel);
      if (items.length === 0) {
        event.preventDefault();
        panel.focus();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      const index = items.indexOf(active as HTMLElement);
      if (event.shiftKey && (active === first || index === -1)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || index === -1)) {
        event.preventDefault();
        first.focus();
      } else {
        event.preventDefault();
        items[index + (event.shiftKey ? -1 : 1)]?.focus();
      }
      return;
    }
    if (event.key === 'Enter' && initialFocus === 'panel' && event.target === panel) {
      const primary = panel.querySelector<HTMLElement>('[data-ql-dialog-primary]');
      if (primary) {
        event.preventDefault();
        primary.click();
      }
    }
  };

  const full = size === 'full';
  const showClose = closeButton ?? full;
  const sizeStyle: CSSProperties = full
    ? { position: 'fixed', inset: 24 }
    : {
        width: `min(${WIDTHS[size]}px, calc(100vw - 32px))`,
        maxHeight: 'calc(100vh - 32px)',
        ...(size === 'xl' && !fitHeight ? { height: `min(${XL_HEIGHT}px, calc(100vh - 32px))` } : {}),
      };

  const header =
    title || description ? (
      <header className={cx('flex flex-col gap-1 px-5 pt-5', titleHidden && !description && 'sr-only')}>
        {title ? (
          <h2 id={`${id}-title`} className={cx('text-ql-display-s font-semibold text-ql-fg', titleHidden && 'sr-only')}>
            {title}
          </h2>
        ) : null}
        {description ? (
          <div id={`${id}-description`} className="text-ql-body text-ql-text-2">
            {description}
          </div>
        ) : null}
      </header>
    ) : null;

  const inner = (
    <>
      {header}
      <div
        ref={bodyRef}
        data-ql-dialog-body=""
        onScroll={(event) => setScrolled(event.currentTarget.scrollTop > 0)}
        className={cx(
          'min-h-0 flex-1 overflow-auto px-5 py-4',
          scrolled && 'border-t border-ql-hairline',
        )}
      >
        {children}
      </div>
      {footer ? (
        <footer data-ql-dialog-footer="" className="flex items-center justify-end gap-2 px-5 pb-5">
          {footer}
        </footer>
      ) : null}
    </>
  );

  const layer = (
    <div
      data-ql-dialog-layer=""
      hidden={concealed || undefined}
      style={{ position: 'fixed', inset: 0, zIndex: topmost ? 2147483646 : 50, pointerEvents: 'auto', ...(concealed ? { display: 'none' } : {}) }}
      className="flex items-center justify-center"
    >
      <div
        data-ql-dialog-scrim=""
        data-ql-fade=""
        data-state={open ? 'open' : 'closed'}
        aria-hidden="true"
        className={cx('absolute inset-0', full && 'bg-black/70')}
        style={full ? undefined : { background: 'var(--ql-scrim, rgb(0 0 0 / 0.4))' }}
      />
      <div
        ref={panelRef}
        role={role}
        aria-modal="true"
        aria-labelledby={title ? `${id}-title` : undefined}
        aria-describedby={description ? `${id}-description` : undefined}
        aria-busy={busy || undefined}
        tabIndex={-1}
        data-ql-dialog=""
        data-ql-dialog-fullscreen={full ? '' : undefined}
        data-size={size}
        data-state={open ? 'open' : 'closed'}
        data-testid={testId}
        inert={open ? undefined : true}
        onKeyDown={onPanelKeyDown}
        style={{ ...sizeStyle, ...panelStyle }}
        className="relative flex flex-col overflow-hidden rounded-ql-panel border border-ql-border bg-ql-layer-1 text-ql-fg shadow-ql-modal outline-none"
      >
        {onSubmit ? (
          <form
            className="flex min-h-0 flex-1 flex-col"
            onSubmit={(event) => {
              event.preventDefault();
              onSubmit(event);
            }}
          >
            {inner}
          </form>
        ) : (
          inner
        )}
        {showClose && onClose ? (
          <button
            type="button"
            aria-label={closeLabel}
            onClick={onClose}
            className="absolute right-3 top-3 grid size-8 place-items-center rounded-ql-md text-ql-text-3 hover:bg-ql-hover hover:text-ql-text-2"
          >
            <CloseIcon size={16} />
          </button>
        ) : null}
      </div>
    </div>
  );

  return createPortal(layer, container ?? document.body);
}
