// A stand-in for the native end of the main window in unit tests: the real page bridge runs in
// the test page, and its message handler answers from a function the test swaps per case.
import { pageBridgeScript, TEST_EVENT_HOOK, TEST_INVOKE_KEY } from './frameworkBridge.mjs';

export interface NativeCall {
  command: string;
  args: unknown;
}

export type NativeAnswer = (command: string, args: unknown) => unknown;

export interface FakeNative {
  calls: NativeCall[];
  /** Answers every later call; a thrown Error's message is the native refusal text. */
  answer(handler: NativeAnswer): void;
  /** Delivers a native event to the page's listeners. */
  deliver(event: string, payload: unknown): void;
  /** Events the page subscribed to and has not left. */
  listened(): Set<string>;
  reset(): void;
}

let installed: FakeNative | null = null;

/** Installs the bridge once per test file (its globals cannot be removed) and returns its control. */
export function installFakeNative(): FakeNative {
  if (installed) {
    installed.reset();
    return installed;
  }
  let handler: NativeAnswer = () => null;
  const calls: NativeCall[] = [];
  const listened = new Set<string>();
  const page = window as unknown as Record<string, unknown>;
  page.webkit = {
    messageHandlers: {
      invoke: {
        postMessage: async (message: { key: string; cmd: string; args?: unknown }) => {
          if (message.key !== TEST_INVOKE_KEY) return { error: 'ipc_key_invalid' };
          calls.push({ command: message.cmd, args: message.args });
          const args = message.args as { event?: string } | undefined;
          if (message.cmd === 'plugin:event|listen' && args?.event) listened.add(args.event);
          if (message.cmd === 'plugin:event|unlisten' && args?.event) listened.delete(args.event);
          try {
            return { ok: (await handler(message.cmd, message.args)) ?? null };
          } catch (error) {
            return { error: error instanceof Error ? error.message : String(error) };
          }
        },
      },
    },
  };
  new Function(pageBridgeScript(window.location.origin))();
  installed = {
    calls,
    answer: (next) => {
      handler = next;
    },
    deliver: (event, payload) => {
      const hook = page[TEST_EVENT_HOOK] as (event: string, payload: unknown) => void;
      hook(event, payload);
    },
    listened: () => new Set(listened),
    reset: () => {
      calls.length = 0;
      handler = () => null;
    },
  };
  return installed;
}
