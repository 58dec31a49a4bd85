export const support = {
  reportLine: (version: string | null, platform: string) =>
    `Quillory ${version ?? '(version unknown)'} on ${platform}`,
  platform: {
    windows: 'Windows',
    mac: 'macOS',
    linux: 'Linux',
    unknown: 'an unknown platform',
  },
  copiedForDiscord: 'Copied the error and your app version. Paste them in Discord.',
} as const;
