import { describe, expect, it } from 'vitest';
import type { FileEntry } from '../services/types';
import { fileIcon } from './fileIcons';
import {
  createFolderFailure,
  deleteQuestion,
  deleteRefusal,
  entriesOf,
  menuFolder,
  nameProblem,
  newFolderHint,
  planRename,
  renameSelection,
  rootNode,
  targetFolder,
  toTreeNodes,
  uploadName,
} from './treeRules';

const entry = (path: string, is_dir = false, children: FileEntry[] | null = null): FileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  is_dir,
  children,
});

const files: FileEntry[] = [
  entry('/v/docs', true, [entry('/v/docs/deep', true, [entry('/v/docs/deep/Plan.md')]), entry('/v/docs/a.md')]),
  entry('/v/later', true),
  entry('/v/Readme.md'),
];

describe('nodes and folders', () => {
  it('a folder without a loaded listing is a leaf; loaded ones carry their children', () => {
    const [docs, later] = toTreeNodes(files);
    expect(docs.children?.map((n) => n.id)).toEqual(['/v/docs/deep', '/v/docs/a.md']);
    expect(later).toEqual({ id: '/v/later', path: '/v/later', name: 'later', isDir: true });
  });

  it.each([
    [null, '/v'],
    ['/v/a.md', '/v'],
    ['/v/docs/deep/Plan.md', '/v/docs/deep'],
    ['/top.md', '/v'],
  ])('with %j open the header acts in %j', (open, folder) => {
    expect(targetFolder(open, '/v')).toBe(folder);
  });

  it("the menu acts in a folder itself, in a file's parent, and in the vault for empty space", () => {
    expect(menuFolder(toTreeNodes(files)[0])).toBe('/v/docs');
    expect(menuFolder(toTreeNodes(files)[2])).toBe('/v');
    expect(menuFolder(rootNode('/v'))).toBe('/v');
  });

  it.each([
    ['/v', ['docs', 'later', 'Readme.md']],
    ['/v/docs/deep', ['Plan.md']],
    ['/v/later', []],
    ['/v/nowhere', []],
  ])('the known entries of %j are %j', (folder, names) => {
    expect(entriesOf(folder, '/v', files).map((e) => e.name)).toEqual(names);
  });
});

describe('new folder names, first failure wins', () => {
  it.each([
    ['', '/v', '文件夹名不能为空'],
    ['   ', '/v', '文件夹名不能为空'],
    ['a/b', '/v', '文件夹名不能包含 / 字符'],
    ['a\0b', '/v', '文件夹名不能包含 / 字符'],
    ['.', '/v', '"." 不是有效的文件夹名'],
    ['..', '/v', '".." 不是有效的文件夹名'],
    ['DOCS', '/v', '"DOCS" 已存在，请使用其他名称'],
    ['plan.md', '/v/docs/deep', '"plan.md" 已存在，请使用其他名称'],
    ['Plan.md', '/v/later', null],
    ['docs2', '/v', null],
    ['...', '/v', null],
  ])('%j in %j: %j', (name, folder, problem) => {
    expect(nameProblem(name, entriesOf(folder, '/v', files))).toBe(problem);
  });

  it.each([
    ['Failed to create directory: File exists (os error 17)', '"x" 已存在，请使用其他名称'],
    ['Already there', '"x" 已存在，请使用其他名称'],
    [
      'Failed to create directory: Permission denied (os error 13)',
      '创建失败: Failed to create directory: Permission denied (os error 13)',
    ],
  ])('a failed create %j reads %j', (error, text) => {
    expect(createFolderFailure(error, 'x')).toBe(text);
  });

  it.each([
    ['/v', '在 "v" 中新建文件夹'],
    ['/v/docs/deep', '在 "deep" 中新建文件夹'],
    ['', '在 "vault" 中新建文件夹'],
  ])('the hint for %j', (folder, hint) => {
    expect(newFolderHint(folder)).toBe(hint);
  });
});

describe('rename and delete', () => {
  it.each([
    ['/v/Readme.md', 'Readme.md', 'Readme.md', { kind: 'none' }],
    ['/v/Readme.md', 'Readme.md', 'README.md', { kind: 'rename', newPath: '/v/README.md' }],
    ['/v/Readme.md', 'Readme.md', 'docs', { kind: 'refuse', message: '"docs" 已存在，请使用其他名称' }],
    ['/v/docs/a.md', 'a.md', 'deep', { kind: 'refuse', message: '"deep" 已存在，请使用其他名称' }],
    ['/v/docs/a.md', 'a.md', 'b.md', { kind: 'rename', newPath: '/v/docs/b.md' }],
    ['/v/Readme.md', 'Readme.md', '', { kind: 'refuse', message: '文件夹名不能为空' }],
    ['/v/Readme.md', 'Readme.md', 'x/y', { kind: 'refuse', message: '文件夹名不能包含 / 字符' }],
    ['/v/Readme.md', 'Readme.md', '..', { kind: 'refuse', message: '".." 不是有效的文件夹名' }],
  ])('%j renamed from %j to %j: %j', (path, name, typed, plan) => {
    const parent = path.slice(0, path.lastIndexOf('/'));
    expect(planRename(path, name, typed, entriesOf(parent, '/v', files))).toEqual(plan);
  });

  it.each([
    ['', 'root'],
    ['/v', 'root'],
    ['/vault2/a.md', 'outside'],
    ['/etc/passwd', 'outside'],
    ['/v/a.md', null],
  ])('deleting %j: %j', (path, refusal) => {
    expect(deleteRefusal(path, '/v')).toBe(refusal);
  });

  it('asks about folders and files differently', () => {
    expect(deleteQuestion('docs', true)).toBe('Delete folder "docs" and all its contents?');
    expect(deleteQuestion('a.md', false)).toBe('Delete file "a.md"?');
  });

  it.each([
    ['notes.final.md', false, [0, 11]],
    ['.gitignore', false, [0, 10]],
    ['README', false, [0, 6]],
    ['my.folder', true, [0, 9]],
  ])('renaming %j (folder %s) selects %j', (name, isDir, range) => {
    expect(renameSelection(name, isDir)).toEqual(range);
  });
});

it.each([
  ['C:\\Users\\me\\Report.docx', 'Report.docx'],
  ['/home/me/pic.png', 'pic.png'],
  ['/home/me/', 'file'],
  ['plain', 'plain'],
])('an upload of %j is named %j', (path, name) => {
  expect(uploadName(path)).toBe(name);
});

it.each([
  ['README', 'file'],
  ['notes.MD', 'markdown'],
  ['photo.tiff', 'image'],
  ['clip.m4v', 'video'],
  ['run.ps1', 'terminal'],
  ['main.lua', 'code'],
  ['board.canvas', 'canvas'],
  ['data.tsv', 'rows'],
])('%j shows the %s picture', (name, kind) => {
  expect(fileIcon(name).kind).toBe(kind);
});
