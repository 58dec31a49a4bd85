// A text asked for through `Modal.prompt`.
import { useEffect, useId, useRef, useState } from 'react';
import { TEXT } from '../../text';
import { QlButton } from '../QlButton';
import { QlDialog } from '../QlDialog';
import type { PromptInputType, PromptRequest } from './Modal';

const INPUT_TYPES: Record<PromptInputType, string> = {
  default: 'text',
  'secure-text': 'password',
  'email-address': 'email',
  numeric: 'number',
};

export interface PromptDialogProps {
  request: PromptRequest;
  open: boolean;
  onAnswer: (value: string | null) => void;
  container?: Element | null;
}

export function DesktopLocalPromptDialog({ request, open, onAnswer, container }: PromptDialogProps) {
  const id = useId();
  const [value, setValue] = useState(request.defaultValue ?? '');
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) setValue(request.defaultValue ?? '');
  }, [open, request.defaultValue]);
  return (
    <QlDialog
      open={open}
      size="sm"
      title={request.title}
      description={request.message}
      closeOnScrim={false}
      onClose={() => onAnswer(null)}
      initialFocusRef={inputRef}
      container={container}
      onSubmit={() => onAnswer(value)}
      footer={
        <>
          <QlButton onClick={() => onAnswer(null)}>{request.cancelText ?? TEXT.common.cancel}</QlButton>
          <QlButton type="submit" variant="primary" data-ql-dialog-primary="">
            {request.confirmText ?? TEXT.common.ok}
          </QlButton>
        </>
      }
    >
      <label htmlFor={`${id}-field`} className="sr-only">
        {request.title}
      </label>
      <input
        ref={inputRef}
        id={`${id}-field`}
        type={INPUT_TYPES[request.inputType ?? 'default']}
        value={value}
        placeholder={request.placeholder}
        onChange={(event) => setValue(event.target.value)}
        onFocus={(event) => event.currentTarget.select()}
        className="h-ql-control-md w-full rounded-ql-md border border-ql-border bg-ql-raised px-3 text-ql-control text-ql-fg outline-none focus:border-ql-accent"
      />
    </QlDialog>
  );
}
