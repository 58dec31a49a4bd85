export { failureCode, failureText, isHumanText, isProgrammingError, textAfterCode } from './code';
export {
  copyFailureDetails,
  describedFailureLine,
  describeFailure,
  failureDetailsText,
  failureLine,
  knownFailureSentence,
  refusalLine,
  type DescribeOptions,
  type FailureAction,
  type FailureDescription,
  type FailureDomain,
} from './describe';
export {
  caughtScriptFailedRow,
  failureRowCode,
  failureRowDetail,
  failureShownRow,
  postFailureRowOnce,
  postScriptFailedRowOnce,
  reportActionFailed,
  reportFailureShown,
  rowWord,
  stackComponent,
  topBundleFrame,
  ROW_WORD_MAX,
} from './rows';
export { sayActionFailed, sayFailure, sayFailureText, toastFailure } from './say';
export { discordReportAction, openSupport, platformName, reportOnDiscord, supportReportText } from './support';
export { Toast, type ToastAction, type ToastOptions } from './toast';
export { INBOX_BUTTON_ATTRIBUTE, ToastProvider } from './ToastProvider';
export {
  createToastStack,
  toastDurationMs,
  TOAST_MIN_MS,
  TOAST_VISIBLE_MAX,
  TOAST_WITH_ACTION_MIN_MS,
  type ToastInput,
  type ToastRecord,
  type ToastStack,
  type ToastVariant,
} from './toastStack';
export { registerFailureWording, type FailureWordingSources, type OwnKeyCard, type PlayFailureWords } from './wording';
export { copyText } from './clipboard';
