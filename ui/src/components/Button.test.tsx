import { render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it } from 'vitest';
import { Button } from './Button';

describe('Button', () => {
  it('lets a later utility class win and passes the ref on', () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <Button ref={ref} variant="ghost" size="sm" className="px-1" title="t">
        Go
      </Button>,
    );
    const button = screen.getByTitle('t');
    expect(ref.current).toBe(button);
    expect(button.className).toContain('px-1');
    expect(button.className).not.toContain('px-3');
    expect(button.className).toContain('hover:bg-accent');
  });

  it('renders its child in place of a button with asChild', () => {
    render(
      <Button asChild variant="link">
        <a href="#x">Link</a>
      </Button>,
    );
    const link = screen.getByText('Link');
    expect(link.tagName).toBe('A');
    expect(link.className).toContain('underline-offset-4');
  });
});
