import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useFollowEnd } from './followEnd';

// A list of the given height in a 500 px view, at its end; jsdom lays nothing out, so the
// measures are the test's.
function list(height = 2000) {
  const el = document.createElement('div');
  const marker = document.createElement('div');
  el.appendChild(marker);
  document.body.appendChild(el);
  const box = { top: height - 500, height };
  Object.defineProperties(el, {
    scrollTop: { get: () => box.top, set: (v: number) => (box.top = Math.max(0, Math.min(v, box.height - 500))) },
    scrollHeight: { get: () => box.height },
    clientHeight: { get: () => 500 },
  });
  const toMarker = vi.fn(() => (box.top = box.height - 500));
  marker.scrollIntoView = toMarker;
  const { result } = renderHook(() => useFollowEnd({ current: el }, { current: el }, { current: marker }, true));
  return { el, box, toMarker, ...result.current };
}

type Step =
  | ['scroll', number] // the list moves to this offset, and its event comes
  | ['moved', number] // moved, the event still to come
  | ['wheel', number]
  | ['key', string] // on the list
  | ['keyElsewhere', string]
  | ['typed', string] // into a text field
  | ['press' | 'release']
  | ['height', number] // the content grows or shrinks (a shrink below the position holds it at the end)
  | ['send'];

afterEach(() => {
  document.body.innerHTML = '';
});

describe('following the end of the message list', () => {
  // the end is at offset 1500 while the list is 2000 px high
  it.each<[string, Step[], boolean]>([
    [
      'a touchpad step of 8 px up, while the reply grows',
      [
        ['wheel', -8],
        ['scroll', 1492],
        ['height', 2100],
      ],
      false,
    ],
    ['a scroll bar dragged a little up', [['press'], ['scroll', 1480], ['scroll', 1470], ['release']], false],
    [
      'a key elsewhere that scrolls the list a little up',
      [
        ['keyElsewhere', 'ArrowUp'],
        ['scroll', 1480],
      ],
      false,
    ],
    [
      'a step up not reported yet when the reply grows',
      [
        ['keyElsewhere', 'PageUp'],
        ['moved', 1492],
        ['height', 2100],
      ],
      false,
    ],
    ['an up key on the list before it has moved', [['key', 'PageUp']], false],
    [
      'up, then back down to the end',
      [
        ['wheel', -300],
        ['scroll', 1200],
        ['height', 2100],
        ['wheel', 400],
        ['scroll', 1600],
      ],
      true,
    ],
    [
      'up, then down to within a few pixels of the end',
      [
        ['wheel', -300],
        ['scroll', 1200],
        ['wheel', 290],
        ['scroll', 1490],
      ],
      true,
    ],
    [
      'up, then a little down, still far from the end',
      [
        ['wheel', -300],
        ['scroll', 1200],
        ['wheel', 100],
        ['scroll', 1300],
      ],
      false,
    ],
    ['up, then a message sent', [['wheel', -8], ['scroll', 1492], ['send']], true],
    // (a smooth scroll of the app's, to the end, that runs on after the wheel)
    [
      'a wheel turned up, then the list carried on to the end',
      [
        ['wheel', -16],
        ['scroll', 1500],
      ],
      false,
    ],
    [
      'at the end while the list shrinks under it',
      [
        ['height', 1800],
        ['scroll', 1300],
        ['height', 2400],
      ],
      true,
    ],
    [
      'at the end while it grows',
      [
        ['height', 2400],
        ['scroll', 1900],
      ],
      true,
    ],
    // (a smooth scroll to an earlier end goes on after a jump to the new one)
    [
      "the app's own scroll stepping back, with no input",
      [
        ['height', 2400],
        ['scroll', 1900],
        ['scroll', 1700],
      ],
      true,
    ],
    [
      'the same just after a key typed into the message field',
      [
        ['typed', 'a'],
        ['height', 2400],
        ['scroll', 1900],
        ['scroll', 1700],
      ],
      true,
    ],
  ])('%s', (_name, steps, follows) => {
    const { el, box, toMarker, toEnd, follow } = list();
    for (const step of steps) {
      if (step[0] === 'scroll' || step[0] === 'moved') {
        box.top = step[1];
        if (step[0] === 'scroll') el.dispatchEvent(new Event('scroll'));
      } else if (step[0] === 'wheel') el.dispatchEvent(new WheelEvent('wheel', { deltaY: step[1] }));
      else if (step[0] === 'key') el.dispatchEvent(new KeyboardEvent('keydown', { key: step[1], bubbles: true }));
      else if (step[0] === 'keyElsewhere')
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: step[1], bubbles: true }));
      else if (step[0] === 'typed') {
        const field = document.body.appendChild(document.createElement('textarea'));
        field.dispatchEvent(new KeyboardEvent('keydown', { key: step[1], bubbles: true }));
      } else if (step[0] === 'press') el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      else if (step[0] === 'release') document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
      else if (step[0] === 'height') {
        box.height = step[1];
        box.top = Math.min(box.top, box.height - 500);
      } else follow();
    }
    toEnd();
    expect(toMarker).toHaveBeenCalledTimes(follows ? 1 : 0);
  });
});
