import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetFailureRowsForTests } from '../../failures/rows';
import { installRecordingInternals, reportedRows, type RecordedCall } from '../../failures/testNative';
import { QlAsyncSection } from './QlAsyncSection';
import { readElapsedWords, readFailure, useRead } from './readState';

function later<T>(ms: number, value: T, fail = false): Promise<T> {
  return new Promise((resolve, reject) => setTimeout(() => (fail ? reject(value) : resolve(value)), ms));
}

function Projects({ ms, fail = false, id = 'a' }: { ms: number; fail?: boolean; id?: string }) {
  const [read, reload] = useRead(() => later(ms, fail ? new Error('projects_unreadable') : [`project ${id}`], fail), [id, ms]);
  return (
    <QlAsyncSection read={read} what="your projects" testId="projects" onRetry={() => reload()} empty={<p>none</p>}>
      {(list) => <ul>{(list as string[]).map((p) => <li key={p}>{p}</li>)}</ul>}
    </QlAsyncSection>
  );
}

let calls: RecordedCall[];
let remove: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  resetFailureRowsForTests();
  ({ calls, remove } = installRecordingInternals());
});
afterEach(() => {
  remove();
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe('QlAsyncSection', () => {
  it('a quick read shows no skeleton and switches without animation', async () => {
    render(<Projects ms={200} />);
    expect(screen.getByRole('status', { name: 'Reading your projects' })).toBeTruthy();
    expect(document.querySelector('[data-ql-skeleton]')).toBeNull();
    await advance(200);
    expect(screen.getByText('project a')).toBeTruthy();
    expect(document.querySelector('[data-ql-read-animated]')).toBeNull();
  });

  it('a slow read shows the skeleton, then the slow line, then fades its content in', async () => {
    render(<Projects ms={3_500} />);
    await advance(300);
    expect(document.querySelectorAll('[data-ql-skeleton]')).toHaveLength(3);
    expect(document.querySelector('[data-ql-read-slow]')).toBeNull();
    await advance(2_750);
    expect(screen.getByText('Still reading your projects · 3 s')).toBeTruthy();
    await advance(450);
    expect(screen.getByText('project a')).toBeTruthy();
    expect(document.querySelector('[data-ql-read-animated]')).not.toBeNull();
  });

  it('a failure becomes a card with the general reason, a retry and one report', async () => {
    render(<Projects ms={10} fail />);
    await advance(10);
    const card = screen.getByTestId('projects-failed');
    expect(card.textContent).toContain("Couldn't read your projects. Try again, or copy the details for a report.");
    await advance(0);
    expect(reportedRows(calls, 'desktop.action_failed')).toEqual([{ action: 'read_projects', code: 'projects_unreadable' }]);
    fireEvent.click(screen.getByTestId('projects-retry'));
    expect(screen.getByRole('status', { name: 'Reading your projects' })).toBeTruthy();
  });

  it('a change of dependencies reads as loading at once and older answers are ignored', async () => {
    const { rerender } = render(<Projects ms={100} id="a" />);
    await advance(100);
    expect(screen.getByText('project a')).toBeTruthy();
    rerender(<Projects ms={100} id="b" />);
    expect(screen.queryByText('project a')).toBeNull();
    rerender(<Projects ms={50} id="c" />);
    await advance(100);
    expect(screen.getByText('project c')).toBeTruthy();
    expect(screen.queryByText('project b')).toBeNull();
  });
});

describe('readFailure and readElapsedWords', () => {
  it.each([
    ['chat_not_found: The chat was removed.', 'The chat was removed.'],
    ['chat_not_found', null],
    ['chat_not_found: other_code', null],
    ['Network went away', 'Network went away'],
    ['', null],
  ])('reason of %j', (text, reason) => {
    expect(readFailure(new Error(text)).reason).toBe(reason);
  });

  it('details carry the stack, or the text and the stack', () => {
    const error = new Error('boom');
    expect(readFailure(error).details).toBe(error.stack!.trim());
    expect(readFailure('plain').details).toBe('plain');
    expect(readFailure(undefined).details).toBe('(no message)');
  });

  it.each([
    [0, '0 s'],
    [3.7, '3 s'],
    [59, '59 s'],
    [65, '1 min 05 s'],
    [600, '10 min 00 s'],
  ])('%f seconds → %s', (seconds, words) => {
    expect(readElapsedWords(seconds)).toBe(words);
  });
});
