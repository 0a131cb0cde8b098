import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { TypeSample } from './TypeSample';

const sample = () => document.body.querySelector('.divavodi-type-sample');

describe('type sample', () => {
  it('is drawn once per page and leaves nothing behind', async () => {
    const first = render(<TypeSample />);
    await waitFor(() => expect(sample()).not.toBeNull());
    await waitFor(() => expect(sample()).toBeNull());
    first.unmount();
    // a panel shown again does not draw it again
    render(<TypeSample />);
    await new Promise((r) => setTimeout(r, 300));
    expect(sample()).toBeNull();
  });
});
