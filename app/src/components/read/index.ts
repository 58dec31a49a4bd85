export { QlAsyncSection, QlReadFailed, QlReadLoading, type QlAsyncSectionProps, type QlReadFailedProps } from './QlAsyncSection';
export {
  READ_SKELETON_AFTER_MS,
  READ_SLOW_AFTER_MS,
  readElapsedWords,
  readFailure,
  useRead,
  type ReadFailure,
  type ReadState,
} from './readState';
