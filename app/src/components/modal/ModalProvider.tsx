// Holds the stack of modals asked for through `Modal` and draws the top one (and a
// full-screen modal right below it) into one root at the end of the document.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { QlDialogConcealContext } from '../QlDialog';
import { DesktopLocalAlertDialog, type AlertDialogProps } from './DesktopLocalAlertDialog';
import { DesktopLocalPromptDialog, type PromptDialogProps } from './DesktopLocalPromptDialog';
import { Modal, type ModalEntry, type ModalRequest } from './Modal';

export interface ModalProviderProps {
  alertModal?: ComponentType<AlertDialogProps>;
  promptModal?: ComponentType<PromptDialogProps>;
  children?: ReactNode;
}

let nextId = 0;
const mintId = () => `modal-${(nextId += 1)}`;

/** Which entries show: the top one, plus a full-screen custom modal right below a smaller top. */
export function visibleModalIds(stack: readonly ModalEntry[]): Set<string> {
  const visible = new Set<string>();
  const top = stack[stack.length - 1];
  if (!top) return visible;
  visible.add(top.id);
  const below = stack[stack.length - 2];
  const topFull = top.type === 'custom' && top.presentation === 'fullscreen';
  if (below && !topFull && below.type === 'custom' && below.presentation === 'fullscreen') visible.add(below.id);
  return visible;
}

function ensureRoot(): HTMLElement {
  const existing = document.querySelector<HTMLElement>('[data-quillory-modal-root="true"]');
  if (existing) return existing;
  const root = document.createElement('div');
  root.setAttribute('data-quillory-modal-root', 'true');
  Object.assign(root.style, { position: 'fixed', inset: '0', zIndex: '2147483647', pointerEvents: 'none' });
  document.body.appendChild(root);
  return root;
}

export function ModalProvider({
  alertModal: AlertModal = DesktopLocalAlertDialog,
  promptModal: PromptModal = DesktopLocalPromptDialog,
  children,
}: ModalProviderProps) {
  const [stack, setStack] = useState<ModalEntry[]>([]);
  const [root, setRoot] = useState<HTMLElement | null>(null);
  const stackRef = useRef(stack);
  stackRef.current = stack;

  const remove = useCallback((id: string) => {
    setStack((current) => current.filter((entry) => entry.id !== id));
  }, []);

  const own = useMemo(
    () => ({
      push(request: ModalRequest, answer: (value: unknown) => void): string {
        const id = mintId();
        setStack((current) => [...current, { ...request, id, answer } as ModalEntry]);
        return id;
      },
      hide: remove,
      hideAll: () => setStack([]),
    }),
    [remove],
  );

  useEffect(() => {
    Modal.setFunctions(own);
    const created = ensureRoot();
    setRoot(created);
    return () => {
      if (Modal.registered() === own) Modal.setFunctions(null);
      if (!document.querySelector('[data-quillory-modal-root="true"] > *')) created.remove();
    };
  }, [own]);

  // The page behind an open modal must not scroll.
  const anyOpen = stack.length > 0;
  useEffect(() => {
    if (!anyOpen) return;
    const previous = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = previous;
    };
  }, [anyOpen]);

  const answer = useCallback(
    (entry: ModalEntry, value: unknown) => {
      remove(entry.id);
      entry.answer(value);
    },
    [remove],
  );

  const visible = visibleModalIds(stack);
  // Every modal stays mounted so a covered prompt keeps what was typed; covered ones are hidden.
  const layers = root
    ? stack.map((entry) => (
        <QlDialogConcealContext.Provider key={entry.id} value={!visible.has(entry.id)}>
          {renderEntry(entry, !visible.has(entry.id))}
        </QlDialogConcealContext.Provider>
      ))
    : null;

  function renderEntry(entry: ModalEntry, concealed: boolean) {
    const onAnswer = (value: unknown) => answer(entry, value);
    switch (entry.type) {
      case 'alert':
      case 'confirm':
        return <AlertModal request={entry} open container={root} onAnswer={onAnswer} />;
      case 'prompt':
        return <PromptModal request={entry} open container={root} onAnswer={onAnswer} />;
      case 'custom': {
        const Custom = entry.component;
        return createPortal(
          <div data-ql-custom-modal="" hidden={concealed || undefined} style={{ pointerEvents: 'auto' }}>
            <Custom {...(entry.props ?? {})} id={entry.id} onClose={() => answer(entry, null)} />
          </div>,
          root!,
        );
      }
      default:
        return null;
    }
  }

  return (
    <>
      {children}
      {layers}
    </>
  );
}
