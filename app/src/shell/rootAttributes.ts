// Attributes the shell sets on the document's root element; the style sheets read them.
export const APP_TOKENS_ATTRIBUTE = 'data-quillory-vnext';
export const NATIVE_TITLEBAR_ATTRIBUTE = 'data-quillory-native-titlebar';
export const WINDOWS_TITLEBAR_ATTRIBUTE = 'data-quillory-windows-titlebar';
