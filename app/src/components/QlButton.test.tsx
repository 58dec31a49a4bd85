import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QlButton } from './QlButton';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('QlButton', () => {
  it('ignores presses while loading or disabled', () => {
    const onClick = vi.fn();
    const outer = vi.fn();
    const { rerender } = render(
      <div onClick={outer}>
        <QlButton loading onClick={onClick}>
          Save
        </QlButton>
      </div>,
    );
    const button = screen.getByRole('button');
    for (let i = 0; i < 5; i += 1) fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(outer).not.toHaveBeenCalled();
    rerender(
      <div onClick={outer}>
        <QlButton disabled onClick={onClick}>
          Save
        </QlButton>
      </div>,
    );
    fireEvent.click(screen.getByRole('button'));
    expect(onClick).not.toHaveBeenCalled();
    rerender(
      <div onClick={outer}>
        <QlButton onClick={onClick}>Save</QlButton>
      </div>,
    );
    fireEvent.click(screen.getByRole('button'));
    expect(onClick).toHaveBeenCalledOnce();
  });

  it('swaps to a spinner only after lateAfter', () => {
    render(<QlButton loading>Save</QlButton>);
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.textContent).toBe('Save');
    act(() => vi.advanceTimersByTime(150));
    expect(button.querySelector('[data-ql-spinner]')).not.toBeNull();
    expect(button.textContent).toBe('');
  });

  it('shows the done label with a polite announcement', () => {
    const { rerender } = render(<QlButton doneLabel="Saved">Save</QlButton>);
    rerender(
      <QlButton done doneLabel="Saved">
        Save
      </QlButton>,
    );
    expect(screen.getByRole('status').textContent).toBe('Saved');
    rerender(
      <QlButton done doneLabel="Saved" announceDone={false}>
        Save
      </QlButton>,
    );
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a disabled button explains itself in its tooltip; a shortcut is announced', () => {
    render(
      <QlButton disabled disabledReason="Stop the game first." shortcut="Ctrl+S">
        Save
      </QlButton>,
    );
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-keyshortcuts')).toBe('Ctrl+S');
    fireEvent.pointerEnter(button.parentElement!);
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(500));
    const tip = screen.getByRole('tooltip');
    expect(tip.textContent).toContain('Stop the game first.');
    expect(tip.textContent).toContain('Ctrl+S');
    expect(button.getAttribute('aria-describedby')).toBe(tip.id);
  });
});
