// The clickable header of a block that opens and closes: by pointer, Enter or Space.
import type { ReactNode } from 'react';

export function DisclosureHeader({
  className,
  expanded,
  toggle,
  children,
}: {
  className: string;
  expanded: boolean;
  toggle: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className={className}
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      onClick={toggle}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          toggle();
        }
      }}
    >
      {children}
    </div>
  );
}
