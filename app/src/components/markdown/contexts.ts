import { createContext } from 'react';

/** Opens a safe web address (the chat gives one that opens the external browser). */
export const DesktopLocalMarkdownLinkContext = createContext<((url: string) => void) | null>(null);

/** Opens the plugins panel searching for a plugin name (the main window's chat gives one). */
export const DesktopLocalPluginLinkContext = createContext<((name: string) => void) | null>(null);

/** Opens a project file at a line in the editor, when this page can. */
export const DesktopLocalFileOpenContext = createContext<((path: string, line: number | null) => void) | null>(null);
