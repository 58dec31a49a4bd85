import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { QlDialog } from '../QlDialog';
import { MODAL_NOT_INITIALIZED, Modal, type CustomModalProps } from './Modal';
import { ModalProvider } from './ModalProvider';

describe('Modal without a provider', () => {
  it('fails at once with the mounting hint; show answers an empty id', async () => {
    await expect(Modal.confirm('x')).rejects.toThrow(MODAL_NOT_INITIALIZED);
    await expect(Modal.prompt('x')).rejects.toThrow(MODAL_NOT_INITIALIZED);
    expect(Modal.show({ component: () => null })).toBe('');
  });
});

describe('ModalProvider', () => {
  it('renders into one root and locks page scroll while a modal is open', async () => {
    render(<ModalProvider />);
    let answer: Promise<boolean> | undefined;
    act(() => void (answer = Modal.confirm('Delete?', 'It goes away.')));
    const root = document.querySelector('[data-quillory-modal-root="true"]');
    expect(root?.contains(screen.getByRole('alertdialog'))).toBe(true);
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.click(screen.getByText('OK'));
    await expect(answer).resolves.toBe(true);
    await waitFor(() => expect(document.body.style.overflow).toBe(''));
  });

  it('Escape answers the upper of two prompts with null and leaves the lower open', async () => {
    render(<ModalProvider />);
    let lower: Promise<string | null> | undefined;
    let upper: Promise<string | null> | undefined;
    act(() => void (lower = Modal.prompt('Lower', undefined, { defaultValue: 'keep' })));
    act(() => void (upper = Modal.prompt('Upper')));
    expect(screen.getByRole('dialog', { name: 'Upper' })).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Lower' })).toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await expect(upper).resolves.toBeNull();
    const field = await screen.findByRole('textbox', { name: 'Lower' });
    expect((field as HTMLInputElement).value).toBe('keep');
    fireEvent.change(field, { target: { value: 'typed' } });
    fireEvent.submit(field.closest('form')!);
    await expect(lower).resolves.toBe('typed');
  });

  it('a destructive confirmation focuses Cancel and ignores presses outside; Escape answers false', async () => {
    render(<ModalProvider />);
    let answer: Promise<boolean> | undefined;
    act(() => void (answer = Modal.confirm('Delete project?', 'The folder goes to the bin.', { destructive: true, confirmText: 'Delete' })));
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.pointerDown(document.querySelector('[data-ql-dialog-scrim]')!);
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
  });

  it('a choice keeps Continue disabled, with its reason, until a choice is picked', async () => {
    render(<ModalProvider />);
    let answer: Promise<string | null> | undefined;
    act(
      () =>
        void (answer = Modal.choose(
          'Which build?',
          undefined,
          [
            { text: 'Web', value: 'web', detail: 'Plays in a browser' },
            { text: 'Windows', value: 'win', tag: { text: 'New' } },
          ],
          'Cancel',
          { continueText: 'Continue' },
        )),
    );
    expect(document.activeElement?.textContent).toBe('Cancel');
    const go = screen.getByText('Continue').closest('button')!;
    expect(go.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(go);
    fireEvent.keyDown(go, { key: 'Tab' });
    fireEvent.focus(go);
    expect(screen.getByRole('tooltip').textContent).toContain('Choose an option first.');
    fireEvent.click(screen.getAllByRole('radio')[1]!);
    expect(go.getAttribute('aria-disabled')).toBeNull();
    fireEvent.click(go);
    await expect(answer).resolves.toBe('win');
  });

  it('a plain alert without buttons has Close; long messages get a Copy button', async () => {
    render(<ModalProvider />);
    let answer: Promise<unknown> | undefined;
    act(() => void (answer = Modal.alert('Heads up', 'line one\nline two')));
    expect(screen.getByText('Copy')).toBeTruthy();
    fireEvent.click(screen.getByText('Close'));
    await expect(answer).resolves.toBeNull();
  });

  it('a full-screen custom modal stays visible behind a confirmation above it', async () => {
    function Studio({ onClose }: CustomModalProps) {
      return (
        <QlDialog open size="full" title="Studio" onClose={onClose}>
          studio
        </QlDialog>
      );
    }
    render(<ModalProvider />);
    act(() => void Modal.show({ component: Studio, presentation: 'fullscreen' }));
    let answer: Promise<boolean> | undefined;
    act(() => void (answer = Modal.confirm('Leave?')));
    expect(screen.getByRole('dialog', { name: 'Studio' })).toBeTruthy();
    expect(screen.getByRole('alertdialog', { name: 'Leave?' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
    expect(screen.getByRole('dialog', { name: 'Studio' })).toBeTruthy();
    act(() => Modal.hideAll());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
