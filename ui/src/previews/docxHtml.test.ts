import { describe, expect, it } from 'vitest';
import { docxDocument, keepSafeLinks } from './docxHtml';

describe('keepSafeLinks', () => {
  it.each([
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    [' javascript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['data:text/html,<script>x</script>', null],
    ['vbscript:x', null],
    ['file:///etc/passwd', null],
    ['norvu-asset://localhost/etc/passwd', null],
    ['other.docx', null],
    ['https://example.com/a?b=1&c=2', 'https://example.com/a?b=1&c=2'],
    ['HTTP://example.com', 'HTTP://example.com'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['#_Toc1', '#_Toc1'],
  ])('href %j keeps %j', (href, kept) => {
    const html = keepSafeLinks(`<p><a href="${href.replace(/&/g, '&amp;')}">x</a></p>`);
    const a = new DOMParser().parseFromString(html, 'text/html').querySelector('a')!;
    expect(a.getAttribute('href')).toBe(kept);
    expect(a.textContent).toBe('x');
  });

  it('keeps tables, bookmarks and images as converted', () => {
    const html = '<table><tr><td><a id="b1"></a>1</td></tr></table><p><img src="data:image/png;base64,AA=="></p>';
    expect(keepSafeLinks(html)).toBe(
      '<table><tbody><tr><td><a id="b1"></a>1</td></tr></tbody></table><p><img src="data:image/png;base64,AA=="></p>',
    );
  });
});

describe('docxDocument', () => {
  it('is a light page with the policy first and collapsed 1px table borders', () => {
    const page = docxDocument('<p>hi</p>');
    expect(page).toMatch(/^<!DOCTYPE html><html><head><meta http-equiv="Content-Security-Policy"/);
    expect(page).toContain('background:#ffffff;color:#000000');
    expect(page).toContain('table{border-collapse:collapse');
    expect(page).toContain('td,th{border:1px solid #ccc');
    expect(page).toContain('<body><p>hi</p></body>');
  });
});
