// Reading data for a section: the read state, the failure reason and the elapsed words.
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { failureText } from '../../failures/code';
import { TEXT } from '../../text';

export const READ_SKELETON_AFTER_MS = 300;
export const READ_SLOW_AFTER_MS = 3_000;
export const READ_TICK_MS = 250;

export type ReadState<T> =
  | { status: 'loading' }
  | { status: 'ready'; value: T }
  | { status: 'failed'; error: unknown };

function sameDeps(a: DependencyList | null, b: DependencyList): boolean {
  if (!a || a.length !== b.length) return false;
  return a.every((value, index) => Object.is(value, b[index]));
}

/**
 * Runs `read` whenever its dependencies change and keeps only the newest answer. A change of
 * dependencies reads as "loading" in the very render that sees it.
 */
export function useRead<T>(read: () => Promise<T>, deps: DependencyList): [ReadState<T>, (mode?: 'keep') => void] {
  const [state, setState] = useState<ReadState<T>>({ status: 'loading' });
  const [stateDeps, setStateDeps] = useState<DependencyList | null>(null);
  const sequence = useRef(0);
  const readRef = useRef(read);
  readRef.current = read;

  const start = useCallback((keep: boolean, forDeps: DependencyList) => {
    const mine = (sequence.current += 1);
    if (!keep) setState({ status: 'loading' });
    let pending: Promise<T>;
    try {
      pending = Promise.resolve(readRef.current());
    } catch (error) {
      pending = Promise.reject(error);
    }
    pending.then(
      (value) => {
        if (mine !== sequence.current) return;
        setState({ status: 'ready', value });
        setStateDeps(forDeps);
      },
      (error: unknown) => {
        if (mine !== sequence.current) return;
        setState({ status: 'failed', error });
        setStateDeps(forDeps);
      },
    );
  }, []);

  const depsRef = useRef(deps);
  depsRef.current = deps;
  useEffect(() => {
    start(false, depsRef.current);
    // The dependencies are the caller's; the read restarts exactly when they change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  const reload = useCallback((mode?: 'keep') => start(mode === 'keep', depsRef.current), [start]);
  const current: ReadState<T> = state.status !== 'loading' && !sameDeps(stateDeps, deps) ? { status: 'loading' } : state;
  return [current, reload];
}

export interface ReadFailure {
  text: string;
  reason: string | null;
  details: string;
}

const LEADING_CODE = /^[a-z][a-z0-9_.]{2,95}:/;
const ONLY_CODE = /^[a-z][a-z0-9_.]{2,95}$/;

/** The reason a read failed (the words after a leading code) and the details to copy. */
export function readFailure(error: unknown): ReadFailure {
  const text = failureText(error).trim();
  const match = LEADING_CODE.exec(text);
  const rest = match ? text.slice(match[0].length).trim() : text;
  const reason = rest === '' || ONLY_CODE.test(rest) ? null : rest;
  const stack = error instanceof Error && error.stack ? error.stack.trim() : '';
  let details: string;
  if (stack && text && stack.includes(text)) details = stack;
  else details = [text || TEXT.desktopLocal.read.noMessage, stack].filter(Boolean).join('\n');
  return { text, reason, details };
}

/** Elapsed time in words: "12 s" under a minute, else "1 min 05 s". */
export function readElapsedWords(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return TEXT.desktopLocal.read.seconds(whole);
  return TEXT.desktopLocal.read.minutes(Math.floor(whole / 60), whole % 60);
}
