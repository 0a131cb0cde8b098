import type { ReactNode } from 'react';

// The list of steps or features shown in the set-up dialogs; `marker` draws
// what stands before each item (a number, a check mark).
export function SetupSteps({ items, marker }: { items: [string, string][]; marker: (index: number) => ReactNode }) {
  return (
    <div className="setup-steps">
      {items.map(([title, text], i) => (
        <div className="setup-step" key={title}>
          {marker(i)}
          <div>
            <div className="setup-step__title">{title}</div>
            <div className="setup-step__text">{text}</div>
          </div>
        </div>
      ))}
    </div>
  );
}
