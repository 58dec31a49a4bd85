// One way to show data that is being read: nothing at first, then a skeleton, then a slow
// notice; a failure card with its reason, details and a retry; then the content.
import { motion } from 'motion/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { copyText } from '../../failures/clipboard';
import { reportActionFailed, rowWord } from '../../failures/rows';
import { TEXT } from '../../text';
import { QlAutoHeight } from '../QlAutoHeight';
import { QlButton } from '../QlButton';
import { QlFailureDetails } from '../QlFailureDetails';
import { QlSkeleton } from '../QlSkeleton';
import { WarningIcon } from '../icons';
import { useAcknowledge } from '../useAcknowledge';
import {
  READ_SKELETON_AFTER_MS,
  READ_SLOW_AFTER_MS,
  READ_TICK_MS,
  readElapsedWords,
  readFailure,
  type ReadState,
} from './readState';

/** The skeleton and, after 3 s, "Still reading …" with the time so far. */
export function QlReadLoading({ what, skeleton, since }: { what: string; skeleton?: ReactNode; since?: number }) {
  const started = useRef(since ?? Date.now());
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const timer = setInterval(tick, READ_TICK_MS);
    // The thresholds themselves are met on time, not at the next tick.
    const waited = Date.now() - started.current;
    const marks = [READ_SKELETON_AFTER_MS, READ_SLOW_AFTER_MS]
      .filter((mark) => mark > waited)
      .map((mark) => setTimeout(tick, mark - waited));
    return () => {
      clearInterval(timer);
      marks.forEach(clearTimeout);
    };
  }, []);
  const elapsed = now - started.current;
  if (elapsed < READ_SKELETON_AFTER_MS) {
    return <div role="status" aria-label={TEXT.desktopLocal.read.reading(what)} data-ql-read-loading="" />;
  }
  return (
    <div role="status" aria-label={TEXT.desktopLocal.read.reading(what)} data-ql-read-loading="" className="flex flex-col gap-2">
      {skeleton ?? (
        <>
          <QlSkeleton width="75%" />
          <QlSkeleton width="50%" />
          <QlSkeleton width="66.6%" />
        </>
      )}
      {elapsed >= READ_SLOW_AFTER_MS ? (
        <p data-ql-read-slow="" className="text-ql-meta text-ql-text-3">
          {TEXT.desktopLocal.read.stillReading(what, readElapsedWords(elapsed / 1000))}
        </p>
      ) : null}
    </div>
  );
}

export interface QlReadFailedProps {
  what: string;
  error: unknown;
  onRetry?: () => void;
  retryLabel?: string;
  /** The caller's own message instead of "Couldn't read …". */
  message?: string;
  testId?: string;
  retryTestId?: string;
}

function readActionWord(testId: string | undefined, retryTestId: string | undefined, what: string): string {
  const source = testId
    ? testId.replace(/-failed$/, '')
    : retryTestId
      ? retryTestId.replace(/-retry$/, '')
      : what;
  return rowWord(source, 59) || 'section';
}

/** The failure card of a read: why, the details, copy and retry. Reported once per failure. */
export function QlReadFailed({ what, error, onRetry, retryLabel, message, testId, retryTestId }: QlReadFailedProps) {
  const failure = readFailure(error);
  const text =
    message ?? `${TEXT.desktopLocal.read.couldntRead(what)} ${failure.reason ?? TEXT.desktopLocal.read.noReason}`;
  const [copied, acknowledge] = useAcknowledge();
  useEffect(() => {
    reportActionFailed(`read_${readActionWord(testId, retryTestId, what)}`, error);
  }, [error, testId, retryTestId, what]);
  return (
    <div
      role="alert"
      data-testid={testId}
      data-ql-read-failed=""
      className="flex flex-col gap-2 rounded-ql-md border border-ql-warning-border bg-ql-warning-bg p-3"
    >
      <div className="flex items-start gap-2">
        <span className="mt-0.5 text-ql-warning-fg">
          <WarningIcon size={16} />
        </span>
        <p className="text-ql-body text-ql-fg">{text}</p>
      </div>
      <QlFailureDetails details={failure.details} />
      <div className="flex gap-2">
        <QlButton
          size="sm"
          onClick={() => {
            void copyText(`${text}\n\n${failure.details}`).then((ok) => {
              if (ok) acknowledge();
            });
          }}
        >
          {copied ? TEXT.common.copied : TEXT.desktopLocal.read.copyDetails}
        </QlButton>
        {onRetry ? (
          <QlButton size="sm" variant="primary" data-testid={retryTestId} onClick={onRetry}>
            {retryLabel ?? TEXT.common.retry}
          </QlButton>
        ) : null}
      </div>
    </div>
  );
}

export interface QlAsyncSectionProps<T> {
  read: ReadState<T>;
  /** What is being read, in words ("your projects"). */
  what: string;
  onRetry?: () => void;
  retryLabel?: string;
  children: (value: T) => ReactNode;
  empty?: ReactNode;
  isEmpty?: (value: T) => boolean;
  skeleton?: ReactNode;
  failedMessage?: string;
  testId?: string;
}

const defaultIsEmpty = (value: unknown) => Array.isArray(value) && value.length === 0;

export function QlAsyncSection<T>({
  read,
  what,
  onRetry,
  retryLabel,
  children,
  empty,
  isEmpty = defaultIsEmpty,
  skeleton,
  failedMessage,
  testId,
}: QlAsyncSectionProps<T>) {
  // What the previous status was and since when it loaded, updated while rendering so the
  // first render of new content already knows whether the wait was long enough to animate.
  const [tracked, setTracked] = useState(() => ({
    status: read.status,
    since: read.status === 'loading' ? Date.now() : null,
    slow: false,
  }));
  if (tracked.status !== read.status) {
    const slow =
      tracked.status === 'loading' && tracked.since !== null && Date.now() - tracked.since >= READ_SKELETON_AFTER_MS;
    setTracked({ status: read.status, since: read.status === 'loading' ? Date.now() : null, slow });
  }

  let body: ReactNode;
  if (read.status === 'loading') {
    body = <QlReadLoading what={what} skeleton={skeleton} since={tracked.since ?? undefined} />;
  } else if (read.status === 'failed') {
    body = (
      <QlReadFailed
        what={what}
        error={read.error}
        onRetry={onRetry}
        retryLabel={retryLabel}
        message={failedMessage}
        testId={testId ? `${testId}-failed` : undefined}
        retryTestId={testId ? `${testId}-retry` : undefined}
      />
    );
  } else {
    body = empty !== undefined && isEmpty(read.value) ? empty : children(read.value);
  }

  const animated = tracked.slow && read.status !== 'loading';
  return (
    <section data-testid={testId} data-read-status={read.status} data-ql-read-animated={animated ? '' : undefined}>
      <QlAutoHeight animate={animated}>
        <motion.div
          key={read.status}
          initial={animated ? { opacity: 0 } : false}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.16 }}
        >
          {body}
        </motion.div>
      </QlAutoHeight>
    </section>
  );
}
