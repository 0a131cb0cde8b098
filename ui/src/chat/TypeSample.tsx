// A few words in each face a reply uses, in a scroller, drawn once under the window when the user first turns to the chat input.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { afterFrame } from '../lib/frameQueue';

// Drawing text in a face for the first time, and compositing the first scroller whose content
// overflows (the message list, when the first reply fills it), cost this web view tens of ms
// beyond the page's own work: off its main thread, so they show as a frame that comes late.
// A hidden sample is never drawn. Paid here, once per page, while the user is about to type,
// they do not hold up the first reply's frames; and an app that is never used for chat never
// pays them (their memory stays with the page, some 20 MB).
let drawn = false;

export function TypeSample() {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (drawn) return;
    let live = true;
    const draw = async () => {
      // two frames: the focus's own frame is drawn first
      await afterFrame();
      await afterFrame();
      if (!live || drawn) return;
      drawn = true;
      setShown(true);
      for (let i = 0; i < 4; i++) await afterFrame();
      if (live) setShown(false);
    };
    const onFocus = (event: FocusEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest('.divavodi-input-container')) return;
      document.removeEventListener('focusin', onFocus);
      void draw();
    };
    document.addEventListener('focusin', onFocus);
    return () => {
      live = false;
      document.removeEventListener('focusin', onFocus);
    };
  }, []);
  if (!shown) return null;
  // behind the app's opaque layout, so nothing of it is seen
  return createPortal(
    <div className="divavodi-type-sample" aria-hidden="true">
      <div className="divavodi-text-block">
        <p>
          Plain words, <em>emphasis</em>, <strong>strong</strong>,{' '}
          <strong>
            <em>both</em>
          </strong>{' '}
          and <code className="chat-inline-code">code</code>.
        </p>
        <div className="divavodi-code-wrapper">
          <pre>
            <code className="hljs">
              <span className="hljs-keyword">const</span> value = <span className="hljs-string">"text"</span>;{' '}
              <span className="hljs-comment">// note</span>
            </code>
          </pre>
        </div>
      </div>
    </div>,
    document.body,
  );
}
