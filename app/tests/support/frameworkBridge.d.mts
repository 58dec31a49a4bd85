export declare const appOrigin: {
  scheme: string;
  origin: string;
  mainWindowLabel: string;
  internalsGlobal: string;
  dragRegionAttribute: string;
  events: Record<string, string>;
};
export declare const TEST_INVOKE_KEY: string;
export declare const TEST_EVENT_HOOK: string;
export declare function pageBridgeScript(origin: string, windowLabel?: string, key?: string, hook?: string): string;
export declare function notAllowedText(command: string): string;
