import { render, screen } from '@testing-library/react';
import { lazy } from 'react';
import { beforeEach, expect, it, vi } from 'vitest';
import { setupHarness } from '../test/harness';
import { PreviewHost } from './PreviewHost';

vi.mock('./registry', () => ({
  PREVIEWS: {
    html: lazy(async () => ({ default: ({ content }: { content: string }) => <div>page: {content}</div> })),
    canvas: lazy(async () => ({
      default: ({ content }: { content: string }) => {
        JSON.parse(content);
        return <div>drawn</div>;
      },
    })),
  },
}));

beforeEach(() => {
  setupHarness();
});

it('shows the loading panel, then the preview with its props', async () => {
  render(<PreviewHost kind="html" props={{ content: 'hello', isDark: false }} />);
  expect(screen.getByText('Loading...')).toBeTruthy();
  expect(await screen.findByText('page: hello')).toBeTruthy();
});

it('a preview that throws on a malformed file shows the error panel', async () => {
  render(<PreviewHost kind="canvas" props={{ content: '{not json' }} />);
  expect(await screen.findByText('Preview failed')).toBeTruthy();
  expect(screen.getByRole('alert').textContent).toMatch(/JSON/);
});
