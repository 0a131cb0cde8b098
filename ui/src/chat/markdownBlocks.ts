// Markdown text cut into finished blocks and an open tail, so a growing reply parses each block once.
import { expandTabs, fenceCloses, fenceOpening, type Fence } from '../lib/markdownFences';

export interface BlockSplit {
  /** the text this split was made from */
  source: string;
  /** finished blocks, each ending before a blank line outside a code fence */
  blocks: string[];
  /** where the open tail begins */
  consumed: number;
  /** how far whole lines have been judged, and the fence open there */
  scanned: number;
  fence: Fence | null;
}

export const emptySplit: BlockSplit = { source: '', blocks: [], consumed: 0, scanned: 0, fence: null };

/**
 * Splits `text` into finished blocks and a tail. When `text` extends `prev.source`,
 * only the new part is scanned and the earlier blocks are kept as they were.
 */
export function splitBlocks(text: string, prev: BlockSplit = emptySplit): { split: BlockSplit; tail: string } {
  const from = text.startsWith(prev.source) ? prev : emptySplit;
  let blocks = from.blocks;
  let { consumed, fence } = from;
  let pos = from.scanned;
  // only whole lines are judged; the last, unterminated line waits
  for (;;) {
    const nl = text.indexOf('\n', pos);
    if (nl < 0) break;
    const line = expandTabs(text.slice(pos, text[nl - 1] === '\r' ? nl - 1 : nl));
    if (fence) {
      if (fenceCloses(line, fence)) fence = null;
    } else {
      // (a fence left open runs to the end of the text)
      fence = fenceOpening(line);
      if (!fence && line.trim() === '') {
        // (without the line end before the blank line)
        const end = text[pos - 2] === '\r' ? pos - 2 : pos - 1;
        const block = text.slice(consumed, Math.max(consumed, end));
        if (block.trim() !== '') {
          if (blocks === from.blocks) blocks = blocks.slice();
          blocks.push(block);
        }
        consumed = nl + 1;
      }
    }
    pos = nl + 1;
  }
  return { split: { source: text, blocks, consumed, scanned: pos, fence }, tail: text.slice(consumed) };
}

/**
 * Per-frame allowance of characters handed to the markdown parser. The allowance
 * comes back at the next animation frame, however long the current one runs.
 */
export function createParseBudget(perFrame: number, nextFrame: (fn: () => void) => void = requestAnimationFrame) {
  let left = perFrame;
  let armed = false;
  return {
    take(size: number): boolean {
      if (!armed) {
        armed = true;
        nextFrame(() => {
          armed = false;
          left = perFrame;
        });
      }
      // a block larger than a whole frame's allowance still gets a frame to itself
      if (size > left && left < perFrame) return false;
      left -= size;
      return true;
    },
  };
}

/**
 * Per-frame allowance of time for parsing: work runs while the time it has taken in this frame is
 * below the allowance, measured, not guessed from sizes (the first block of a kind costs several
 * times a later one). Every callback of one frame gets the same timestamp, so `newFrame` with it
 * resets the allowance once however often it is called.
 */
export function createTimeBudget(
  perFrameMs: number,
  nextFrame: (fn: (time: number) => void) => void = requestAnimationFrame,
  now: () => number = () => performance.now(),
) {
  let frame: number | null = null;
  let armed = false;
  let used = 0;
  const newFrame = (time: number) => {
    if (time === frame) return;
    frame = time;
    used = 0;
  };
  return {
    newFrame,
    /** The result of `work`, or null when it has to wait for a later frame. */
    run<T>(work: () => T): T | null {
      if (!armed) {
        armed = true;
        nextFrame((time) => {
          armed = false;
          newFrame(time);
        });
      }
      if (used >= perFrameMs) return null;
      const start = now();
      try {
        return work();
      } finally {
        used += now() - start;
      }
    },
  };
}

/** About the height in pixels a block of markdown takes before it is drawn: lines of some 60 characters, 20 px each. */
export function estimatedHeight(text: string): number {
  let lines = 0;
  for (const line of text.split('\n')) lines += Math.max(1, Math.ceil(line.length / 60));
  return lines * 20;
}

// The markdown module, once loaded, draws what waits in view when the chat panel asks.
let inViewDrawer: ((root: Element) => void) | null = null;

export function setInViewDrawer(draw: (root: Element) => void) {
  inViewDrawer = draw;
}

/** Draws the blocks waiting in (or near) the view of the list `root` now, before the frame is painted. */
export function drawInView(root: Element) {
  inViewDrawer?.(root);
}
