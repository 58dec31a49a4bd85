// Facts about the computer the page runs on that change wording.

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent || '';
}

export type HostPlatform = 'windows' | 'mac' | 'linux' | 'unknown';

export function hostPlatform(agent: string = userAgent()): HostPlatform {
  if (/Windows/i.test(agent)) return 'windows';
  if (/Mac OS X|Macintosh/i.test(agent)) return 'mac';
  if (/Linux|X11/i.test(agent) && !/Android/i.test(agent)) return 'linux';
  return 'unknown';
}

/** macOS and Linux call the bin "Trash", so a few sentences name it instead of the Recycle Bin. */
export function hostNamesTrash(): boolean {
  const platform = hostPlatform();
  return platform === 'mac' || platform === 'linux';
}
