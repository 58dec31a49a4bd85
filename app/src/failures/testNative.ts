// Test helper: a stand-in for the framework's internals object so reports travel the real
// path through the command client and can be read back.
import appOrigin from '../../shared/app-origin.json';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown> | undefined;
}

export function installRecordingInternals(
  answer: (command: string, args: Record<string, unknown> | undefined) => unknown = () => null,
): { calls: RecordedCall[]; remove: () => void } {
  const calls: RecordedCall[] = [];
  const page = window as unknown as Record<string, unknown>;
  page[appOrigin.internalsGlobal] = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      return answer(command, args);
    },
    listen: async () => () => undefined,
    emit: async () => undefined,
  };
  return {
    calls,
    remove: () => {
      delete page[appOrigin.internalsGlobal];
    },
  };
}

export function reportedRows(calls: RecordedCall[], eventName: string): Record<string, unknown>[] {
  return calls
    .filter((c) => c.command === 'report_unsigned_desktop_event' && c.args?.eventName === eventName)
    .map((c) => c.args?.metadata as Record<string, unknown>);
}
