// What the window shows until the first snapshot arrives: a placeholder shaped like the layout
// the user last saw, so nothing jumps when the data comes.
import { readLocal } from '../theme/storage';
import { isLocalSyncNativeAvailable, pageIsAnEditorScreen } from '../native/page';
import { DesktopLocalTitlebar } from './DesktopLocalTitlebar';
import { NAV_RAIL_WIDTH } from './navRailWidth';
import { SHELL_TEXT } from './text';
import { windowChromeKind } from './windowChrome';

export const HOME_RETURNING_KEY = 'quillory.home.returning';
export const FIRST_RUN_ARM_KEY = 'quillory.desktop.first-run-arm.v1';

const bar = 'rounded-ql-md bg-ql-subtle';

function ReturningPlaceholder() {
  return (
    <div className="flex flex-1 justify-center overflow-hidden px-10 pt-10">
      <div className="flex w-full max-w-[880px] flex-col gap-8">
        <div className={`flex gap-4 p-4 ${bar}`}>
          <div className="aspect-[16/10] w-1/2 max-w-[440px] rounded-ql-md bg-ql-hover" />
          <div className="flex flex-1 flex-col gap-3 pt-2">
            <div className="h-5 w-2/3 rounded-ql-sm bg-ql-hover" />
            <div className="h-4 w-1/2 rounded-ql-sm bg-ql-hover" />
          </div>
        </div>
        {[0, 1, 2].map((row) => (
          <div key={row} className={`h-14 ${bar}`} />
        ))}
        <div className={`h-6 w-1/3 ${bar}`} />
        <div className={`h-24 ${bar}`} />
      </div>
    </div>
  );
}

function FirstRunPlaceholder({ arm, withRail }: { arm: string | null; withRail: boolean }) {
  return (
    <div className="flex flex-1 overflow-hidden" data-first-run-arm={arm ?? undefined}>
      {withRail ? <div className="shrink-0 border-r border-ql-border" style={{ width: NAV_RAIL_WIDTH }} /> : null}
      <div className="flex flex-1 flex-col items-center justify-center gap-6 px-10">
        <div className={`h-8 w-72 ${bar}`} />
        <div className={`h-28 w-full max-w-[640px] ${bar}`} />
      </div>
    </div>
  );
}

export function DesktopLocalColdStartSkeleton({ host }: { host: 'editor-dock' | 'app-window' }) {
  if (pageIsAnEditorScreen()) return <div className="flex-1 bg-ql-canvas" data-cold-start="editor-screen" />;
  const returning = readLocal(HOME_RETURNING_KEY) === '1';
  const ownControls =
    host !== 'editor-dock' &&
    windowChromeKind({ nativeAvailable: isLocalSyncNativeAvailable(), browserHost: false, editorDock: false }) === 'windows';
  return (
    <div
      className="flex flex-1 flex-col"
      aria-busy="true"
      aria-label={SHELL_TEXT.opening}
      data-cold-start={returning ? 'returning' : 'first-run'}
    >
      <DesktopLocalTitlebar host={host} />
      {returning ? <ReturningPlaceholder /> : <FirstRunPlaceholder arm={readLocal(FIRST_RUN_ARM_KEY)} withRail={ownControls} />}
    </div>
  );
}
