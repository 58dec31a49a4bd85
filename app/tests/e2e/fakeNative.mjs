// The native end of the main window, for a page in a browser tab: a message handler shaped like
// the web view's, answering from a table, then the framework's own page bridge on top of it.
import { notAllowedText, pageBridgeScript, TEST_INVOKE_KEY } from '../support/frameworkBridge.mjs';

/** A snapshot with no chats, as a fresh install answers. */
export const EMPTY_SNAPSHOT = {
  schemaVersion: 1,
  version: '3.7.8',
  authenticated: true,
  chats: [],
  messages: [],
  activeChat: null,
  activeChatFolderStatus: null,
  activeChatCapability: null,
  activeChatRepairable: null,
  activeChatPlayable: null,
  activeChatUnbuilt: null,
  activeChatDirectorEnabled: null,
  hostMode: 'app-window',
  hostChatId: null,
};

/**
 * The init script for a page at `origin`. `answers` maps a command to { ok } or { error };
 * `refuse` lists commands the permission table refuses. Unknown commands answer null.
 */
export function fakeNativeScript(origin, { answers = {}, refuse = [] } = {}) {
  const table = { ...answers };
  for (const command of refuse) table[command] = { error: notAllowedText(command) };
  const handler = `
(function () {
  var table = ${JSON.stringify(table)};
  var key = ${JSON.stringify(TEST_INVOKE_KEY)};
  window.__qlNativeCalls = [];
  window.webkit = { messageHandlers: { invoke: { postMessage: function (message) {
    if (message.key !== key) return Promise.resolve({ error: 'ipc_key_invalid' });
    window.__qlNativeCalls.push({ cmd: message.cmd, args: message.args });
    var answer = Object.prototype.hasOwnProperty.call(table, message.cmd) ? table[message.cmd] : { ok: null };
    return new Promise(function (resolve) { setTimeout(function () { resolve(answer); }, 0); });
  } } } };
})();`;
  return `${handler}\n${pageBridgeScript(origin)}`;
}
