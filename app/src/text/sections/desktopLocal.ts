import { groupDigits } from '../format';

/** Texts of the shared component kit (dialogs, reads, Markdown, code blocks). */
export const desktopLocal = {
  read: {
    stillReading: (what: string, elapsed: string) => `Still reading ${what} · ${elapsed}`,
    reading: (what: string) => `Reading ${what}`,
    couldntRead: (what: string) => `Couldn't read ${what}.`,
    noReason: 'Try again, or copy the details for a report.',
    noMessage: '(no message)',
    copyDetails: 'Copy details',
    seconds: (s: number) => `${s} s`,
    minutes: (m: number, s: number) => `${m} min ${String(s).padStart(2, '0')} s`,
  },
  markdown: {
    output: 'Output',
    code: 'code',
    open: 'Open',
    codeBlockActions: 'Code block actions',
    copySelection: 'Copy',
    copySelectionShortcut: 'Ctrl+C',
    copyCode: 'Copy code',
    showAllLines: (count: number) => `Show all ${groupDigits(count)} lines`,
    install: 'Install…',
    installTooltip: 'Open it in Plugins to check it and install it',
    godotEditor: 'Godot editor',
    scriptEditor: 'Script editor',
    lineSuffix: (line: number) => ` (line ${line})`,
    openIn: (editor: string, line: string) => `Open in ${editor}${line}`,
    openNamedIn: (name: string, editor: string, line: string) => `Open ${name} in ${editor}${line}`,
    opensExternally: '↗',
  },
} as const;
