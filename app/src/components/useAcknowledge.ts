import { useCallback, useEffect, useRef, useState } from 'react';

export const ACKNOWLEDGE_MS = 1_600;

/** A short "done" state (for example "Copied") that ends by itself after 1.6 s. */
export function useAcknowledge(durationMs: number = ACKNOWLEDGE_MS): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const acknowledge = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, durationMs);
  }, [durationMs]);
  return [on, acknowledge];
}
