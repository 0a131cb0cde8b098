// Long lists mount a screenful of rows first and the rest as they scroll into reach.
import { useEffect, useRef, useState } from 'react';

export const LIST_STEP = 30;

function scrollParent(node: HTMLElement): HTMLElement | null {
  for (let el = node.parentElement; el; el = el.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(el).overflowY)) return el;
  }
  return null;
}

export function useProgressiveList<T>(list: T[], step = LIST_STEP) {
  const [limit, setLimit] = useState(step);
  const sentinel = useRef<HTMLDivElement>(null);
  const more = list.length > limit;

  useEffect(() => {
    const node = sentinel.current;
    if (!more || !node) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setLimit((n) => n + step);
      },
      { root: scrollParent(node), rootMargin: '800px' },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [more, limit, step]);

  return { shown: more ? list.slice(0, limit) : list, sentinel: more ? sentinel : null };
}
