// The shell's view of the application state until the page's controller takes it over: it
// owns the native command client, reads the first snapshot, and says whether the desktop
// interface applies to this page at all.
import { useEffect, useState } from 'react';
import { sayFailure } from '../failures';
import { TEXT } from '../text';
import { LocalSync } from '../native/localSync';
import { sessionStoreAdapter } from '../session/store';
import type { AppSnapshot } from '../native/contracts/snapshot';

export type SurfaceMode = 'desktop-local' | 'none';

export interface ShellState {
  surfaceMode: SurfaceMode;
  ready: boolean;
  snapshot: AppSnapshot | null;
  sync: LocalSync | null;
}

let shared: LocalSync | null = null;

function localSync(): LocalSync | null {
  if (!LocalSync.isAvailable()) return null;
  shared ??= new LocalSync({ store: sessionStoreAdapter });
  return shared;
}

/** Builds the client once and follows its snapshots; the first read makes the shell ready. */
export function useShellController(): ShellState {
  const [sync] = useState(localSync);
  const [snapshot, setSnapshot] = useState<AppSnapshot | null>(() => sync?.snapshot ?? null);
  useEffect(() => {
    if (!sync) return;
    let gone = false;
    const stop = sync.onSnapshot((next) => !gone && setSnapshot(next));
    if (!sync.snapshot) {
      sync.refresh().then(
        (read) => !gone && read && setSnapshot(read),
        (error: unknown) => {
          if (!gone) sayFailure(error, TEXT.failure.action.startApp);
        },
      );
    }
    return () => {
      gone = true;
      stop();
    };
  }, [sync]);
  return {
    surfaceMode: sync ? 'desktop-local' : 'none',
    ready: snapshot !== null,
    snapshot,
    sync,
  };
}
