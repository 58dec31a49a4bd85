import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TEXT } from '../text';
import { discordReportAction, reportOnDiscord, supportReportText } from './support';
import { resetFailureRowsForTests } from './rows';
import { resetSayFailureForTests, sayFailure } from './say';
import { Toast } from './toast';
import { ToastProvider } from './ToastProvider';
import { installRecordingInternals, reportedRows, type RecordedCall } from './testNative';

let calls: RecordedCall[];
let remove: () => void;

beforeEach(() => {
  resetFailureRowsForTests();
  resetSayFailureForTests();
  ({ calls, remove } = installRecordingInternals());
});
afterEach(() => {
  remove();
  Toast.setErrorAction(null);
  Toast.setInboxListener(null);
  vi.restoreAllMocks();
});

const toastItems = () => document.querySelectorAll('[data-ql-toast]');

describe('Toast before and after the region mounts', () => {
  it('shows nothing and answers "" without a region', () => {
    expect(Toast.error('x')).toBe('');
    render(<ToastProvider />);
    let id = '';
    act(() => void (id = Toast.info('hello')));
    expect(id).not.toBe('');
    expect(screen.getByRole('status').textContent).toContain('hello');
  });

  it('shows held toasts when the region mounts, less those hidden meanwhile', () => {
    Toast.holdUntilRegion();
    expect(Toast.isMounted()).toBe(false);
    const kept = Toast.error('kept');
    const dropped = Toast.info('dropped');
    expect(kept).not.toBe('');
    Toast.hide(dropped);
    render(<ToastProvider />);
    expect(Toast.isMounted()).toBe(true);
    const shown = [...toastItems()].map((item) => item.textContent ?? '');
    expect(shown).toHaveLength(1);
    expect(shown[0]).toContain('kept');
  });
});

describe('toast region', () => {
  it('shows four, counts the rest, and folds repeats into one', () => {
    render(<ToastProvider />);
    act(() => {
      for (const m of ['a', 'b', 'c', 'd', 'e']) Toast.info(m);
    });
    expect(toastItems()).toHaveLength(4);
    expect(screen.getByText('1 more notification')).toBeTruthy();
    act(() => {
      Toast.error('Same');
      Toast.error('Same');
      Toast.error('Same');
    });
    const same = [...toastItems()].filter((el) => el.textContent?.includes('Same'));
    expect(same).toHaveLength(1);
    expect(same[0]?.getAttribute('data-seq')).toBe('2');
    expect(screen.getByText('2 more notifications')).toBeTruthy();
  });

  it('errors are assertive alerts with a hidden prefix and the reference under Details', () => {
    render(<ToastProvider />);
    act(() => void Toast.error('Saving didn’t work.', { detail: 'Try again.', reference: 'disk_full' }));
    const alert = screen.getByRole('alert');
    expect(alert.getAttribute('aria-live')).toBe('assertive');
    expect(alert.querySelector('[data-ql-toast-title]')?.textContent).toBe('Error: Saving didn’t work.');
    expect(alert.querySelector('[data-ql-toast-description]')?.textContent).toBe('Try again.');
    expect(alert.querySelector('details')?.textContent).toBe('Detailsdisk_full');
  });

  it('F8 moves focus into the first toast and back; Escape dismisses and passes focus on', async () => {
    render(
      <ToastProvider>
        <button type="button">outside</button>
      </ToastProvider>,
    );
    const outside = screen.getByText('outside');
    outside.focus();
    act(() => {
      Toast.warning('older');
      Toast.warning('newer');
    });
    fireEvent.keyDown(window, { key: 'F8' });
    const [first, second] = [...toastItems()] as HTMLElement[];
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(window, { key: 'F8' });
    expect(document.activeElement).toBe(outside);

    fireEvent.keyDown(window, { key: 'F8' });
    fireEvent.keyDown(first!, { key: 'Escape' });
    await waitFor(() => expect(toastItems()).toHaveLength(1));
    expect(document.activeElement).toBe(second?.querySelector('button'));
    fireEvent.click(screen.getByRole('button', { name: TEXT.failure.dismissToast }));
    await waitFor(() => expect(toastItems()).toHaveLength(0));
    expect(document.activeElement).toBe(outside);
  });

  it('an action button runs and dismisses; error toasts get the shell’s report action', async () => {
    const run = vi.fn();
    Toast.setErrorAction(() => ({ label: TEXT.failure.report, run }));
    const filed: string[] = [];
    Toast.setInboxListener((t) => filed.push(t.message));
    render(<ToastProvider />);
    act(() => void Toast.error('Broke', { inbox: true }));
    expect(filed).toEqual(['Broke']);
    fireEvent.click(screen.getByRole('button', { name: TEXT.failure.report }));
    expect(run).toHaveBeenCalledOnce();
    await waitFor(() => expect(toastItems()).toHaveLength(0));
  });
});

describe('sayFailure', () => {
  it('reports the failure as shown, then toasts the description', async () => {
    render(<ToastProvider />);
    act(() => void sayFailure(new Error('project_folder_name_taken: x'), 'Rename'));
    const alert = screen.getByRole('alert');
    expect(alert.querySelector('[data-ql-toast-title]')?.textContent).toBe("Error: Rename didn't work.");
    expect(alert.textContent).toContain('There’s already a folder with that name');
    await Promise.resolve();
    expect(reportedRows(calls, 'desktop.failure_shown')).toEqual([
      { action: 'rename', code: 'project_folder_name_taken' },
    ]);
  });

  it('shows a missing project folder at most once per 30 s', () => {
    vi.useFakeTimers();
    try {
      render(<ToastProvider />);
      let ids: string[] = [];
      act(() => {
        ids = [sayFailure('project_folder_missing', 'Play'), sayFailure('project_folder_missing', 'Play')];
      });
      expect(ids[0]).not.toBe('');
      expect(ids[1]).toBe('');
      vi.advanceTimersByTime(30_000);
      act(() => void ids.push(sayFailure('project_folder_missing', 'Play')));
      expect(ids[2]).not.toBe('');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('report on Discord', () => {
  it('builds the support text from version, platform and non-blank lines', () => {
    expect(supportReportText(null, 'Linux', ['a', ' ', null, ' b '])).toBe(
      'Quillory (version unknown) on Linux\na\nb',
    );
  });

  it('the shell’s report action copies the toast’s lines and opens the support page', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText } as unknown as Clipboard);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    render(<ToastProvider />);
    const action = discordReportAction({ message: "Play didn't work.", detail: 'Try again.', reference: 'x_failed' });
    expect(action.label).toBe('Report on Discord');
    await act(async () => {
      action.run();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(writeText).toHaveBeenCalledWith("Quillory (version unknown) on Linux\nPlay didn't work.\nTry again.\nx_failed");
    expect(calls.map((c) => c.command)).toContain('open_account_page');
    expect(calls.find((c) => c.command === 'open_account_page')?.args).toEqual({ page: 'support' });
  });

  it('copies, opens the support page and confirms; a refused page shows its own error', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText } as unknown as Clipboard);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0)');
    render(<ToastProvider />);
    const open = vi.fn(async () => {
      throw new Error('account_page_unavailable');
    });
    await act(() => reportOnDiscord(open, ['Broke', 'detail'], { readVersion: async () => '3.7.8' }));
    expect(writeText).toHaveBeenCalledWith('Quillory 3.7.8 on Windows\nBroke\ndetail');
    expect(open).toHaveBeenCalledOnce();
    expect(screen.getByText(TEXT.support.copiedForDiscord)).toBeTruthy();
    expect(screen.getByText("Opening Discord didn't work.")).toBeTruthy();
  });
});
