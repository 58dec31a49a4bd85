// Labels of the controls that open a project file in an editor. Which editor that is depends
// on the developer-tool choice the editor host keeps; it tells this module once it knows.
import { TEXT } from '../../text';

export interface OpenFileEditorFacts {
  /** The chosen code editor's name; null while no choice is known. */
  codeEditorName: string | null;
  /** True when the chosen code editor is the engine's own script editor. */
  engineOwn: boolean;
  /** True when this page talks to a running engine editor. */
  editorChannel: boolean;
}

let facts: OpenFileEditorFacts = { codeEditorName: null, engineOwn: false, editorChannel: false };

export function setOpenFileEditorFacts(next: OpenFileEditorFacts): void {
  facts = { ...next };
}

const SCENE_OR_RESOURCE = /\.(tscn|scn|tres|res)(?::\d+)?$/i;

function editorFor(path: string, known: OpenFileEditorFacts): string {
  const unknown = known.codeEditorName == null;
  if (SCENE_OR_RESOURCE.test(path)) {
    if (unknown || known.engineOwn || known.editorChannel) return TEXT.desktopLocal.markdown.godotEditor;
    return known.codeEditorName!;
  }
  if (unknown || known.engineOwn) return TEXT.desktopLocal.markdown.scriptEditor;
  return known.codeEditorName!;
}

function lineSuffix(line: number | null | undefined): string {
  return line != null && line > 0 ? TEXT.desktopLocal.markdown.lineSuffix(line) : '';
}

/** "Open in <editor>", with " (line n)" when a line is known. */
export function openFileLabel(path: string, line?: number | null, known: OpenFileEditorFacts = facts): string {
  return TEXT.desktopLocal.markdown.openIn(editorFor(path, known), lineSuffix(line));
}

/** "Open <name> in <editor>", with the same line suffix. */
export function openFileNamedLabel(
  name: string,
  path: string,
  line?: number | null,
  known: OpenFileEditorFacts = facts,
): string {
  return TEXT.desktopLocal.markdown.openNamedIn(name, editorFor(path, known), lineSuffix(line));
}
