// Start-up marks: each is put on the performance timeline and written once to the console
// with the milliseconds since the page's navigation started, where a start-up measurement of
// the whole program reads it.
const written = new Set<string>();

export function markStartup(name: string): void {
  if (written.has(name)) return;
  written.add(name);
  try {
    performance.mark(`quillory:${name}`);
  } catch {
    // a timeline without marks: the console line still says it
  }
  console.info(`quillory_startup_mark:${name}:${Math.round(performance.now())}`);
}
