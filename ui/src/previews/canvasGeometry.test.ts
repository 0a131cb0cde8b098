import { describe, expect, it } from 'vitest';
import {
  edgeShape,
  fileCardName,
  fitView,
  parseCanvas,
  presetColor,
  scaleLabel,
  wheelZoom,
  zoomIn,
  zoomOut,
  type CanvasNode,
} from './canvasGeometry';

const node = (id: string, x: number, y: number, width = 100, height = 100): CanvasNode => ({
  id,
  type: 'text',
  x,
  y,
  width,
  height,
});

describe('fitView', () => {
  it('fits one 400×200 node in 800×600 at 85 % and centres it', () => {
    expect(fitView([node('a', 0, 0, 400, 200)], 800, 600)).toEqual({ scale: 0.85, x: 230, y: 215 });
  });

  it('a board 20,000 units across stops at 10 % and stays centred', () => {
    const v = fitView([node('a', -10000, 0, 100, 100), node('b', 9900, 0, 100, 100)], 1000, 800)!;
    expect(v.scale).toBe(0.1);
    expect(v.x).toBeCloseTo(500);
    expect(v.y).toBeCloseTo(400 - 50 * 0.1);
  });

  it('never enlarges a small board beyond 85 %', () => {
    expect(fitView([node('a', 10, 10, 10, 10)], 2000, 2000)!.scale).toBe(0.85);
  });

  it('leaves an empty board alone', () => {
    expect(fitView([], 800, 600)).toBeNull();
  });
});

describe('zoom', () => {
  it.each([
    ['wheel up at the top-left corner', { x: 100, y: 50, scale: 1 }, -1, 0, 0, { x: 110, y: 55, scale: 1.1 }],
    ['a zero delta zooms in', { x: 0, y: 0, scale: 1 }, 0, 0, 0, { x: 0, y: 0, scale: 1.1 }],
    ['wheel down keeps the pointed point', { x: 0, y: 0, scale: 1 }, 3, 100, 100, { x: 10, y: 10, scale: 0.9 }],
    ['in from 2.9 stops at 3', { x: 0, y: 0, scale: 2.9 }, -1, 0, 0, { x: 0, y: 0, scale: 3 }],
    ['out from 0.1 stays at 0.1', { x: 5, y: 5, scale: 0.1 }, 1, 0, 0, { x: 5, y: 5, scale: 0.1 }],
  ])('%s', (_, view, dy, qx, qy, expected) => {
    const v = wheelZoom(view, dy, qx, qy);
    expect(v.scale).toBeCloseTo(expected.scale, 10);
    expect(v.x).toBeCloseTo(expected.x, 10);
    expect(v.y).toBeCloseTo(expected.y, 10);
  });

  it('buttons scale by 1.2 within the limits and keep the translation', () => {
    expect(zoomIn({ x: 7, y: 8, scale: 1 })).toEqual({ x: 7, y: 8, scale: 1.2 });
    expect(zoomIn({ x: 0, y: 0, scale: 2.9 }).scale).toBe(3);
    expect(zoomOut({ x: 0, y: 0, scale: 0.1 }).scale).toBe(0.1);
    expect(zoomOut({ x: 0, y: 0, scale: 1.2 }).scale).toBeCloseTo(1);
  });

  it.each([
    [1, '100%'],
    [0.85, '85%'],
    [1.1 * 1.1, '121%'],
  ])('scale %d reads %s', (scale, label) => {
    expect(scaleLabel(scale)).toBe(label);
  });
});

describe('edgeShape', () => {
  const a = node('a', 0, 0, 100, 100);
  const b = node('b', 400, 0, 100, 100);
  const byId = new Map([
    ['a', a],
    ['b', b],
  ]);

  it('right to left, level: 50 units of control distance on each side', () => {
    const s = edgeShape({ id: 'e', fromNode: 'a', toNode: 'b', fromSide: 'right', toSide: 'left' }, byId)!;
    expect(s.start).toEqual({ x: 100, y: 50 });
    expect(s.c1).toEqual({ x: 150, y: 50 });
    expect(s.c2).toEqual({ x: 350, y: 50 });
    expect(s.end).toEqual({ x: 400, y: 50 });
    expect(s.path).toBe('M 100 50 C 150 50, 350 50, 400 50');
    // Pointing right: the wings lie 16 units back at ±36°.
    const [tip, w1, w2] = s.arrow.split(' ').map((p) => p.split(',').map(Number));
    expect(tip).toEqual([400, 50]);
    expect(w1[0]).toBeCloseTo(400 - 16 * Math.cos(Math.PI / 5));
    expect(w1[1]).toBeCloseTo(50 + 16 * Math.sin(Math.PI / 5));
    expect(w2[1]).toBeCloseTo(50 - 16 * Math.sin(Math.PI / 5));
  });

  it('without sides: centre to centre, controls 30 % of the way at the same height', () => {
    const s = edgeShape({ id: 'e', fromNode: 'a', toNode: 'b' }, byId)!;
    expect(s.path).toBe('M 50 50 C 170 50, 330 50, 450 50');
  });

  it.each([
    ['top', 'bottom', { x: 50, y: -50 }, { x: 450, y: 100 + 50 }],
    ['bottom', 'top', { x: 50, y: 100 + 50 }, { x: 450, y: -50 }],
  ])('%s to %s: the controls move 50 units vertically', (from, to, c1, c2) => {
    const s = edgeShape({ id: 'e', fromNode: 'a', toNode: 'b', fromSide: from, toSide: to }, byId)!;
    expect(s.c1).toEqual(c1);
    expect(s.c2).toEqual(c2);
  });

  it('uses half the smaller distance when it exceeds 50', () => {
    const far = new Map([
      ['a', a],
      ['c', node('c', 400, 300, 100, 100)],
    ]);
    const s = edgeShape({ id: 'e', fromNode: 'a', toNode: 'c', fromSide: 'bottom', toSide: 'top' }, far)!;
    // |dx| = 400, |dy| = 200 → d = 100
    expect(s.c1).toEqual({ x: 50, y: 200 });
    expect(s.c2).toEqual({ x: 450, y: 200 });
  });

  it('is not drawn when an end is missing', () => {
    expect(edgeShape({ id: 'e', fromNode: 'a', toNode: 'gone' }, byId)).toBeNull();
  });
});

describe('parseCanvas', () => {
  it('throws on text that is not JSON and gives null for null', () => {
    expect(() => parseCanvas('{nodes:')).toThrow();
    expect(parseCanvas('null')).toBeNull();
  });

  it.each([
    ['no lists', '{}'],
    ['lists of the wrong type', '{"nodes": {"a": 1}, "edges": "x"}'],
    ['a bare array', '[1, 2]'],
    ['a number', '5'],
  ])('%s: an empty board', (_, text) => {
    expect(parseCanvas(text)).toEqual({ nodes: [], edges: [] });
  });

  it('coerces fields of the wrong type instead of failing', () => {
    const doc = parseCanvas(
      JSON.stringify({
        nodes: [
          { id: 7, type: 'text', x: '10', y: null, width: 'wide', height: 50, text: ['x'], color: 4 },
          'not a node',
          null,
        ],
        edges: [{ id: 'e', fromNode: 7, toNode: { id: 1 }, fromSide: 3 }],
      }),
    )!;
    expect(doc.nodes).toEqual([
      {
        id: '7',
        type: 'text',
        x: 10,
        y: 0,
        width: 0,
        height: 50,
        color: '4',
        text: undefined,
        file: undefined,
        url: undefined,
        label: undefined,
      },
    ]);
    expect(doc.edges[0]).toMatchObject({ fromNode: '7', toNode: '', fromSide: '3' });
    expect(fitView(doc.nodes, 800, 600)!.scale).toBeGreaterThan(0);
  });
});

describe('cards', () => {
  it.each([
    ['1', '#fb464c'],
    ['6', '#a882ff'],
    ['#12abEF', '#12abEF'],
    ['7', undefined],
    ['red', undefined],
    [undefined, undefined],
  ])('colour %j paints %j', (color, painted) => {
    expect(presetColor(color)).toBe(painted);
  });

  it.each([
    ['notes/sub/plan.md', 'plan.md'],
    ['plan.md', 'plan.md'],
    ['dir/', ''],
    [undefined, ''],
  ])('file card %j shows %j', (file, name) => {
    expect(fileCardName(file)).toBe(name);
  });
});
