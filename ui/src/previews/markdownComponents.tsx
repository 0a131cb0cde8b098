// Element overrides for rendered markdown: read-only task boxes, and links handed to the pane instead of followed.
import type { Components } from 'react-markdown';

/** Element overrides shared with canvas cards: read-only task boxes, links handed to `onLinkClick`. */
export function markdownComponents(onLinkClick?: (href: string) => void): Components {
  return {
    input: ({ node: _node, checked, ...rest }) => (
      <input {...rest} type="checkbox" disabled checked={!!checked} readOnly />
    ),
    a: ({ node: _node, href, children, ...rest }) => (
      <a
        {...rest}
        href={href}
        onClick={(e) => {
          e.preventDefault();
          if (href && onLinkClick) onLinkClick(href);
        }}
      >
        {children}
      </a>
    ),
  };
}
