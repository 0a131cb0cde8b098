// Pure geometry of the canvas view: reading the document, fitting, zooming, edge curves and arrowheads.

export type Side = 'top' | 'bottom' | 'left' | 'right';

export interface CanvasNode {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  color?: string;
  text?: string;
  file?: string;
  url?: string;
  label?: string;
}

export interface CanvasEdge {
  id: string;
  fromNode: string;
  toNode: string;
  fromSide?: string;
  toSide?: string;
  color?: string;
}

export interface CanvasDoc {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

export interface View {
  x: number;
  y: number;
  scale: number;
}

export interface Point {
  x: number;
  y: number;
}

export const INITIAL_VIEW: View = { x: 0, y: 0, scale: 1 };
export const MIN_SCALE = 0.1;
export const MAX_SCALE = 3;

export const PRESET_COLORS: Record<string, string> = {
  '1': '#fb464c',
  '2': '#e9973f',
  '3': '#e0de71',
  '4': '#44cf6e',
  '5': '#53dfdd',
  '6': '#a882ff',
};

/** The painted colour: a preset, a "#rrggbb" as written, anything else none. */
export function presetColor(color: unknown): string | undefined {
  if (typeof color !== 'string') return undefined;
  if (color in PRESET_COLORS) return PRESET_COLORS[color];
  return /^#[0-9a-fA-F]{6}$/.test(color) ? color : undefined;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const str = (v: unknown): string | undefined =>
  typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : undefined;

/**
 * Parses the file's text. Throws on text that is not JSON; null for a document that is null.
 * Fields of the wrong type are coerced (numbers to 0, texts dropped) so a hand-edited file still draws.
 */
export function parseCanvas(content: string): CanvasDoc | null {
  const raw: unknown = JSON.parse(content);
  if (raw === null) return null;
  const doc = isObject(raw) ? raw : {};
  const nodes: CanvasNode[] = [];
  for (const n of Array.isArray(doc.nodes) ? doc.nodes : []) {
    if (!isObject(n)) continue;
    nodes.push({
      id: str(n.id) ?? '',
      type: str(n.type) ?? '',
      x: num(n.x),
      y: num(n.y),
      width: num(n.width),
      height: num(n.height),
      color: str(n.color),
      text: str(n.text),
      file: str(n.file),
      url: str(n.url),
      label: str(n.label),
    });
  }
  const edges: CanvasEdge[] = [];
  for (const e of Array.isArray(doc.edges) ? doc.edges : []) {
    if (!isObject(e)) continue;
    edges.push({
      id: str(e.id) ?? '',
      fromNode: str(e.fromNode) ?? '',
      toNode: str(e.toNode) ?? '',
      fromSide: str(e.fromSide),
      toSide: str(e.toSide),
      color: str(e.color),
    });
  }
  return { nodes, edges };
}

/** The view that centres every node with 50 units of margin, never above 85 % nor below 10 %. */
export function fitView(nodes: CanvasNode[], width: number, height: number): View | null {
  if (nodes.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const n of nodes) {
    minX = Math.min(minX, n.x);
    minY = Math.min(minY, n.y);
    maxX = Math.max(maxX, n.x + n.width);
    maxY = Math.max(maxY, n.y + n.height);
  }
  const k = Math.min(width / (maxX - minX + 100), height / (maxY - minY + 100), 1) * 0.85;
  const scale = Math.max(k, MIN_SCALE);
  return {
    scale,
    x: width / 2 - ((minX + maxX) / 2) * scale,
    y: height / 2 - ((minY + maxY) / 2) * scale,
  };
}

const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** Wheel zoom that keeps the canvas point under the pointer (qx, qy) in place. */
export function wheelZoom(view: View, deltaY: number, qx: number, qy: number): View {
  const scale = clampScale(view.scale * (deltaY > 0 ? 0.9 : 1.1));
  const ratio = scale / view.scale;
  return { scale, x: qx - (qx - view.x) * ratio, y: qy - (qy - view.y) * ratio };
}

export function zoomIn(view: View): View {
  return { ...view, scale: Math.min(MAX_SCALE, view.scale * 1.2) };
}

export function zoomOut(view: View): View {
  return { ...view, scale: Math.max(MIN_SCALE, view.scale / 1.2) };
}

export function scaleLabel(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

export function anchor(n: CanvasNode, side: string | undefined): Point {
  const cx = n.x + n.width / 2;
  const cy = n.y + n.height / 2;
  switch (side) {
    case 'top':
      return { x: cx, y: n.y };
    case 'bottom':
      return { x: cx, y: n.y + n.height };
    case 'left':
      return { x: n.x, y: cy };
    case 'right':
      return { x: n.x + n.width, y: cy };
    default:
      return { x: cx, y: cy };
  }
}

// Without a side the control point lies 30 % of the horizontal way towards the other end, at the same height.
function control(p: Point, side: string | undefined, d: number, toward: Point): Point {
  switch (side) {
    case 'top':
      return { x: p.x, y: p.y - d };
    case 'bottom':
      return { x: p.x, y: p.y + d };
    case 'left':
      return { x: p.x - d, y: p.y };
    case 'right':
      return { x: p.x + d, y: p.y };
    default:
      return { x: p.x + (toward.x - p.x) * 0.3, y: p.y };
  }
}

export interface EdgeShape {
  start: Point;
  c1: Point;
  c2: Point;
  end: Point;
  path: string;
  arrow: string;
}

const pt = (p: Point) => `${p.x} ${p.y}`;

function bezier(s: Point, c1: Point, c2: Point, e: Point, t: number): Point {
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return { x: a * s.x + b * c1.x + c * c2.x + d * e.x, y: a * s.y + b * c1.y + c * c2.y + d * e.y };
}

/** The curve and arrowhead of an edge, or null when either end names no node. */
export function edgeShape(edge: CanvasEdge, byId: Map<string, CanvasNode>): EdgeShape | null {
  const from = byId.get(edge.fromNode);
  const to = byId.get(edge.toNode);
  if (!from || !to) return null;
  const start = anchor(from, edge.fromSide);
  const end = anchor(to, edge.toSide);
  const d = Math.max(50, Math.min(Math.abs(end.x - start.x), Math.abs(end.y - start.y)) / 2);
  const c1 = control(start, edge.fromSide, d, end);
  const c2 = control(end, edge.toSide, d, start);
  const path = `M ${pt(start)} C ${pt(c1)}, ${pt(c2)}, ${pt(end)}`;
  const b = bezier(start, c1, c2, end, 0.95);
  const a = Math.atan2(end.y - b.y, end.x - b.x);
  const wing = (delta: number) => `${end.x - 16 * Math.cos(a + delta)},${end.y - 16 * Math.sin(a + delta)}`;
  const arrow = `${end.x},${end.y} ${wing(-Math.PI / 5)} ${wing(Math.PI / 5)}`;
  return { start, c1, c2, end, path, arrow };
}

/** The last "/"-separated segment of a file card's path. */
export function fileCardName(file: string | undefined): string {
  const parts = (file ?? '').split('/');
  return parts[parts.length - 1];
}
