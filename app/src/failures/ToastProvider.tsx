// The toast region: the stack drawn as a list of notifications, reachable with F8.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useSyncExternalStore,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from 'react';
import { AnimatePresence, motion, useAnimate } from 'motion/react';
import { ErrorIcon, InfoIcon, SuccessIcon, WarningIcon, CloseIcon } from '../components/icons';
import { TEXT } from '../text';
import { registeredToastFunctions, Toast } from './toast';
import { createToastStack, type ToastRecord, type ToastStack, type ToastVariant } from './toastStack';

/** The attribute the inbox button carries, so filed toasts can fly into it. */
export const INBOX_BUTTON_ATTRIBUTE = 'data-ql-inbox-button';
export const TOAST_REGION_SELECTOR = '[data-ql-toast-region]';

const ICONS: Record<ToastVariant, (p: { size?: number }) => ReactNode> = {
  default: InfoIcon,
  info: InfoIcon,
  success: SuccessIcon,
  warning: WarningIcon,
  error: ErrorIcon,
};

function hiddenPrefix(variant: ToastVariant): string | null {
  if (variant === 'success') return TEXT.failure.toastPrefix.success;
  if (variant === 'warning') return TEXT.failure.toastPrefix.warning;
  if (variant === 'error') return TEXT.failure.toastPrefix.error;
  return null;
}

function visibleInboxButton(): HTMLElement | null {
  const button = document.querySelector<HTMLElement>(`[${INBOX_BUTTON_ATTRIBUTE}]`);
  if (!button) return null;
  const rect = button.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0 ? button : null;
}

interface ToastViewProps {
  toast: ToastRecord;
  stack: ToastStack;
  onDismiss: (id: string) => void;
}

function ToastView({ toast, stack, onDismiss }: ToastViewProps) {
  const [scope, animate] = useAnimate<HTMLLIElement>();
  const lastSeq = useRef(toast.seq);
  const hovered = useRef(false);
  // A toast removed under the pointer gets no pointer-leave; release its pause on the way out.
  useEffect(
    () => () => {
      if (hovered.current) stack.setPaused('pointer', false);
    },
    [stack],
  );
  useEffect(() => {
    if (toast.seq === lastSeq.current) return;
    lastSeq.current = toast.seq;
    if (scope.current) {
      const playing = animate(scope.current, { scale: [1, 1.02, 1] }, { duration: 0.24 });
      Promise.resolve(playing).catch(() => undefined);
    }
  }, [toast.seq, animate, scope]);

  const alert = toast.variant === 'error' || toast.variant === 'warning';
  const prefix = hiddenPrefix(toast.variant);
  const title = toast.title ?? toast.message;
  const description = toast.title ? toast.message : toast.detail;
  const Icon = ICONS[toast.variant];

  const flyToInbox = () => {
    if (!toast.inbox || !scope.current) return { opacity: 0, scale: 0.98 };
    const inbox = visibleInboxButton();
    if (!inbox) return { opacity: 0, scale: 0.98 };
    const from = scope.current.getBoundingClientRect();
    const to = inbox.getBoundingClientRect();
    return {
      opacity: 0,
      scale: 0.2,
      x: to.left + to.width / 2 - (from.left + from.width / 2),
      y: to.top + to.height / 2 - (from.top + from.height / 2),
    };
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLLIElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      event.preventDefault();
      onDismiss(toast.id);
    }
  };

  return (
    <motion.li
      ref={scope}
      layout
      initial={{ opacity: 0, y: -8 }}
      animate={{ opacity: 1, y: 0 }}
      exit={flyToInbox()}
      transition={{ duration: 0.18 }}
      data-ql-toast=""
      data-variant={toast.variant}
      data-seq={toast.seq}
      data-toast-id={toast.id}
      role={alert ? 'alert' : 'status'}
      aria-live={alert ? 'assertive' : 'polite'}
      aria-atomic="true"
      tabIndex={-1}
      style={{ pointerEvents: 'auto' }}
      onKeyDown={onKeyDown}
      onPointerEnter={() => {
        hovered.current = true;
        stack.setPaused('pointer', true);
      }}
      onPointerLeave={() => {
        hovered.current = false;
        stack.setPaused('pointer', false);
      }}
    >
      <div data-ql-toast-layout="">
        <span data-ql-toast-icon="">
          <Icon size={16} />
        </span>
        <div data-ql-toast-content="">
          <p data-ql-toast-title="">
            {prefix ? <span className="sr-only">{`${prefix}: `}</span> : null}
            {title}
          </p>
          {description ? <p data-ql-toast-description="">{description}</p> : null}
          {toast.variant === 'error' && toast.reference ? (
            <details>
              <summary>{TEXT.failure.details}</summary>
              <pre className="font-ql-mono whitespace-pre-wrap break-words">{toast.reference}</pre>
            </details>
          ) : null}
          {toast.actionLabel && toast.onAction ? (
            <div data-ql-toast-actions="">
              <button
                type="button"
                onClick={() => {
                  onDismiss(toast.id);
                  try {
                    toast.onAction?.();
                  } catch {
                    // the toast is gone either way; the action reports its own failures
                  }
                }}
              >
                {toast.actionLabel}
              </button>
            </div>
          ) : null}
        </div>
        <button
          type="button"
          data-ql-toast-close=""
          aria-label={TEXT.failure.dismissToast}
          onClick={() => onDismiss(toast.id)}
        >
          <CloseIcon size={14} />
        </button>
      </div>
    </motion.li>
  );
}

export interface ToastProviderProps {
  children?: ReactNode;
  /** A stack made elsewhere (tests pass one with their own clock). */
  stack?: ToastStack;
}

/** Mounts the toast region and lets `Toast` calls show in it. */
export function ToastProvider({ children, stack: given }: ToastProviderProps) {
  const stack = useMemo(() => given ?? createToastStack(), [given]);
  const regionRef = useRef<HTMLElement>(null);
  const focusBeforeF8 = useRef<HTMLElement | null>(null);

  const toasts = useSyncExternalStore(stack.subscribe, stack.list, stack.list);
  const visible = toasts.slice(0, 4);
  const hidden = Math.max(0, toasts.length - visible.length);

  useEffect(() => {
    const own = {
      show: (input: Parameters<ToastStack['show']>[0]) => stack.show(input).id,
      hide: (id: string) => void stack.hide(id),
    };
    Toast.setFunctions(own);
    return () => {
      if (registeredToastFunctions() === own) Toast.setFunctions(null);
    };
  }, [stack]);

  useEffect(() => () => stack.dispose(), [stack]);

  const returnFocus = useCallback(() => {
    const back = focusBeforeF8.current;
    focusBeforeF8.current = null;
    if (back && back.isConnected) back.focus();
    else (document.activeElement as HTMLElement | null)?.blur?.();
  }, []);

  const dismiss = useCallback(
    (id: string) => {
      const region = regionRef.current;
      const element = region?.querySelector<HTMLElement>(`[data-toast-id="${CSS.escape(id)}"]`);
      const hadFocus = Boolean(element && element.contains(document.activeElement));
      const order = stack.visible().map((t) => t.id);
      stack.hide(id);
      if (!hadFocus) return;
      const index = order.indexOf(id);
      const nextId = order[index + 1] ?? order[index - 1];
      const next = nextId
        ? region?.querySelector<HTMLElement>(`[data-toast-id="${CSS.escape(nextId)}"]`)
        : null;
      const button = next?.querySelector<HTMLElement>('button');
      if (button) button.focus();
      else returnFocus();
    },
    [stack, returnFocus],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'F8' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      const region = regionRef.current;
      if (!region) return;
      if (region.contains(document.activeElement)) {
        event.preventDefault();
        returnFocus();
        return;
      }
      const first = region.querySelector<HTMLElement>('[data-ql-toast]');
      if (!first) return;
      event.preventDefault();
      focusBeforeF8.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      first.focus();
    };
    const onBlur = () => stack.setPaused('background', true);
    const onFocus = () => stack.setPaused('background', false);
    window.addEventListener('keydown', onKey);
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    };
  }, [stack, returnFocus]);

  return (
    <>
      {children}
      <section
        ref={regionRef}
        data-ql-toast-region=""
        aria-label={TEXT.failure.toastRegion}
        tabIndex={-1}
        onFocus={() => stack.setPaused('focus', true)}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) {
            stack.setPaused('focus', false);
          }
        }}
      >
        <ol>
          <AnimatePresence initial={false}>
            {visible.map((toast) => (
              <ToastView key={toast.id} toast={toast} stack={stack} onDismiss={dismiss} />
            ))}
          </AnimatePresence>
        </ol>
        {hidden > 0 ? <p data-ql-toast-more="">{TEXT.failure.moreToasts(hidden)}</p> : null}
      </section>
    </>
  );
}
