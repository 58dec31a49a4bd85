import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QlTooltip } from './QlTooltip';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function Bar() {
  return (
    <>
      <QlTooltip content="Undo">
        <button type="button">u</button>
      </QlTooltip>
      <QlTooltip content="Redo">
        <button type="button">r</button>
      </QlTooltip>
    </>
  );
}

describe('QlTooltip', () => {
  it('opens 500 ms after the pointer comes, closes through 80 ms, and the next opens at once', () => {
    render(<Bar />);
    const undo = screen.getByText('u').parentElement!;
    fireEvent.pointerEnter(undo);
    act(() => vi.advanceTimersByTime(499));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toBe('Undo');

    fireEvent.pointerLeave(undo);
    expect(screen.getByRole('tooltip').getAttribute('data-state')).toBe('closed');
    act(() => vi.advanceTimersByTime(80));
    expect(screen.queryByRole('tooltip')).toBeNull();

    fireEvent.pointerEnter(screen.getByText('r').parentElement!);
    const redo = screen.getByRole('tooltip');
    expect(redo.textContent).toBe('Redo');
    expect(redo.hasAttribute('data-instant')).toBe(true);
  });

  it('a press hides it until the pointer leaves; Escape hides it', () => {
    render(<Bar />);
    const wrap = screen.getByText('u').parentElement!;
    fireEvent.pointerEnter(wrap);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.pointerDown(wrap);
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.queryByRole('tooltip')).toBeNull();

    fireEvent.keyDown(document.body, { key: 'Tab' });
    fireEvent.focus(screen.getByText('r'));
    expect(screen.getByRole('tooltip').textContent).toBe('Redo');
    fireEvent.keyDown(screen.getByText('r'), { key: 'Escape' });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
