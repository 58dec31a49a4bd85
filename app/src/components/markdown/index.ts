export {
  desktopMarkdownDestinationLabel,
  desktopMarkdownOpensLink,
  godotStorePluginOf,
  GODOT_ASSET_STORE_HOST,
  isProjectPath,
  pluginSearchName,
  safeDesktopMarkdownUrl,
  splitProjectPath,
} from './addresses';
export { splitMarkdownBlocks } from './blocks';
export { CodeBlock, fenceFile, fenceProjectPath } from './CodeBlock';
export { DesktopLocalFileOpenContext, DesktopLocalMarkdownLinkContext, DesktopLocalPluginLinkContext } from './contexts';
export { DesktopLocalCodeTokens } from './DesktopLocalCodeTokens';
export { DesktopLocalMarkdown, DesktopLocalStreamingMarkdown, isNumberCell, markdownUrlTransform } from './DesktopLocalMarkdown';
export { highlightCode, type CodeToken, type CodeTokenKind } from './highlight';
export { MarkdownLink } from './MarkdownLink';
export { openLinkInBrowser } from './openLink';
export { openFileLabel, openFileNamedLabel, setOpenFileEditorFacts, type OpenFileEditorFacts } from './openFileLabels';
