import { useContext, type ReactNode } from 'react';
import { QlTooltip } from '../QlTooltip';
import { splitProjectPath } from './addresses';
import { DesktopLocalFileOpenContext } from './contexts';
import { openFileLabel } from './openFileLabels';

/** A project path ("res://…", optionally ":line") that opens in the editor when the page can. */
export function ProjectPathLink({ text, children }: { text: string; children?: ReactNode }) {
  const openFile = useContext(DesktopLocalFileOpenContext);
  const { path, line } = splitProjectPath(text);
  const body = children ?? text;
  if (!openFile) return <code className="font-ql-mono">{body}</code>;
  return (
    <QlTooltip content={openFileLabel(path, line)}>
      <button
        type="button"
        data-ql-project-path=""
        className="font-ql-mono cursor-pointer text-ql-info-fg underline-offset-2 hover:underline"
        onClick={() => openFile(path, line)}
      >
        {body}
      </button>
    </QlTooltip>
  );
}
