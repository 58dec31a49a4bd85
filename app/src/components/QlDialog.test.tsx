import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { QlDialog, layerOpenOver } from './QlDialog';

function Harness({ onClose, closeOnScrim, withInput = true }: { onClose?: () => void; closeOnScrim?: boolean; withInput?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open it
      </button>
      <QlDialog
        open={open}
        title="Rename"
        closeOnScrim={closeOnScrim}
        onClose={
          onClose
            ? () => {
                onClose();
                setOpen(false);
              }
            : undefined
        }
        footer={
          <button type="button" data-ql-dialog-primary="">
            Save
          </button>
        }
      >
        <button type="button">first</button>
        {withInput ? <input aria-label="name" /> : null}
      </QlDialog>
    </>
  );
}

describe('QlDialog', () => {
  it('focuses the first text field, traps Tab, and closes on Escape back to the opener', () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const opener = screen.getByText('open it');
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Rename' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByLabelText('name'));

    const save = screen.getByText('Save');
    save.focus();
    fireEvent.keyDown(save, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByText('first'));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(save);

    // Focus that wanders out is brought back while the dialog is on top.
    act(() => opener.focus());
    expect(dialog.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(opener);
  });

  it('without onClose, neither Escape nor a press outside closes it', () => {
    render(<Harness />);
    fireEvent.click(screen.getByText('open it'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    fireEvent.pointerDown(document.body);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('a press outside closes unless closeOnScrim is false or the press is in the toast region', () => {
    const onClose = vi.fn();
    const region = document.createElement('section');
    region.setAttribute('data-ql-toast-region', '');
    document.body.appendChild(region);
    try {
      const { unmount } = render(<Harness onClose={onClose} />);
      fireEvent.click(screen.getByText('open it'));
      fireEvent.pointerDown(region);
      fireEvent.pointerDown(screen.getByRole('dialog'));
      expect(onClose).not.toHaveBeenCalled();
      fireEvent.pointerDown(document.querySelector('[data-ql-dialog-scrim]')!);
      expect(onClose).toHaveBeenCalledOnce();
      unmount();

      const kept = vi.fn();
      render(<Harness onClose={kept} closeOnScrim={false} />);
      fireEvent.click(screen.getByText('open it'));
      fireEvent.pointerDown(document.querySelector('[data-ql-dialog-scrim]')!);
      expect(kept).not.toHaveBeenCalled();
    } finally {
      region.remove();
    }
  });

  it('without a text field, focus goes to the primary button; in panel mode Enter presses it', () => {
    const pressed = vi.fn();
    function Panel() {
      return (
        <QlDialog open title="Panel" initialFocus="panel" footer={<button type="button" data-ql-dialog-primary="" onClick={pressed}>Go</button>}>
          text
        </QlDialog>
      );
    }
    render(<Harness withInput={false} />);
    fireEvent.click(screen.getByText('open it'));
    expect(document.activeElement).toBe(screen.getByText('Save'));
    render(<Panel />);
    const panel = screen.getByRole('dialog', { name: 'Panel' });
    expect(document.activeElement).toBe(panel);
    fireEvent.keyDown(panel, { key: 'Enter' });
    expect(pressed).toHaveBeenCalledOnce();
  });

  it('an initial-focus element inside the panel wins', () => {
    function WithRef() {
      const ref = useRef<HTMLButtonElement>(null);
      return (
        <QlDialog open title="T" initialFocusRef={ref}>
          <input aria-label="field" />
          <button type="button" ref={ref}>
            target
          </button>
        </QlDialog>
      );
    }
    render(<WithRef />);
    expect(document.activeElement).toBe(screen.getByText('target'));
  });

  it('layerOpenOver sees open layers outside an element', () => {
    const outside = document.createElement('div');
    document.body.appendChild(outside);
    expect(layerOpenOver(outside)).toBe(false);
    render(<QlDialog open title="Over">x</QlDialog>);
    expect(layerOpenOver(outside)).toBe(true);
    expect(layerOpenOver(screen.getByRole('dialog'))).toBe(false);
    outside.remove();
  });
});
