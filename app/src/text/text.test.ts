import { describe, expect, it } from 'vitest';
import { TEXT, countOf, groupDigits, plural } from './index';

describe('text table conventions', () => {
  it('counts use the singular only for exactly one', () => {
    expect(plural(1, 'line', 'lines')).toBe('line');
    expect(plural(0, 'line', 'lines')).toBe('lines');
    expect(TEXT.failure.moreToasts(1)).toBe('1 more notification');
    expect(TEXT.failure.moreToasts(3)).toBe('3 more notifications');
  });

  it('large numbers get English digit grouping', () => {
    expect(groupDigits(12345)).toBe('12,345');
    expect(countOf(12345, 'line', 'lines')).toBe('12,345 lines');
    expect(TEXT.desktopLocal.markdown.showAllLines(17)).toBe('Show all 17 lines');
  });

  it('sentences use typographic apostrophes and the single ellipsis character', () => {
    const sentences = [
      ...Object.values(TEXT.failure.projectFolder),
      ...Object.values(TEXT.failure.projectFolderTrash),
    ];
    for (const s of sentences) {
      expect(s).not.toMatch(/\w'\w/);
      expect(s).not.toContain('...');
    }
    expect(TEXT.failure.projectFolder.project_folder_name_characters).toBe(
      'A folder name can’t contain any of < > : " / \\ | ? *',
    );
  });
});
