// Keeps the message list at its end while the user is there: after every change of the
// conversation and whenever the list grows (blocks drawn late, a long reply laid out over
// several frames), until the user scrolls up; scrolling back down to the end follows again.
import { useCallback, useEffect, useRef, type RefObject } from 'react';

// A scroll down that ends within this many pixels of the end has reached it.
const AT_END_PX = 24;
// Closer than this is the end itself: the position a list that shrank is held at.
const END_PX = 1;
const UP_KEYS = new Set(['ArrowUp', 'PageUp', 'Home']);
// A scroll this soon after the user's wheel, key or press is the user's (a key's or wheel's
// smooth scroll runs on for a few hundred ms after its event).
const USER_MS = 1000;

const distanceToEnd = (el: HTMLElement) => el.scrollHeight - el.clientHeight - el.scrollTop;

/**
 * Whether the list follows its end, from the positions it is seen at. A position higher than the
 * last one seen, soon after the user's own input (wheel, key, a press on the list), is the user's
 * scroll up, however small, unless it is the end itself (a list that shrank under its position is
 * held at its end). Without such input it is the app's own: a smooth scroll to an end that has
 * moved since, caught up by a jump. A lower position that reaches the end is the user's way back,
 * unless their last input went up (then it is the app's own scroll, still running, to the end).
 */
export function createFollower(top = 0, following = true, now: () => number = () => performance.now()) {
  let last = top;
  let input = -Infinity;
  let held = false;
  let wentUp = false;
  return {
    get following() {
      return following;
    },
    /** A position of the list: its scroll offset and its distance to the end. */
    seen(scrollTop: number, toEnd: number) {
      const user = held || now() - input < USER_MS;
      if (scrollTop < last && toEnd > END_PX && user) following = false;
      else if (scrollTop > last && toEnd <= AT_END_PX && !wentUp) following = true;
      last = scrollTop;
      return following;
    },
    /** The user's input that can scroll the list: a wheel, a key, a press (`down` while held). */
    input(down?: boolean, upward = false) {
      input = now();
      wentUp = upward;
      if (down !== undefined) held = down;
    },
    /** The user asked to go up (a wheel turned up, a key) before the list has moved. */
    stop() {
      input = now();
      following = false;
      wentUp = true;
    },
    /** Follows the end again: the user sent a message or opened another conversation. */
    follow() {
      following = true;
      wentUp = false;
    },
  };
}

export function useFollowEnd(
  scroller: RefObject<HTMLElement>,
  content: RefObject<HTMLElement>,
  marker: RefObject<HTMLElement>,
  /** the list is on screen (not the welcome screen) */
  shown: boolean,
) {
  const followerRef = useRef(createFollower());
  // a press on the scroll bar: the list is the user's until it is released
  const held = useRef(false);

  // the position is looked at first: a scroll up whose event has not come yet is not undone
  const mayScroll = useCallback(
    (el: HTMLElement) => followerRef.current.seen(el.scrollTop, distanceToEnd(el)) && !held.current,
    [],
  );

  // a short way is scrolled smoothly; a far one (a reopened conversation) is jumped
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el || !mayScroll(el)) return;
    const far = distanceToEnd(el) > el.clientHeight;
    marker.current?.scrollIntoView?.({ behavior: far ? 'auto' : 'smooth', block: 'end' });
  }, [scroller, marker, mayScroll]);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !shown) return;
    // (the list shown anew starts from where it is now)
    const follower = (followerRef.current = createFollower(el.scrollTop, followerRef.current.following));
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY < 0) follower.stop();
      else follower.input();
    };
    // a key anywhere may scroll the list; one on the list itself that goes up stops at once
    const up = (e: KeyboardEvent) => UP_KEYS.has(e.key) || (e.key === ' ' && e.shiftKey);
    // (not one typed into a field: that moves its caret, never the list)
    const onAnyKey = (e: Event) => {
      const t = e.target;
      if (t instanceof HTMLElement && (t.isContentEditable || t.matches('input, textarea, select'))) return;
      follower.input(undefined, e instanceof KeyboardEvent && up(e));
    };
    const onKey = (e: KeyboardEvent) => {
      if (up(e)) follower.stop();
    };
    // a press on the list itself, not on a message, is a press on its scroll bar
    const onDown = (e: PointerEvent) => {
      follower.input(true);
      if (e.target === el) held.current = true;
    };
    const onUp = () => {
      follower.input(false);
      held.current = false;
    };
    const onScroll = () => follower.seen(el.scrollTop, distanceToEnd(el));
    el.addEventListener('wheel', onWheel, { passive: true });
    el.addEventListener('keydown', onKey);
    document.addEventListener('keydown', onAnyKey, { capture: true, passive: true });
    el.addEventListener('touchmove', onAnyKey, { passive: true });
    el.addEventListener('pointerdown', onDown);
    document.addEventListener('pointerup', onUp);
    el.addEventListener('scroll', onScroll, { passive: true });
    // growth the store never hears of: text laid out late, blocks parsed in later frames
    const grown =
      inner && typeof ResizeObserver !== 'undefined'
        ? new ResizeObserver(() => {
            // (past the end too: a list that shrank under its scroll position shows blank space)
            if (mayScroll(el) && Math.abs(distanceToEnd(el)) > 1) el.scrollTop = el.scrollHeight;
          })
        : null;
    if (inner) grown?.observe(inner);
    return () => {
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('keydown', onKey);
      document.removeEventListener('keydown', onAnyKey, { capture: true });
      el.removeEventListener('touchmove', onAnyKey);
      el.removeEventListener('pointerdown', onDown);
      document.removeEventListener('pointerup', onUp);
      el.removeEventListener('scroll', onScroll);
      grown?.disconnect();
    };
  }, [scroller, content, shown, mayScroll]);

  /** Follows the end again: the user sent a message or opened another conversation. */
  const follow = useCallback(() => {
    followerRef.current.follow();
  }, []);

  return { toEnd, follow };
}
