// A canvas board, read-only: cards and arrows on a plane the user pans and zooms.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent } from 'react';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import {
  edgeShape,
  fileCardName,
  fitView,
  INITIAL_VIEW,
  parseCanvas,
  presetColor,
  scaleLabel,
  wheelZoom,
  zoomIn,
  zoomOut,
  type CanvasDoc,
  type CanvasNode,
  type View,
} from './canvasGeometry';
import { markdownComponents } from './markdownComponents';
import type { CanvasPreviewProps } from './registry';
import './previews.css';

const REMARK = [remarkGfm];

export function CanvasNodeBody({ node, onLinkClick }: { node: CanvasNode; onLinkClick?: (href: string) => void }) {
  const components = useMemo(() => markdownComponents(onLinkClick), [onLinkClick]);
  switch (node.type) {
    case 'group':
      return node.label ? <div className="canvas-node__group-label">{node.label}</div> : null;
    case 'text':
      return (
        <div className="canvas-node__text">
          <Markdown remarkPlugins={REMARK} components={components}>
            {node.text ?? ''}
          </Markdown>
        </div>
      );
    case 'file':
      return <div className="canvas-node__file">{`📄 ${fileCardName(node.file)}`}</div>;
    case 'link':
      return <div className="canvas-node__link">{`🔗 ${node.url ?? ''}`}</div>;
    default:
      return null;
  }
}

function nodeStyle(node: CanvasNode): CSSProperties {
  const base: CSSProperties = { left: node.x, top: node.y, width: node.width, height: node.height };
  if (node.type === 'group') return { ...base, background: 'rgba(128,128,128,0.05)', border: '2px dashed #888888' };
  const color = presetColor(node.color);
  return color
    ? { ...base, background: color, border: 'none', boxShadow: '0 2px 8px rgba(0,0,0,0.1)' }
    : { ...base, background: '#ffffff', border: '1px solid #cccccc', boxShadow: '0 2px 8px rgba(0,0,0,0.1)' };
}

function parse(content: string): { doc: CanvasDoc | null; error: boolean } {
  try {
    return { doc: parseCanvas(content), error: false };
  } catch {
    return { doc: null, error: true };
  }
}

export function CanvasPreview({ content, onLinkClick }: CanvasPreviewProps) {
  const { doc, error } = useMemo(() => parse(content), [content]);
  const [view, setView] = useState<View>(INITIAL_VIEW);
  const [panning, setPanning] = useState(false);
  const last = useRef({ x: 0, y: 0 });
  const container = useRef<HTMLDivElement>(null);

  // Each new document is fitted once it is laid out; after that only pan and zoom move the view.
  useLayoutEffect(() => {
    const el = container.current;
    if (!el || !doc) return;
    // A board without nodes stays at the first view.
    setView(fitView(doc.nodes, el.clientWidth, el.clientHeight) ?? INITIAL_VIEW);
  }, [doc]);

  // React's wheel listener is passive and cannot cancel the page's own scrolling; this one can.
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.target instanceof Element && e.target.closest('.canvas-node__text')) return;
      e.preventDefault();
      const rect = el.getBoundingClientRect();
      const qx = e.clientX - rect.left;
      const qy = e.clientY - rect.top;
      setView((v) => wheelZoom(v, e.deltaY, qx, qy));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [error, doc === null]);

  const byId = useMemo(() => new Map((doc?.nodes ?? []).map((n) => [n.id, n])), [doc]);

  if (error) {
    return (
      <div className="canvas-preview canvas-preview--error">
        <p>Invalid canvas JSON</p>
      </div>
    );
  }
  if (!doc) return null;

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    const t = e.target as Element;
    if (t !== e.currentTarget && !t.classList.contains('canvas-preview__viewport')) return;
    setPanning(true);
    last.current = { x: e.clientX, y: e.clientY };
  };
  const onMouseMove = (e: MouseEvent<HTMLDivElement>) => {
    if (!panning) return;
    const dx = e.clientX - last.current.x;
    const dy = e.clientY - last.current.y;
    last.current = { x: e.clientX, y: e.clientY };
    setView((v) => ({ ...v, x: v.x + dx, y: v.y + dy }));
  };
  const endPan = () => setPanning(false);

  return (
    <div
      ref={container}
      className={`canvas-preview${panning ? ' canvas-preview--panning' : ''}`}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={endPan}
      onMouseLeave={endPan}
    >
      <div
        className="canvas-preview__viewport"
        style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})` }}
      >
        <svg className="canvas-preview__edges" width={10000} height={10000}>
          {doc.edges.map((edge, i) => {
            const shape = edgeShape(edge, byId);
            if (!shape) return null;
            const color = presetColor(edge.color) ?? '#666666';
            return (
              <g key={edge.id || `edge-${i}`}>
                <path d={shape.path} stroke={color} strokeWidth={2.5} fill="none" />
                <polygon points={shape.arrow} fill={color} />
              </g>
            );
          })}
        </svg>
        {doc.nodes.map((node, i) => (
          <div key={node.id || `node-${i}`} className={`canvas-node canvas-node--${node.type}`} style={nodeStyle(node)}>
            <CanvasNodeBody node={node} onLinkClick={onLinkClick} />
          </div>
        ))}
      </div>
      <div className="canvas-preview__controls">
        <button onClick={() => setView(zoomOut)} title="Zoom out">
          −
        </button>
        <span className="canvas-preview__zoom">{scaleLabel(view.scale)}</span>
        <button onClick={() => setView(zoomIn)} title="Zoom in">
          +
        </button>
      </div>
    </div>
  );
}
