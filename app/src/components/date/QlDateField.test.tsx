import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QlDateField } from './QlDateField';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
});
afterEach(() => vi.useRealTimers());

function Field(props: { min?: string; max?: string; time?: boolean; onValue?: (v: string) => void }) {
  const [value, setValue] = useState('');
  return (
    <QlDateField
      label="Launch day"
      value={value}
      locale="en-US"
      min={props.min}
      max={props.max}
      time={props.time}
      onChange={(v) => {
        setValue(v);
        props.onValue?.(v);
      }}
    />
  );
}

const field = () => screen.getByLabelText('Launch day') as HTMLInputElement;
const type = (text: string) => {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.keyDown(field(), { key: 'Enter' });
};

describe('QlDateField', () => {
  it('commits typed days in the medium form and explains what it cannot read', () => {
    const onValue = vi.fn();
    render(<Field onValue={onValue} max="2026-12-31" min="2026-03-01" />);
    expect(field().placeholder).toBe('e.g. Mar 10, 2026');
    type('22nd nov');
    expect(onValue).toHaveBeenLastCalledWith('2026-11-22');
    expect(field().value).toBe('Nov 22, 2026');
    type('2/30');
    expect(screen.getByText('Type a date like Nov 22, 2026.')).toBeTruthy();
    type('nov 22 27');
    expect(screen.getByText('Pick a day on or before Dec 31, 2026.')).toBeTruthy();
    type('feb 3');
    expect(screen.getByText('Pick a day on or after Mar 1, 2026.')).toBeTruthy();
    type('');
    expect(onValue).toHaveBeenLastCalledWith('');
  });

  it('a time typed before the day waits for it', () => {
    const onValue = vi.fn();
    render(<Field time onValue={onValue} />);
    const timeField = screen.getByLabelText('Time');
    fireEvent.change(timeField, { target: { value: '7.5' } });
    fireEvent.keyDown(timeField, { key: 'Enter' });
    expect(screen.getByText(/^Type a time like/)).toBeTruthy();
    fireEvent.change(timeField, { target: { value: '12p' } });
    fireEvent.keyDown(timeField, { key: 'Enter' });
    expect(onValue).not.toHaveBeenCalled();
    type('2026-04-01');
    expect(onValue).toHaveBeenLastCalledWith('2026-04-01T12:00');
  });

  it('the calendar opens from the keyboard on the typed day, moves and picks', async () => {
    const onValue = vi.fn();
    render(<Field onValue={onValue} />);
    fireEvent.change(field(), { target: { value: 'apr 5' } });
    fireEvent.keyDown(field(), { key: 'ArrowDown' });
    const calendar = screen.getByRole('dialog', { name: 'Calendar' });
    expect(calendar.textContent).toContain('April 2026');
    expect(document.activeElement?.getAttribute('data-day')).toBe('2026-04-05');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'PageDown' });
    await waitFor(() => expect(document.activeElement?.getAttribute('data-day')).toBe('2026-05-12'));
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(onValue).toHaveBeenLastCalledWith('2026-05-12');
    expect(screen.queryByRole('dialog', { name: 'Calendar' })).toBeNull();

    fireEvent.click(screen.getByLabelText('Choose a date'));
    fireEvent.keyDown(screen.getByRole('dialog', { name: 'Calendar' }), { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Calendar' })).toBeNull();
    expect(document.activeElement).toBe(field());
  });
});
