// The sign-in gate: a card that takes the window (or lies over home) while a sign-in attempt
// needs the user. Its wording is derived by the account screens and handed in.
import { useEffect, useRef, useState } from 'react';
import { QlButton } from '../components/QlButton';
import { QlSpinner } from '../components/QlSpinner';
import { copyText } from '../failures';
import { QuilloryBrandMark } from './brand';

/** The gate's wording and state, as the account screens derive it. */
export interface AccountGateWords {
  state: 'idle' | 'waiting' | 'completing' | 'failed' | 'offline';
  heading: string;
  support: string;
  actionLabel: string;
  /** Why the main action is disabled (offline), or null. */
  actionDisabledReason?: string | null;
  cancelLabel?: string | null;
  tryAgainLabel?: string | null;
  copyLinkLabel?: string | null;
  copyDetailsLabel?: string | null;
  copyCodeLabel?: string | null;
  spinnerLine?: string | null;
  meta?: string | null;
  note?: string | null;
}

export interface DesktopLocalGateProps {
  words: AccountGateWords;
  presentation: string;
  sessionExpired?: boolean;
  onSignIn: () => void;
  onCancel?: () => void;
  onTryAgain?: () => void;
  firstSentence?: string | null;
  failureCode?: string | null;
  userCode?: string | null;
  authorizeUrl?: string | null;
  failureDetail?: string | null;
  /** Laid over home instead of filling the body. */
  overlay?: boolean;
}

export function DesktopLocalGate(props: DesktopLocalGateProps) {
  const { words, presentation } = props;
  const card = useRef<HTMLDivElement | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  useEffect(() => {
    card.current?.focus();
  }, [words.state, presentation]);
  const showCode = presentation === 'awaiting-browser' && props.userCode;
  const busy = words.state === 'waiting' || words.state === 'completing';
  const copy = async (what: string, text: string) => {
    if (await copyText(text)) setCopied(what);
  };
  return (
    <div
      className={
        props.overlay ? 'absolute inset-0 z-ql-overlay flex items-center justify-center bg-ql-canvas/90' : 'flex flex-1 items-center justify-center p-6'
      }
      data-gate={presentation}
    >
      <div
        ref={card}
        tabIndex={-1}
        role="dialog"
        aria-labelledby="ql-gate-heading"
        onKeyDown={(event) => {
          if (event.key === 'Escape' && words.cancelLabel && props.onCancel) {
            event.preventDefault();
            props.onCancel();
          }
        }}
        className="flex w-full max-w-[420px] flex-col items-center gap-4 rounded-ql-card bg-ql-surface p-8 text-center shadow-ql-panel outline-none"
      >
        <QuilloryBrandMark size={48} sizes="48px" decorative className="rounded-full" />
        <h1 id="ql-gate-heading" className="text-ql-display font-semibold">
          {words.heading}
        </h1>
        <p className="text-ql-control text-ql-text-2">{props.firstSentence ?? words.support}</p>
        {showCode ? (
          <div className="flex items-center gap-2">
            <span className="font-ql-mono text-[28px] tracking-[0.2em]" aria-label={props.userCode!.split('').join(' ')}>
              {props.userCode}
            </span>
            {words.copyCodeLabel ? (
              <QlButton size="sm" variant="ghost" onClick={() => void copy('code', props.userCode!)}>
                {words.copyCodeLabel}
              </QlButton>
            ) : null}
          </div>
        ) : null}
        <QlButton
          variant="primary"
          disabled={Boolean(words.actionDisabledReason)}
          disabledReason={words.actionDisabledReason ?? undefined}
          onClick={words.state === 'failed' && props.onTryAgain ? props.onTryAgain : props.onSignIn}
        >
          {words.actionLabel}
        </QlButton>
        {busy && words.spinnerLine ? (
          <p role="status" className="flex items-center gap-2 text-ql-meta text-ql-text-3">
            <QlSpinner size={14} />
            {words.spinnerLine}
          </p>
        ) : null}
        {words.state === 'failed' && words.copyDetailsLabel ? (
          <QlButton
            size="sm"
            variant="ghost"
            onClick={() => void copy('details', [props.failureCode, props.failureDetail].filter(Boolean).join('\n'))}
          >
            {copied === 'details' ? '✓' : words.copyDetailsLabel}
          </QlButton>
        ) : null}
        <div className="flex items-center gap-2 text-ql-meta text-ql-text-3">
          {[
            props.authorizeUrl && words.copyLinkLabel ? (
              <button key="link" type="button" className="hover:text-ql-fg" onClick={() => void copy('link', props.authorizeUrl!)}>
                {words.copyLinkLabel}
              </button>
            ) : null,
            words.tryAgainLabel && props.onTryAgain ? (
              <button key="again" type="button" className="hover:text-ql-fg" onClick={props.onTryAgain}>
                {words.tryAgainLabel}
              </button>
            ) : null,
            words.cancelLabel && props.onCancel ? (
              <button key="cancel" type="button" className="hover:text-ql-fg" onClick={props.onCancel}>
                {words.cancelLabel}
              </button>
            ) : null,
          ]
            .filter(Boolean)
            .flatMap((node, index) => (index === 0 ? [node] : [<span key={`dot${index}`} aria-hidden="true">•</span>, node]))}
        </div>
        {words.meta ? <p className="text-ql-micro text-ql-text-4">{words.meta}</p> : null}
        {words.note ? <p className="text-ql-micro text-ql-text-4">{words.note}</p> : null}
      </div>
    </div>
  );
}
