import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { TypeSample } from './TypeSample';

const sample = () => document.body.querySelector('.divavodi-type-sample');

describe('type sample', () => {
  it('is drawn once per page, when the chat input first takes the focus, and leaves nothing behind', async () => {
    const first = render(
      <div className="divavodi-input-container">
        <textarea />
        <TypeSample />
      </div>,
    );
    await new Promise((r) => setTimeout(r, 300));
    expect(sample()).toBeNull();
    first.container.querySelector('textarea')!.focus();
    await waitFor(() => expect(sample()).not.toBeNull());
    await waitFor(() => expect(sample()).toBeNull());
    first.unmount();
    // a panel shown again does not draw it again
    const again = render(
      <div className="divavodi-input-container">
        <textarea />
        <TypeSample />
      </div>,
    );
    again.container.querySelector('textarea')!.focus();
    await new Promise((r) => setTimeout(r, 300));
    expect(sample()).toBeNull();
  });
});
