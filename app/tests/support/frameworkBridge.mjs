// The desktop framework's own page-side script, built the way the program builds it for a
// view, so tests talk to the interface through the same globals, message handler and event
// hook that the main window has. Only the native end is a stand-in.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const appRoot = join(here, '..', '..');
const BRIDGE_SOURCE = join(appRoot, '..', 'desktop-app', 'src', 'framework', 'page_bridge.js');

export const appOrigin = JSON.parse(readFileSync(join(appRoot, 'shared', 'app-origin.json'), 'utf8'));
export const TEST_INVOKE_KEY = 'test-invoke-key';
export const TEST_EVENT_HOOK = '__ql_event_test';

/** The page bridge for a page served from `origin` (tests serve from loopback, not the app scheme). */
export function pageBridgeScript(origin, windowLabel = appOrigin.mainWindowLabel) {
  const json = (value) => JSON.stringify(value);
  return readFileSync(BRIDGE_SOURCE, 'utf8')
    .replaceAll('__QL_ORIGIN__', json(origin))
    .replaceAll('__QL_HANDLER__', json('invoke'))
    .replaceAll('__QL_KEY__', json(TEST_INVOKE_KEY))
    .replaceAll('__QL_HOOK__', json(TEST_EVENT_HOOK))
    .replaceAll('__QL_WINDOW_LABEL__', json(windowLabel))
    .replaceAll('__QL_WEBVIEW_LABEL__', json(windowLabel))
    .replaceAll('__QL_DRAG_ATTRIBUTE__', json(appOrigin.dragRegionAttribute))
    .replaceAll('__QL_GLOBAL__', json(appOrigin.internalsGlobal));
}

/** The framework's refusal of an operation the permission table does not allow. */
export function notAllowedText(command) {
  return `Command ${command} not allowed by ACL`;
}
