import { TEXT } from '../text';
import { cx } from './cx';

/** The raw failure text, folded away under "Details". */
export function QlFailureDetails({ details, className, open }: { details: string; className?: string; open?: boolean }) {
  if (!details.trim()) return null;
  return (
    <details className={cx('text-ql-meta text-ql-text-2', className)} open={open} data-ql-failure-details="">
      <summary className="cursor-pointer select-none">{TEXT.failure.details}</summary>
      <pre className="font-ql-mono mt-2 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-ql-sm bg-ql-deep p-2">
        {details}
      </pre>
    </details>
  );
}
