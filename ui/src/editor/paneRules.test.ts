import { describe, expect, it } from 'vitest';
import { fileExtension, getLanguageForFile, hasPreviewMode, isPreviewOnlyType, paneKind } from '../lib/fileKinds';
import { chooseContent, displayName, editorOptions, headerLabel, statusText } from './paneRules';

describe('file kinds', () => {
  it.each([
    ['Notes.MD', 'md', 'markdown', 'markdown', 'markdown'],
    ['Makefile', 'makefile', 'makefile', 'text', 'makefile'],
    ['Dockerfile', 'dockerfile', 'dockerfile', 'text', 'dockerfile'],
    ['.gitignore', 'gitignore', 'plaintext', 'text', 'plaintext'],
    ['photo.JPEG', 'jpeg', 'plaintext', 'image', 'plaintext'],
    ['deck.PPTX', 'pptx', 'plaintext', 'pptx', 'PPTX'],
    ['Report.docx', 'docx', 'plaintext', 'docx', 'DOCX'],
    ['sheet.xls', 'xls', 'plaintext', 'xlsx', 'XLS'],
    ['paper.pdf', 'pdf', 'plaintext', 'pdf', 'PDF'],
    ['board.canvas', 'canvas', 'json', 'canvas', 'json'],
    ['page.htm', 'htm', 'html', 'html', 'html'],
    ['a.tsx', 'tsx', 'typescript', 'text', 'typescript'],
    ['run.zsh', 'zsh', 'shell', 'text', 'shell'],
    ['archive.tar.gz', 'gz', 'plaintext', 'text', 'plaintext'],
    ['constructor', 'constructor', 'plaintext', 'text', 'plaintext'],
    ['', '', 'plaintext', 'text', 'plaintext'],
  ])('%j: extension %j, language %j, kind %j, label %j', (name, ext, language, kind, label) => {
    expect(fileExtension(name)).toBe(ext);
    expect(getLanguageForFile(name)).toBe(language);
    expect(paneKind(name)).toBe(kind);
    expect(headerLabel(name, paneKind(name))).toBe(label);
  });

  it.each([
    ['pic.PNG', true],
    ['x.svg', true],
    ['d.pptx', true],
    ['n.md', false],
    ['t.tiff', false],
  ])('%j is opened without reading its text: %s', (name, previewOnly) => {
    expect(isPreviewOnlyType(name)).toBe(previewOnly);
  });
});

describe('the pane', () => {
  it.each([
    ['n.md', null, 'n.md'],
    [null, '/v/x/y.txt', 'y.txt'],
    [null, null, ''],
    ['', '/v/z', 'z'],
  ])('display name of %j / %j is %j', (name, path, shown) => {
    expect(displayName(name, path)).toBe(shown);
  });

  it.each([
    [true, true, 'Loading...'],
    [true, false, 'Loading...'],
    [false, true, 'Modified'],
    [false, false, 'Saved'],
  ])('status while loading %s and dirty %s reads %j', (loading, dirty, text) => {
    expect(statusText(loading, dirty)).toBe(text);
  });

  it.each([
    ['image', true, 'boom', 'image'],
    ['pdf', false, null, 'pdf'],
    ['xlsx', false, 'boom', 'xlsx'],
    ['markdown', true, null, 'markdown'],
    ['markdown', true, 'boom', 'markdown'],
    ['markdown', false, 'boom', 'error'],
    ['markdown', false, null, 'editor'],
    ['html', true, null, 'html'],
    ['canvas', true, null, 'canvas'],
    ['canvas', false, null, 'editor'],
    ['text', true, 'boom', 'error'],
    ['text', true, null, 'editor'],
  ] as const)('%s in preview mode %s with error %j shows %s', (kind, preview, error, shown) => {
    expect(chooseContent(kind, preview, error)).toBe(shown);
  });

  it.each([
    ['markdown', 'on', 'off'],
    ['html', 'on', 'off'],
    ['canvas', 'on', 'off'],
    ['text', 'off', 'on'],
  ] as const)('%s edits with wrap %s and line numbers %s', (kind, wrap, numbers) => {
    expect(editorOptions(kind)).toMatchObject({
      wordWrap: wrap,
      lineNumbers: numbers,
      tabSize: 2,
      minimap: { enabled: false },
    });
    expect(hasPreviewMode(kind)).toBe(wrap === 'on');
  });
});
