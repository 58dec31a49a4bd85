// The page-wide modal manager: any code may ask for an alert, a choice, a confirmation or a
// text and await the answer. The provider registers its functions when it mounts.
import type { ComponentType } from 'react';

export const MODAL_NOT_INITIALIZED = 'ModalManager not initialized. Make sure ModalProvider is mounted.';

export type Tone = 'neutral' | 'accent' | 'success' | 'warning' | 'danger' | 'info';

export interface AlertButton {
  text: string;
  style?: 'cancel' | 'destructive';
  detail?: string;
  tag?: { text: string; tone?: Tone };
  onPress?: () => void;
}

export interface AlertRequest {
  type: 'alert';
  title: string;
  message?: string;
  buttons?: AlertButton[];
  /** With this set the alert is a choice: a radio group and a continue button. */
  continueText?: string;
  details?: string;
}

export interface ConfirmRequest {
  type: 'confirm';
  title: string;
  message?: string;
  cancelText?: string;
  confirmText?: string;
  destructive?: boolean;
  desktopMaxWidth?: number;
  desktopMessageEmphasis?: string[];
}

export type PromptInputType = 'default' | 'secure-text' | 'email-address' | 'numeric';

export interface PromptRequest {
  type: 'prompt';
  title: string;
  message?: string;
  placeholder?: string;
  defaultValue?: string;
  cancelText?: string;
  confirmText?: string;
  inputType?: PromptInputType;
}

export interface CustomModalProps {
  id: string;
  onClose: () => void;
}

export interface CustomRequest {
  type: 'custom';
  component: ComponentType<CustomModalProps & Record<string, unknown>>;
  props?: Record<string, unknown>;
  presentation?: 'fullscreen';
}

export type ModalRequest = AlertRequest | ConfirmRequest | PromptRequest | CustomRequest;

/** A request on the provider's stack with the function that answers it. */
export type ModalEntry = ModalRequest & { id: string; answer: (value: unknown) => void };

interface ModalFunctions {
  push(request: ModalRequest, answer: (value: unknown) => void): string;
  hide(id: string): void;
  hideAll(): void;
}

let functions: ModalFunctions | null = null;

function ask<T>(request: ModalRequest): Promise<T> {
  const current = functions;
  if (!current) return Promise.reject(new Error(MODAL_NOT_INITIALIZED));
  return new Promise<T>((resolve) => {
    current.push(request, (value) => resolve(value as T));
  });
}

export interface Choice<T> {
  text: string;
  value: T;
  destructive?: boolean;
  detail?: string;
  tag?: { text: string; tone?: Tone };
}

export const Modal = {
  /** Resolves with the pressed button, or null when closed otherwise. */
  alert(title: string, message?: string, buttons?: AlertButton[]): Promise<AlertButton | null> {
    return ask({ type: 'alert', title, message, buttons });
  },
  /** Resolves with the chosen value, or null when cancelled. */
  choose<T>(
    title: string,
    message: string | undefined,
    choices: Choice<T>[],
    cancelLabel?: string,
    options: { continueText?: string; details?: string } = {},
  ): Promise<T | null> {
    const byButton = new Map<AlertButton, T>();
    const buttons: AlertButton[] = choices.map((choice) => {
      const button: AlertButton = {
        text: choice.text,
        style: choice.destructive ? 'destructive' : undefined,
        detail: choice.detail,
        tag: choice.tag,
      };
      byButton.set(button, choice.value);
      return button;
    });
    if (cancelLabel) buttons.push({ text: cancelLabel, style: 'cancel' });
    return ask<AlertButton | null>({ type: 'alert', title, message, buttons, ...options }).then((button) =>
      button && byButton.has(button) ? (byButton.get(button) as T) : null,
    );
  },
  confirm(title: string, message?: string, options: Omit<ConfirmRequest, 'type' | 'title' | 'message'> = {}): Promise<boolean> {
    return ask<boolean | null>({ type: 'confirm', title, message, ...options }).then((value) => value === true);
  },
  prompt(
    title: string,
    message?: string,
    options: Omit<PromptRequest, 'type' | 'title' | 'message'> = {},
  ): Promise<string | null> {
    return ask<string | null>({ type: 'prompt', title, message, ...options }).then((value) =>
      typeof value === 'string' ? value : null,
    );
  },
  /** Shows a custom modal; returns its id, or "" without a provider. */
  show(config: Omit<CustomRequest, 'type'>): string {
    return functions ? functions.push({ type: 'custom', ...config }, () => undefined) : '';
  },
  hide(id: string): void {
    functions?.hide(id);
  },
  /** Removes every modal without answering it. */
  hideAll(): void {
    functions?.hideAll();
  },
  /** Used by the provider; a provider clears only functions that are still its own. */
  setFunctions(next: ModalFunctions | null): void {
    functions = next;
  },
  registered(): ModalFunctions | null {
    return functions;
  },
};
