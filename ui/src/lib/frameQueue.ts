// Collects items and hands them over in order at most once per animation frame.

// A window that is not drawn gets no frames; the timer keeps the queue moving then.
const FALLBACK_MS = 250;

export interface FrameQueue<T> {
  push: (item: T) => void;
  /** Hands over everything queued now (nothing when empty). */
  flush: () => void;
  /** Forgets everything queued. */
  drop: () => void;
  readonly size: number;
}

export function createFrameQueue<T>(apply: (items: T[]) => void): FrameQueue<T> {
  let items: T[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const unschedule = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
  };
  const flush = () => {
    unschedule();
    if (!items.length) return;
    const batch = items;
    items = [];
    apply(batch);
  };
  return {
    push(item) {
      items.push(item);
      if (frame !== null) return;
      frame = requestAnimationFrame(flush);
      timer = setTimeout(flush, FALLBACK_MS);
    },
    flush,
    drop() {
      unschedule();
      items = [];
    },
    get size() {
      return items.length;
    },
  };
}

/** Resolves once the next frame has been drawn (or after a while, in a window that is not drawn). */
export function afterFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FALLBACK_MS);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}
