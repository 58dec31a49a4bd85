import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToastStack, toastDurationMs } from './toastStack';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

let n = 0;
const stackWithIds = () => createToastStack({ mintId: () => `t${(n += 1)}` });

describe('toastDurationMs', () => {
  it.each([
    ['info', undefined, false, 5_000],
    ['info', 2_000, false, 5_000],
    ['info', 9_000, false, 9_000],
    ['info', undefined, true, 8_000],
    ['warning', undefined, false, 8_000],
    ['success', 0, false, 0],
    ['error', undefined, false, 0],
    ['error', 3_000, false, 5_000],
  ] as const)('%s requested %s action %s → %i', (variant, requested, action, ms) => {
    expect(toastDurationMs(variant, requested, action)).toBe(ms);
  });
});

describe('toast stack', () => {
  it('puts new toasts on top and shows at most four', () => {
    const stack = stackWithIds();
    for (const message of ['a', 'b', 'c', 'd', 'e']) stack.show({ message, variant: 'info' });
    expect(stack.list().map((t) => t.message)).toEqual(['e', 'd', 'c', 'b', 'a']);
    expect(stack.visible().map((t) => t.message)).toEqual(['e', 'd', 'c', 'b']);
    expect(stack.hiddenCount()).toBe(1);
  });

  it('folds a repeated toast into one, moved to the top with a higher seq and a fresh timer', () => {
    const stack = stackWithIds();
    const first = stack.show({ message: 'Saved', variant: 'success' });
    stack.show({ message: 'Other', variant: 'info' });
    vi.advanceTimersByTime(4_000);
    stack.show({ message: 'Saved', variant: 'success' });
    const third = stack.show({ message: 'Saved', variant: 'success' });
    expect(third.id).toBe(first.id);
    expect(third.seq).toBe(2);
    expect(stack.list().map((t) => t.message)).toEqual(['Saved', 'Other']);
    vi.advanceTimersByTime(1_500);
    expect(stack.list().map((t) => t.message)).toEqual(['Saved']);
    vi.advanceTimersByTime(3_500);
    expect(stack.list()).toEqual([]);
    // Same text but another variant or detail is a different toast.
    stack.show({ message: 'Saved', variant: 'success' });
    stack.show({ message: 'Saved', variant: 'info' });
    stack.show({ message: 'Saved', variant: 'info', detail: 'x' });
    expect(stack.list()).toHaveLength(3);
  });

  it('runs timers only for visible toasts; a hidden one starts when it comes into view', () => {
    const expired: string[] = [];
    const stack = createToastStack({ onExpire: (t) => expired.push(t.message) });
    stack.show({ message: 'old', variant: 'info' });
    for (const message of ['s1', 's2', 's3', 's4']) stack.show({ message, variant: 'error' });
    vi.advanceTimersByTime(60_000);
    expect(expired).toEqual([]);
    const sticky = stack.visible()[0];
    stack.hide(sticky!.id);
    vi.advanceTimersByTime(4_999);
    expect(expired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(expired).toEqual(['old']);
  });

  it('a pause stops every visible timer and keeps at least 1.5 s for each', () => {
    const stack = stackWithIds();
    const a = stack.show({ message: 'a', variant: 'info' });
    vi.advanceTimersByTime(2_000);
    const b = stack.show({ message: 'b', variant: 'info' });
    vi.advanceTimersByTime(2_500);
    stack.setPaused('pointer', true);
    stack.setPaused('focus', true);
    vi.advanceTimersByTime(60_000);
    expect(stack.list()).toHaveLength(2);
    expect(stack.remainingMs(a.id)).toBe(1_500);
    expect(stack.remainingMs(b.id)).toBe(2_500);
    stack.setPaused('pointer', false);
    vi.advanceTimersByTime(60_000);
    expect(stack.list()).toHaveLength(2);
    stack.setPaused('focus', false);
    vi.advanceTimersByTime(1_500);
    expect(stack.list().map((t) => t.message)).toEqual(['b']);
    vi.advanceTimersByTime(1_000);
    expect(stack.list()).toEqual([]);
  });

  it('hide removes a toast at once and stops its timer', () => {
    const expired: string[] = [];
    const stack = createToastStack({ onExpire: (t) => expired.push(t.message) });
    const t = stack.show({ message: 'x', variant: 'info' });
    expect(stack.hide(t.id)).toBe(true);
    expect(stack.hide(t.id)).toBe(false);
    vi.advanceTimersByTime(10_000);
    expect(expired).toEqual([]);
  });
});
