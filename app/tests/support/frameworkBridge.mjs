// The desktop framework's own page-side script, built the way the program builds it for a
// view, so tests talk to the interface through the same globals, message handler and event
// hook that the main window has. Only the native end is a stand-in.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const appRoot = join(here, '..', '..');
const FRAMEWORK = join(appRoot, '..', 'desktop-app', 'src', 'framework');
const PAGE_PART = join(FRAMEWORK, 'page_bridge.js');
const BRIDGE_PART = join(FRAMEWORK, 'bridge_world.js');

export const appOrigin = JSON.parse(readFileSync(join(appRoot, 'shared', 'app-origin.json'), 'utf8'));
export const TEST_INVOKE_KEY = 'test-invoke-key';
export const TEST_EVENT_HOOK = '__ql_event_test';

/**
 * The page bridge for a page served from `origin` (tests serve from loopback, not the app
 * scheme): the bridge part, which holds the key and posts to the message handler, then the
 * page part. The program runs the bridge part in a script world of its own; here both share
 * the test page's.
 */
export function pageBridgeScript(origin, windowLabel = appOrigin.mainWindowLabel, key = TEST_INVOKE_KEY, hook = TEST_EVENT_HOOK) {
  const json = (value) => JSON.stringify(value);
  const fill = (source) =>
    source
      .replaceAll('__QL_ORIGIN__', json(origin))
      .replaceAll('__QL_HANDLER__', json('invoke'))
      .replaceAll('__QL_KEY__', json(key))
      .replaceAll('__QL_HOOK__', json(hook))
      .replaceAll('__QL_CALL_EVENT__', json(`${hook}:call`))
      .replaceAll('__QL_ANSWER_EVENT__', json(`${hook}:answer`))
      .replaceAll('__QL_WINDOW_LABEL__', json(windowLabel))
      .replaceAll('__QL_WEBVIEW_LABEL__', json(windowLabel))
      .replaceAll('__QL_DRAG_ATTRIBUTE__', json(appOrigin.dragRegionAttribute))
      .replaceAll('__QL_GLOBAL__', json(appOrigin.internalsGlobal));
  return `${fill(readFileSync(BRIDGE_PART, 'utf8'))}\n${fill(readFileSync(PAGE_PART, 'utf8'))}`;
}

/** The framework's refusal of an operation the permission table does not allow. */
export function notAllowedText(command) {
  return `Command ${command} not allowed by ACL`;
}
