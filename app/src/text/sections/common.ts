export const common = {
  cancel: 'Cancel',
  close: 'Close',
  ok: 'OK',
  back: 'Back',
  copied: 'Copied',
  copy: 'Copy',
  retry: 'Try again',
  chooseOptionFirst: 'Choose an option first.',
} as const;
