import { describe, expect, it } from 'vitest';
import { resolveLink } from './vaultLinks';

const OPEN = '/v/x/y/z/n.md';

describe('link targets from the open file /v/x/y/z/n.md in the vault /v', () => {
  it.each([
    ['../../a/b', '/v/x/a/b.md'],
    ['./c.txt', '/v/x/y/z/c.txt'],
    ['/top', '/v/top.md'],
    ['sub/n', '/v/sub/n.md'],
    ['other.md#part', '/v/other.md'],
    ['other#part', '/v/other.md'],
    ['page.md?x=1', '/v/page.md'],
    ['my%20note.md', '/v/my note.md'],
    ['my%20note', '/v/my note.md'],
    ['%E7%AC%94%E8%AE%B0', '/v/笔记.md'],
    ['100%.md', '/v/100%.md'],
    ['what%3F.md', '/v/what?.md'],
    ['../../../../../up', '/up.md'],
    ['../a/../b', '/v/x/y/a/../b.md'],
    ['./sub.dir/file', '/v/x/y/z/sub.dir/file.md'],
  ])('%j opens %j', (target, path) => {
    expect(resolveLink(target, OPEN, '/v')).toEqual({
      kind: 'open',
      path,
      name: path.slice(path.lastIndexOf('/') + 1),
    });
  });

  it.each([
    ['https://example.com/a b', { kind: 'web', url: 'https://example.com/a b' }],
    ['http://example.com', { kind: 'web', url: 'http://example.com' }],
    ['mailto:me@example.com', { kind: 'mail', url: 'mailto:me@example.com' }],
    ['#heading', { kind: 'none' }],
    ['?only', { kind: 'none' }],
  ])('%j is %j', (target, action) => {
    expect(resolveLink(target, OPEN, '/v')).toEqual(action);
  });

  it('without an open file "./" is relative to the vault', () => {
    expect(resolveLink('./a', null, '/v')).toEqual({ kind: 'open', path: '/v/a.md', name: 'a.md' });
  });
});
