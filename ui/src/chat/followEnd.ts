// Keeps the message list at its end while the user is there: after every change of the
// conversation and whenever the list grows (blocks drawn late, a long reply laid out over
// several frames), until the user scrolls up; scrolling back to the end follows again.
import { useCallback, useEffect, useRef, type RefObject } from 'react';

// Within this many pixels of the end counts as at the end.
const AT_END_PX = 24;
const UP_KEYS = new Set(['ArrowUp', 'PageUp', 'Home']);

const distanceToEnd = (el: HTMLElement) => el.scrollHeight - el.clientHeight - el.scrollTop;

export function useFollowEnd(
  scroller: RefObject<HTMLElement>,
  content: RefObject<HTMLElement>,
  marker: RefObject<HTMLElement>,
  /** the list is on screen (not the welcome screen) */
  shown: boolean,
) {
  const following = useRef(true);

  // a short way is scrolled smoothly; a far one (a reopened conversation) is jumped
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el || !following.current) return;
    const far = distanceToEnd(el) > el.clientHeight;
    marker.current?.scrollIntoView?.({ behavior: far ? 'auto' : 'smooth', block: 'end' });
  }, [scroller, marker]);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !shown) return;
    let dragging = false;
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY < 0) following.current = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (UP_KEYS.has(e.key) || (e.key === ' ' && e.shiftKey)) following.current = false;
    };
    // a press on the list itself, not on a message, is a press on its scroll bar
    const onDown = (e: PointerEvent) => {
      if (e.target === el) dragging = true;
    };
    const onUp = () => {
      dragging = false;
    };
    const onScroll = () => {
      const atEnd = distanceToEnd(el) <= AT_END_PX;
      if (dragging) following.current = atEnd;
      else if (atEnd) following.current = true;
    };
    el.addEventListener('wheel', onWheel, { passive: true });
    el.addEventListener('keydown', onKey);
    el.addEventListener('pointerdown', onDown);
    document.addEventListener('pointerup', onUp);
    el.addEventListener('scroll', onScroll, { passive: true });
    // growth the store never hears of: text laid out late, blocks parsed in later frames
    const grown =
      inner && typeof ResizeObserver !== 'undefined'
        ? new ResizeObserver(() => {
            // (past the end too: a list that shrank under its scroll position shows blank space)
            if (following.current && Math.abs(distanceToEnd(el)) > 1) el.scrollTop = el.scrollHeight;
          })
        : null;
    if (inner) grown?.observe(inner);
    return () => {
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('keydown', onKey);
      el.removeEventListener('pointerdown', onDown);
      document.removeEventListener('pointerup', onUp);
      el.removeEventListener('scroll', onScroll);
      grown?.disconnect();
    };
  }, [scroller, content, shown]);

  /** Follows the end again: the user sent a message or opened another conversation. */
  const follow = useCallback(() => {
    following.current = true;
  }, []);

  return { toEnd, follow };
}
