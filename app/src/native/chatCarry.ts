// Moving the chat between the engine editor's dock and the main window, and the carry (draft
// and view state) that travels with it. These calls go straight to the native side.

import { invoke } from './shim';

export const CHAT_HOST_CHANGED_EVENT = 'desktop:chat_host_changed';
export const EDITOR_PAGE_MESSAGE_EVENT = 'desktop:editor_page_message';

export type ChatHost = 'dock' | 'window';

/** "dock" or "window"; anything else is null. */
export function chatHostOf(value: unknown): ChatHost | null {
  return value === 'dock' || value === 'window' ? value : null;
}

export function moveChatToWindow(): Promise<unknown> {
  return invoke('move_chat_to_window');
}

export function moveChatToDock(): Promise<unknown> {
  return invoke('move_chat_to_dock');
}

export function showEditor(): Promise<unknown> {
  return invoke('show_editor');
}

export function noteWindowShowsChat(shows: boolean): Promise<unknown> {
  return invoke('note_window_shows_chat', { shows });
}

export function leaveChatCarry(chatId: string, carry: unknown): Promise<unknown> {
  return invoke('set_chat_carry', { chatId, carry });
}

export function takeChatCarry(chatId: string): Promise<unknown> {
  return invoke('take_chat_carry', { chatId });
}

/** Sends a text to the engine editor; failures are ignored. */
export function sendToEditor(message: string): Promise<void> {
  return invoke('send_to_editor', { message }).then(
    () => undefined,
    () => undefined,
  );
}
