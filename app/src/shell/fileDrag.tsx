// Files dragged onto the window from the desktop: the web view's drag-and-drop events give
// paths and physical-pixel positions; the hook turns them into "what is dragged, and is it
// over my zone".
import { useEffect, useRef, useState, type RefObject } from 'react';
import { onDragDropEvent, type DragDropEvent } from '../native/shim';
import { SHELL_TEXT } from './text';

export const DRAG_LEAVE_CLEAR_MS = 50;

export interface FileDragState {
  paths: string[];
  overZone: boolean;
}

/** Whether a physical-pixel position lies in the zone's box, edges included. */
export function positionIsOverZone(
  position: { x: number; y: number },
  zone: Element | null | undefined,
  ratio: number = typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1,
): boolean {
  if (!zone) return false;
  const x = position.x / ratio;
  const y = position.y / ratio;
  const box = zone.getBoundingClientRect();
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

export type DropCallback = (paths: string[], overZone: boolean) => void;

/** The file-drag state; calls `onDrop` with the dropped paths and whether they fell in `zone`. */
export function useFileDrag(onDrop: DropCallback, zone?: RefObject<Element | null>): FileDragState | null {
  const [state, setState] = useState<FileDragState | null>(null);
  const onDropRef = useRef(onDrop);
  onDropRef.current = onDrop;
  const zoneRef = useRef(zone);
  zoneRef.current = zone;

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    let clearTimer: ReturnType<typeof setTimeout> | null = null;
    const cancelClear = () => {
      if (clearTimer) clearTimeout(clearTimer);
      clearTimer = null;
    };
    const over = (position: { x: number; y: number }) => positionIsOverZone(position, zoneRef.current?.current);
    const handle = (event: DragDropEvent) => {
      if (gone) return;
      switch (event.type) {
        case 'enter':
          cancelClear();
          setState(event.paths.length > 0 ? { paths: event.paths, overZone: over(event.position) } : null);
          break;
        case 'over': {
          const overZone = over(event.position);
          setState((current) => (current && current.overZone !== overZone ? { ...current, overZone } : current));
          break;
        }
        case 'leave':
          cancelClear();
          clearTimer = setTimeout(() => {
            clearTimer = null;
            if (!gone) setState(null);
          }, DRAG_LEAVE_CLEAR_MS);
          break;
        case 'drop':
          cancelClear();
          setState(null);
          if (event.paths.length > 0) onDropRef.current([...event.paths], over(event.position));
          break;
      }
    };
    onDragDropEvent(handle).then(
      (remove) => {
        if (gone) remove();
        else unlisten = remove;
      },
      () => undefined, // no subscription: dropping files does nothing
    );
    return () => {
      gone = true;
      cancelClear();
      unlisten?.();
    };
  }, []);

  return state;
}

/** Whether a drag with files is in progress over the window. */
export function useFileDrop(): boolean {
  return useFileDrag(() => undefined) !== null;
}

/** The overlay shown while files are dragged over the window. */
export function DesktopLocalDropOverlay({ label = SHELL_TEXT.drop.attach }: { label?: string }) {
  return (
    <div
      role="status"
      aria-live="polite"
      data-ql-drop-overlay=""
      className="pointer-events-none absolute inset-2 z-ql-overlay grid place-items-center rounded-ql-card border-2 border-dashed border-ql-accent bg-ql-accent-bg/80 text-ql-control font-medium text-ql-accent animate-ql-drop-in"
    >
      {label}
    </div>
  );
}
