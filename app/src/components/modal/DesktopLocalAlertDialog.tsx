// Alerts, choices and confirmations raised through `Modal`.
import * as RadioGroup from '@radix-ui/react-radio-group';
import { useId, useRef, useState, type ReactNode } from 'react';
import { copyText } from '../../failures/clipboard';
import { TEXT } from '../../text';
import { cx } from '../cx';
import { QlBadge } from '../QlBadge';
import { QlButton } from '../QlButton';
import { QlDialog } from '../QlDialog';
import { QlFailureDetails } from '../QlFailureDetails';
import { useAcknowledge } from '../useAcknowledge';
import type { AlertButton, AlertRequest, ConfirmRequest } from './Modal';

const LONG_MESSAGE = 200;

export interface AlertDialogProps {
  request: AlertRequest | ConfirmRequest;
  open: boolean;
  /** Answers the request: the pressed button, true/false for confirmations, null for refusal. */
  onAnswer: (value: unknown) => void;
  container?: Element | null;
}

function emphasise(message: string, words: readonly string[] | undefined): ReactNode {
  const wanted = (words ?? []).filter((w) => w.trim() !== '');
  if (wanted.length === 0) return message;
  const escaped = wanted.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  const parts = message.split(new RegExp(`(${escaped.join('|')})`, 'g'));
  return parts.map((part, index) =>
    wanted.includes(part) ? (
      <strong key={index} className="font-semibold text-ql-fg">
        {part}
      </strong>
    ) : (
      part
    ),
  );
}

function CopyMessage({ message }: { message: string }) {
  const [copied, acknowledge] = useAcknowledge();
  return (
    <QlButton
      size="sm"
      variant="ghost"
      onClick={() => {
        void copyText(message).then((ok) => {
          if (ok) acknowledge();
        });
      }}
    >
      {copied ? TEXT.common.copied : TEXT.common.copy}
    </QlButton>
  );
}

function Message({ text, emphasis }: { text?: string; emphasis?: string[] }) {
  if (!text) return null;
  return <p className="whitespace-pre-wrap text-ql-body text-ql-text-2">{emphasise(text, emphasis)}</p>;
}

export function DesktopLocalAlertDialog({ request, open, onAnswer, container }: AlertDialogProps) {
  if (request.type === 'confirm') return <ConfirmDialog request={request} open={open} onAnswer={onAnswer} container={container} />;
  if (request.continueText) return <ChoiceDialog request={request} open={open} onAnswer={onAnswer} container={container} />;
  return <PlainAlert request={request} open={open} onAnswer={onAnswer} container={container} />;
}

function ConfirmDialog({
  request,
  open,
  onAnswer,
  container,
}: AlertDialogProps & { request: ConfirmRequest }) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const destructive = Boolean(request.destructive);
  return (
    <QlDialog
      open={open}
      role="alertdialog"
      size="sm"
      title={request.title}
      onClose={() => onAnswer(false)}
      closeOnScrim={!destructive}
      initialFocusRef={destructive ? cancelRef : undefined}
      container={container}
      panelStyle={request.desktopMaxWidth ? { maxWidth: request.desktopMaxWidth } : undefined}
      footer={
        <>
          <QlButton ref={cancelRef} onClick={() => onAnswer(false)}>
            {request.cancelText ?? TEXT.common.cancel}
          </QlButton>
          <QlButton variant={destructive ? 'danger' : 'primary'} data-ql-dialog-primary="" onClick={() => onAnswer(true)}>
            {request.confirmText ?? TEXT.common.ok}
          </QlButton>
        </>
      }
    >
      <Message text={request.message} emphasis={request.desktopMessageEmphasis} />
    </QlDialog>
  );
}

function ChoiceDialog({ request, open, onAnswer, container }: AlertDialogProps & { request: AlertRequest }) {
  const buttons = request.buttons ?? [];
  const choices = buttons.filter((b) => b.style !== 'cancel');
  const cancel = buttons.find((b) => b.style === 'cancel');
  const [picked, setPicked] = useState<string>('');
  const cancelRef = useRef<HTMLButtonElement>(null);
  const groupId = useId();
  const press = (button: AlertButton | null) => {
    try {
      button?.onPress?.();
    } finally {
      onAnswer(button);
    }
  };
  const chosen = picked === '' ? null : (choices[Number(picked)] ?? null);
  return (
    <QlDialog
      open={open}
      role="alertdialog"
      size="md"
      title={request.title}
      onClose={() => onAnswer(null)}
      closeOnScrim={!buttons.some((b) => b.style === 'destructive')}
      initialFocusRef={cancelRef}
      container={container}
      footer={
        <>
          <QlButton ref={cancelRef} onClick={() => press(cancel ?? null)}>
            {cancel?.text ?? TEXT.common.cancel}
          </QlButton>
          <QlButton
            variant={chosen?.style === 'destructive' ? 'danger' : 'primary'}
            disabled={!chosen}
            disabledReason={TEXT.common.chooseOptionFirst}
            onClick={() => press(chosen)}
          >
            {request.continueText}
          </QlButton>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Message text={request.message} />
        <RadioGroup.Root
          value={picked}
          onValueChange={setPicked}
          aria-labelledby={`${groupId}-label`}
          className="flex flex-col gap-2"
        >
          <span id={`${groupId}-label`} className="sr-only">
            {request.title}
          </span>
          {choices.map((choice, index) => (
            <label
              key={`${index}-${choice.text}`}
              className={cx(
                'flex cursor-pointer items-start gap-3 rounded-ql-md border border-ql-border p-3 hover:bg-ql-hover',
                picked === String(index) && 'border-ql-accent',
              )}
            >
              <RadioGroup.Item
                value={String(index)}
                className="mt-0.5 grid size-4 shrink-0 place-items-center rounded-full border border-ql-border-strong"
              >
                <RadioGroup.Indicator className="size-2 rounded-full bg-ql-accent" />
              </RadioGroup.Item>
              <span className="flex min-w-0 flex-col gap-0.5">
                <span className="flex items-center gap-2 text-ql-control font-medium">
                  <span className={choice.style === 'destructive' ? 'text-ql-danger-fg' : undefined}>{choice.text}</span>
                  {choice.tag ? <QlBadge tone={choice.tag.tone}>{choice.tag.text}</QlBadge> : null}
                </span>
                {choice.detail ? <span className="text-ql-meta text-ql-text-2">{choice.detail}</span> : null}
              </span>
            </label>
          ))}
        </RadioGroup.Root>
        {request.details ? <QlFailureDetails details={request.details} /> : null}
      </div>
    </QlDialog>
  );
}

function PlainAlert({ request, open, onAnswer, container }: AlertDialogProps & { request: AlertRequest }) {
  const given = request.buttons && request.buttons.length > 0 ? request.buttons : null;
  const buttons: AlertButton[] = given ?? [{ text: TEXT.common.close, style: 'cancel' }];
  const cancel = buttons.find((b) => b.style === 'cancel');
  const answers = buttons.filter((b) => b !== cancel);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const message = request.message ?? '';
  const long = message.length > LONG_MESSAGE || message.includes('\n');
  const press = (button: AlertButton) => {
    try {
      button.onPress?.();
    } finally {
      // The stand-in Close is the alert's close action, which answers nothing.
      onAnswer(given ? button : null);
    }
  };
  const variantOf = (button: AlertButton) => {
    if (button === cancel) return 'secondary' as const;
    if (button.style === 'destructive') return 'danger' as const;
    return answers.length === 1 ? ('primary' as const) : ('secondary' as const);
  };
  return (
    <QlDialog
      open={open}
      role="alertdialog"
      size="sm"
      title={request.title}
      onClose={() => onAnswer(null)}
      closeOnScrim={!buttons.some((b) => b.style === 'destructive')}
      initialFocusRef={cancel && answers.length !== 1 ? cancelRef : undefined}
      container={container}
      footer={
        <>
          {long ? (
            <span className="mr-auto">
              <CopyMessage message={message} />
            </span>
          ) : null}
          {buttons.map((button, index) => (
            <QlButton
              key={`${index}-${button.text}`}
              ref={button === cancel ? cancelRef : undefined}
              variant={variantOf(button)}
              data-ql-dialog-primary={variantOf(button) === 'primary' ? '' : undefined}
              onClick={() => press(button)}
            >
              {button.text}
            </QlButton>
          ))}
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Message text={request.message} />
        {request.details ? <QlFailureDetails details={request.details} /> : null}
      </div>
    </QlDialog>
  );
}
