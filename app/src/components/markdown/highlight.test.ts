import { describe, expect, it } from 'vitest';
import { highlightCode, type CodeToken } from './highlight';

const kindOf = (tokens: CodeToken[], text: string) => tokens.find((t) => t.text === text)?.kind;

describe('highlightCode', () => {
  it('script rules: keywords, the declared function, types before calls, strings and comments', () => {
    const tokens = highlightCode('func _ready():\n\tvar v := Vector2(1, 2)\n\tprint("hi") # done\n\t@export var n: int = 0x1F', 'gdscript');
    expect(kindOf(tokens, 'func')).toBe('keyword');
    expect(kindOf(tokens, '_ready')).toBe('function');
    expect(kindOf(tokens, 'Vector2')).toBe('type');
    expect(kindOf(tokens, 'print')).toBe('call');
    expect(kindOf(tokens, '"hi"')).toBe('string');
    expect(kindOf(tokens, '# done')).toBe('comment');
    expect(kindOf(tokens, '@export')).toBe('annotation');
    expect(kindOf(tokens, 'int')).toBe('baseType');
    expect(kindOf(tokens, '0x1F')).toBe('number');
    expect(tokens.map((t) => t.text).join('')).toContain('func _ready():');
  });

  it('C# rules: a capitalised method after a dot and before "(" is a call, otherwise a member', () => {
    const tokens = highlightCode('[Export] public int Speed = 5f;\nnode.QueueFree();\nvar x = node.Position; // c', 'cs');
    expect(kindOf(tokens, '[Export]')).toBe('annotation');
    expect(kindOf(tokens, 'public')).toBe('keyword');
    expect(kindOf(tokens, 'QueueFree')).toBe('call');
    expect(kindOf(tokens, 'Position')).toBe('member');
    expect(kindOf(tokens, 'Speed')).toBeUndefined();
    expect(kindOf(tokens, '5f')).toBe('number');
    expect(kindOf(tokens, '// c')).toBe('comment');
  });

  it('diff lines and unknown languages', () => {
    expect(highlightCode('@@ -1 +1 @@\n+a\n-b\n+++ x\n\n c', 'diff').map((t) => t.kind)).toEqual([
      'hunk',
      'added',
      'removed',
      'context',
      'context',
      'context',
    ]);
    expect(highlightCode('x = 1', 'python')).toEqual([{ text: 'x = 1' }]);
  });

  it('merges neighbouring tokens of one kind and keeps every character', () => {
    const code = 'a.b(c) ;; "x"\n';
    const tokens = highlightCode(code, 'gd');
    expect(tokens.map((t) => t.text).join('')).toBe(code);
    for (let i = 1; i < tokens.length; i += 1) expect(tokens[i]!.kind).not.toBe(tokens[i - 1]!.kind);
  });
});
