// Game icons (/game-icons.js): the program's own drawings of game items, and the optional raster art table.
// Publishes `GameIcons` {get, has, art, artUrl}. The drawings are simplified vector shapes made for Corvane on a
// 48 × 48 grid (no game art traced): full-colour ultimate weapons, line glyphs for cards, neon line drawings for
// modules. Art from a loaded `GameArtFiles` table wins where it has an entry; `GameArtBase` prefixes its paths.
// Names from a save are looked up by own keys only, so no name reaches an object's inherited members.
(function (global) {
  'use strict';
  const hasOwn = (value, key) => value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key);
  const normal = (name) => (name === null || name === undefined ? '' : String(name)).trim().toLowerCase();
  const sizeOf = (size) => {
    const number = typeof size === 'number' ? size : typeof size === 'string' && size.trim() !== '' ? Number(size) : NaN;
    return Number.isFinite(number) && number > 0 ? number : 32;
  };
  const r1 = (value) => Math.round(value * 10) / 10;
  const pt = (x, y) => r1(x) + ',' + r1(y);

  // ---- Drawing kit ------------------------------------------------------------------------------------------

  // Corners of a regular polygon around (cx, cy); the first corner points up, turned by `turn` degrees.
  function corners(n, cx, cy, radius, turn) {
    const list = [];
    for (let i = 0; i < n; i += 1) {
      const angle = ((turn || 0) - 90 + (360 / n) * i) * (Math.PI / 180);
      list.push([cx + radius * Math.cos(angle), cy + radius * Math.sin(angle)]);
    }
    return list;
  }
  const polygonPoints = (list) => list.map(([x, y]) => pt(x, y)).join(' ');
  const poly = (n, cx, cy, radius, turn, attrs) => '<polygon points="' + polygonPoints(corners(n, cx, cy, radius, turn)) + '"' + (attrs || '') + '/>';
  function starPoints(n, cx, cy, outer, inner, turn) {
    const list = [];
    for (let i = 0; i < n * 2; i += 1) {
      const radius = i % 2 === 0 ? outer : inner;
      const angle = ((turn || 0) - 90 + (180 / n) * i) * (Math.PI / 180);
      list.push([cx + radius * Math.cos(angle), cy + radius * Math.sin(angle)]);
    }
    return polygonPoints(list);
  }
  const star = (n, cx, cy, outer, inner, turn, attrs) => '<polygon points="' + starPoints(n, cx, cy, outer, inner, turn) + '"' + (attrs || '') + '/>';
  const circle = (cx, cy, radius, attrs) => '<circle cx="' + r1(cx) + '" cy="' + r1(cy) + '" r="' + r1(radius) + '"' + (attrs || '') + '/>';
  const path = (d, attrs) => '<path d="' + d + '"' + (attrs || '') + '/>';
  const line = (x1, y1, x2, y2, attrs) => '<line x1="' + r1(x1) + '" y1="' + r1(y1) + '" x2="' + r1(x2) + '" y2="' + r1(y2) + '"' + (attrs || '') + '/>';
  const dots = (list, radius) => list.map(([x, y]) => circle(x, y, radius, ' fill="currentColor" stroke="none"')).join('');
  // Spokes from the centre, each ending in a knob.
  function spokes(n, cx, cy, inner, outer, knob, turn) {
    let body = '';
    const ends = corners(n, cx, cy, outer, turn);
    const starts = corners(n, cx, cy, inner, turn);
    ends.forEach(([x, y], i) => {
      body += line(starts[i][0], starts[i][1], x, y) + circle(x, y, knob);
    });
    return body;
  }
  const DOLLAR = 'M29 17c-1.5-2-3.5-2.8-5.5-2.8-3 0-5.3 1.6-5.3 4.1 0 6 11.3 3.4 11.3 9.6 0 2.6-2.5 4.4-5.8 4.4-2.4 0-4.6-1-6-3M24 11v3.2M24 32.4V36';
  // A "plus" badge cut out of the main shape: the mask hides the shape under the badge's disc.
  const PLUS_MASK = '<mask id="gi-plus-cut"><rect width="48" height="48" fill="#fff"/><circle cx="36" cy="36" r="9" fill="#000"/></mask>';
  const plusBadge = () => circle(36, 36, 6.5) + path('M36 32.5v7M32.5 36h7');
  const cutOut = (body) => '<g mask="url(#gi-plus-cut)">' + body + '</g>' + plusBadge();

  // ---- Ultimate weapons: two-tone fills with gradients and a dark outline -----------------------------------

  const OUTLINE = '#070912';
  const linear = (id, top, bottom) =>
    '<linearGradient id="' + id + '" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="' + top + '"/><stop offset="1" stop-color="' + bottom + '"/></linearGradient>';
  const radial = (id, inner, outer) =>
    '<radialGradient id="' + id + '" cx="0.5" cy="0.45" r="0.6"><stop offset="0" stop-color="' + inner + '"/><stop offset="1" stop-color="' + outer + '"/></radialGradient>';
  const filled = (id) => ' fill="url(#' + id + ')" stroke="' + OUTLINE + '" stroke-width="2" stroke-linejoin="round"';
  const UW = [
    [
      'chain lightning',
      linear('gi-uw-bolt', '#fff3a6', '#f5a623'),
      path('M28 3 11 27h10l-5 18 22-27H27l6-15z', filled('gi-uw-bolt')) + path('M30 9 22 22', ' stroke="#fffbe0" stroke-width="1.5" fill="none"'),
    ],
    [
      'smart missiles',
      linear('gi-uw-missile', '#e9eef7', '#7d8aa6') + linear('gi-uw-flame', '#ffe14a', '#ff5a2a'),
      path('M24 6 34 12 34 30 24 36 14 30 14 12z', filled('gi-uw-missile')) +
        path('M17 36 24 46 31 36z', filled('gi-uw-flame')) +
        path('M14 22 7 30 14 30zM34 22 41 30 34 30z', filled('gi-uw-missile')) +
        circle(24, 18, 3.5, ' fill="#46f0ff" stroke="' + OUTLINE + '" stroke-width="1.5"'),
    ],
    [
      'death wave',
      radial('gi-uw-wave', '#ff9bb0', '#c2103b'),
      circle(24, 24, 20, filled('gi-uw-wave')) +
        circle(24, 24, 13, ' fill="none" stroke="#ffd1dc" stroke-width="2"') +
        circle(24, 24, 6, ' fill="#ffe3ea" stroke="' + OUTLINE + '" stroke-width="1.5"'),
    ],
    [
      'chrono field',
      radial('gi-uw-chrono', '#b8f4ff', '#2a7bd8'),
      circle(24, 24, 20, filled('gi-uw-chrono')) +
        path('M24 12v12l8 5', ' fill="none" stroke="' + OUTLINE + '" stroke-width="3" stroke-linecap="round"') +
        poly(12, 24, 24, 16, 0, ' fill="none" stroke="#e8fbff" stroke-width="1" stroke-dasharray="1 3"'),
    ],
    [
      'inner land mines',
      radial('gi-uw-mine', '#ffd36b', '#c25a12'),
      circle(24, 24, 20, ' fill="none" stroke="' + OUTLINE + '" stroke-width="2" stroke-dasharray="3 3"') +
        [0, 120, 240]
          .map((turn) => {
            const [[x, y]] = corners(1, 24, 24, 12, turn);
            return circle(x, y, 6, filled('gi-uw-mine')) + circle(x, y, 2, ' fill="#fff1c2"');
          })
          .join(''),
    ],
    [
      'golden tower',
      linear('gi-uw-gold', '#fff0a0', '#d99a1c'),
      path('M16 44 19 18h10l3 26z', filled('gi-uw-gold')) +
        path('M14 18h20l-3-7H17z', filled('gi-uw-gold')) +
        star(5, 24, 8, 5, 2.2, 0, ' fill="#fff7cf" stroke="' + OUTLINE + '" stroke-width="1.5"') +
        path('M21 26h6M21 32h6', ' stroke="#8a5a0a" stroke-width="1.5"'),
    ],
    [
      'poison swamp',
      radial('gi-uw-swamp', '#b8ff7a', '#2f8f2a'),
      path('M4 32c6-6 10 2 16-2s10-6 14-2 6 4 10 2v10H4z', filled('gi-uw-swamp')) +
        circle(17, 20, 5, filled('gi-uw-swamp')) +
        circle(29, 13, 3.5, filled('gi-uw-swamp')) +
        circle(35, 23, 2.5, filled('gi-uw-swamp')),
    ],
    [
      'black hole',
      radial('gi-uw-hole', '#0b0216', '#8a4dff'),
      circle(24, 24, 20, filled('gi-uw-hole')) +
        path('M8 26c6-8 26-8 32-2M10 20c8 6 22 8 30 0', ' fill="none" stroke="#d9c2ff" stroke-width="1.5"') +
        circle(24, 24, 6, ' fill="#05010b" stroke="#b46bff" stroke-width="1.5"'),
    ],
    [
      'spotlight',
      linear('gi-uw-beam', '#fffbd6', '#ffd23a'),
      path('M20 6h8l12 36H8z', filled('gi-uw-beam')) +
        circle(24, 8, 5, ' fill="#fffdf0" stroke="' + OUTLINE + '" stroke-width="2"') +
        path('M14 34h20', ' stroke="#f2a900" stroke-width="1.5"'),
    ],
    [
      'the dome',
      radial('gi-uw-dome', '#c9f7ff', '#3a6fd0'),
      path('M5 38a19 19 0 0 1 38 0z', filled('gi-uw-dome')) +
        path('M11 38a13 13 0 0 1 26 0', ' fill="none" stroke="#e6fbff" stroke-width="1.5"') +
        path('M3 40h42', ' stroke="' + OUTLINE + '" stroke-width="3" stroke-linecap="round"'),
    ],
  ];

  // ---- Cards: single-colour line glyphs in the current text colour -------------------------------------------

  const CARD = [
    ['area of effect', '', circle(24, 24, 6) + circle(24, 24, 13) + circle(24, 24, 20, ' stroke-dasharray="3 4"')],
    ['attack speed', '', path('M10 30 24 16 38 30M10 40 24 26 38 40') + line(24, 6, 24, 12)],
    ['berserker', '', star(6, 24, 25, 18, 8, 0) + circle(24, 25, 3)],
    ['cash', '', path('M7 14h34v20H7z') + circle(24, 24, 5) + dots([[12, 19], [36, 29]], 1.6)],
    ['cells', '', poly(6, 17, 19, 8, 30) + poly(6, 31, 19, 8, 30) + poly(6, 24, 31, 8, 30)],
    ['coins', '', circle(24, 24, 17) + path(DOLLAR)],
    ['critical chance', '', star(4, 24, 24, 19, 5, 0) + circle(24, 24, 4)],
    ['critical coin', '', circle(24, 24, 17) + star(4, 24, 24, 10, 3, 45)],
    ['damage', '', path('M10 38 34 14M30 10l8 8M14 30l4 4') + path('M34 14l4-6 2 2-6 4')],
    ['death ray', '', circle(12, 24, 6) + line(18, 24, 42, 24) + line(18, 19, 40, 14) + line(18, 29, 40, 34)],
    ['demon mode', '', path('M12 10l6 8h12l6-8v16a12 12 0 0 1-24 0z') + dots([[19, 26], [29, 26]], 2)],
    ['enemy balance', '', line(24, 8, 24, 40) + line(10, 14, 38, 14) + path('M6 26l4-12 4 12a4 4 0 0 1-8 0zM34 26l4-12 4 12a4 4 0 0 1-8 0z') + line(16, 40, 32, 40)],
    ['energy net', '', poly(6, 24, 24, 19, 0) + poly(6, 24, 24, 10, 30) + dots(corners(6, 24, 24, 19, 0), 1.8)],
    ['energy shield', '', path('M24 5 40 11v12c0 10-7 17-16 20C15 40 8 33 8 23V11z') + path('M24 13v22')],
    ['extra defense', '', cutOut(path('M24 5 40 11v12c0 10-7 17-16 20C15 40 8 33 8 23V11z'))],
    ['extra orb', '', cutOut(circle(24, 24, 8) + circle(24, 24, 17, ' stroke-dasharray="2 5"'))],
    ['fortress', '', path('M8 40V16h6v5h6v-5h8v5h6v-5h6v24zM20 40v-9h8v9')],
    ['free upgrades', '', cutOut(path('M24 8 38 22H29v16H19V22h-9z'))],
    ['health', '', path('M24 40 9 25a8.5 8.5 0 0 1 15-10 8.5 8.5 0 0 1 15 10z')],
    ['health regen', '', path('M24 40 9 25a8.5 8.5 0 0 1 15-10 8.5 8.5 0 0 1 15 10z') + path('M24 20v11M18.5 25.5h11')],
    ['intro sprint', '', path('M8 16h14M5 24h17M8 32h14') + path('M26 12l14 12-14 12z')],
    ['land mine stun', '', circle(24, 28, 9) + spokes(5, 24, 28, 9, 15, 2, 0)],
    ['nuke', '', circle(24, 24, 4) + [0, 120, 240].map((turn) => {
      const [a, b] = [turn - 30, turn + 30].map((t) => corners(1, 24, 24, 18, t)[0]);
      const [c, d] = [turn - 30, turn + 30].map((t) => corners(1, 24, 24, 7, t)[0]);
      return path('M' + pt(c[0], c[1]) + 'L' + pt(a[0], a[1]) + 'A18 18 0 0 1 ' + pt(b[0], b[1]) + 'L' + pt(d[0], d[1]) + 'z');
    }).join('')],
    ['plasma cannon', '', path('M6 30h20l4-6h6v12h-6l-4-6') + circle(40, 30, 3) + path('M12 30v-8h10v8')],
    ['range', '', circle(24, 24, 4) + circle(24, 24, 18) + path('M24 2v8M24 38v8M2 24h8M38 24h8')],
    ['recovery package chance', '', path('M8 16h32v24H8zM8 16l4-8h24l4 8') + path('M24 21v14M17 28h14')],
    ['second wind', '', path('M6 18h24a5 5 0 1 0-5-5M6 26h32a5 5 0 1 1-5 5M6 34h14')],
    ['slow aura', '', circle(24, 24, 18, ' stroke-dasharray="6 4"') + path('M24 14v10l6 4')],
    ['super tower', '', path('M18 42 20 16h8l2 26zM15 16h18l-3-6H18z') + star(5, 24, 28, 5, 2.2, 0)],
    ['ultimate crit', '', star(8, 24, 24, 20, 9, 0) + star(4, 24, 24, 7, 2.5, 45)],
    ['wave accelerator', '', path('M4 30c5-8 9-8 14 0s9 8 14 0 9-8 12-4') + path('M30 12l10 6-10 6')],
    ['wave skip', '', path('M4 26c4-6 7-6 11 0s7 6 11 0') + path('M28 16l8 8-8 8M36 16l8 8-8 8')],
  ];

  // ---- Modules: neon line drawings with a glow -------------------------------------------------------------

  const P = {
    pink: '#ff5ad8',
    red: '#ff3d6e',
    cyan: '#46f0ff',
    blue: '#6a86ff',
    green: '#4dff8f',
    orange: '#ffa03c',
    yellow: '#ffe14a',
    purple: '#b46bff',
    white: '#ffe3fa',
    teal: '#2fe3c4',
  };
  const UNDERLAY = '#1a1026';
  const GLOW =
    '<filter id="gi-glow" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="0.8" result="blur"/>' +
    '<feMerge><feMergeNode in="blur"/><feMergeNode in="SourceGraphic"/></feMerge></filter>';

  // Isometric projection: +x to the lower right, +y to the lower left, +z up.
  const iso = (ox, oy, k) => (x, y, z) => [ox + (x - y) * 0.866 * k, oy + (x + y) * 0.5 * k - z * k];

  // The convex hull of projected points (monotone chain), as polygon points.
  function hull(points) {
    const list = points.slice().sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    if (list.length < 3) return list;
    const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    const lower = [];
    for (const p of list) {
      while (lower.length >= 2 && cross(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
      lower.push(p);
    }
    const upper = [];
    for (let i = list.length - 1; i >= 0; i -= 1) {
      const p = list[i];
      while (upper.length >= 2 && cross(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
      upper.push(p);
    }
    upper.pop();
    lower.pop();
    return lower.concat(upper);
  }
  // A solid: its silhouette over the dark underlay, a faint fill of its colour, and the edges of its top face.
  function solid(corners3d, top, project, color, opacity) {
    const projected = corners3d.map(([x, y, z]) => project(x, y, z));
    const outline = polygonPoints(hull(projected));
    const faint = opacity === undefined ? 0.12 : opacity;
    const topFace = top.map(([x, y, z]) => project(x, y, z));
    return (
      '<polygon points="' + outline + '" fill="' + UNDERLAY + '" stroke="none"/>' +
      '<polygon points="' + outline + '" fill="' + color + '" fill-opacity="' + faint + '" stroke="' + color + '"/>' +
      '<polygon points="' + polygonPoints(topFace) + '" stroke="' + color + '"/>'
    );
  }
  const rect3 = (x0, y0, x1, y1, z) => [[x0, y0, z], [x1, y0, z], [x1, y1, z], [x0, y1, z]];
  // A box, or a frustum when the top face is inset (a negative inset widens it).
  function box(project, x0, y0, x1, y1, z0, z1, color, inset, opacity) {
    const i = inset || 0;
    const bottom = rect3(x0, y0, x1, y1, z0);
    const top = rect3(x0 + i, y0 + i, x1 - i, y1 - i, z1);
    return solid(bottom.concat(top), top, project, color, opacity);
  }
  function pyramid(project, x0, y0, x1, y1, z0, z1, color, opacity) {
    const base = rect3(x0, y0, x1, y1, z0);
    const apex = [(x0 + x1) / 2, (y0 + y1) / 2, z1];
    return solid(base.concat([apex]), [apex, apex, apex], project, color, opacity) + base.map((c) => {
      const [a, b] = [project(...c), project(...apex)];
      return line(a[0], a[1], b[0], b[1], ' stroke="' + color + '" stroke-opacity="0.5"');
    }).join('');
  }
  // A cylinder along the z axis (28 points per end circle).
  function cylinder(project, cx, cy, radius, z0, z1, color, opacity) {
    const ring = (z) => {
      const list = [];
      for (let i = 0; i < 28; i += 1) {
        const angle = (2 * Math.PI * i) / 28;
        list.push([cx + radius * Math.cos(angle), cy + radius * Math.sin(angle), z]);
      }
      return list;
    };
    const top = ring(z1);
    return solid(ring(z0).concat(top), top, project, color, opacity);
  }
  // A cylinder along the x axis: a barrel.
  function barrel(project, x0, x1, cy, cz, radius, color) {
    const ring = (x) => {
      const list = [];
      for (let i = 0; i < 28; i += 1) {
        const angle = (2 * Math.PI * i) / 28;
        list.push([x, cy + radius * Math.cos(angle), cz + radius * Math.sin(angle)]);
      }
      return list;
    };
    const end = ring(x1);
    return solid(ring(x0).concat(end), end, project, color);
  }
  const beam = (x1, y1, x2, y2, color) =>
    line(x1, y1, x2, y2, ' stroke="' + color + '" stroke-width="3.4" stroke-opacity="0.8"') + line(x1, y1, x2, y2, ' stroke="#ffffff" stroke-width="0.9"');
  const plus = (x, y, s, color) => path('M' + pt(x - s, y) + 'H' + r1(x + s) + 'M' + pt(x, y - s) + 'V' + r1(y + s), ' stroke="' + color + '"');
  const shard = (x, y, w, h, color) =>
    line(x, y - 3, x, y, ' stroke="' + color + '" stroke-opacity="0.6"') +
    '<polygon points="' + polygonPoints([[x, y], [x + w / 2, y + h * 0.4], [x, y + h], [x - w / 2, y + h * 0.4]]) + '" stroke="' + color + '" fill="' + color + '" fill-opacity="0.2"/>';
  const polyline = (list, color) => '<polyline points="' + polygonPoints(list) + '" stroke="' + color + '"/>';
  const wrapModule = (body) =>
    '<g fill="none" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" filter="url(#gi-glow)">' + body + '</g>';

  // Cannons: isometric turrets on a base, a barrel pointing to the lower right.
  function turret(spec) {
    const project = iso(22, 27, 2.1);
    let body = box(project, -5, -5, 5, 5, 0, 2.5, spec.base, 1);
    if (spec.drum === 'cylinder') body += cylinder(project, 0, 0, 3.6, 2.5, 7, spec.top);
    else body += box(project, -3.5, -3.5, 3.5, 3.5, 2.5, 7, spec.top, spec.drum === 'frustum' ? 1.2 : 0);
    body += barrel(project, 3, spec.length || 10, 0, 5, spec.bore || 1.3, spec.barrel);
    if (spec.extra) body += spec.extra(project);
    return wrapModule(body);
  }
  // Generators and armor: totems stacked from solids, crowned by a motif.
  function totem(layers, crown) {
    const project = iso(24, 38, 2);
    let body = '';
    let z = 0;
    for (const layer of layers) {
      const [kind, half, height, color, inset] = layer;
      if (kind === 'box') body += box(project, -half, -half, half, half, z, z + height, color, inset || 0);
      else if (kind === 'cyl') body += cylinder(project, 0, 0, half, z, z + height, color);
      else if (kind === 'pyr') body += pyramid(project, -half, -half, half, half, z, z + height, color);
      z += height;
    }
    const [tx, ty] = project(0, 0, z);
    if (crown) body += crown(tx, ty, project, z);
    return wrapModule(body);
  }
  // Cores: a motif repeated four- or eight-fold by rotation about the centre.
  function mandala(fold, motif, centre) {
    let body = '';
    for (let i = 0; i < fold; i += 1) body += '<g transform="rotate(' + (360 / fold) * i + ' 24 24)">' + motif + '</g>';
    return wrapModule(body + (centre || ''));
  }

  const MODULE = [
    // Cannons
    ['astral deliverance', turret({ base: P.blue, top: P.cyan, barrel: P.white, drum: 'cylinder', extra: (p) => star(4, 38, 10, 5, 1.5, 0, ' stroke="' + P.cyan + '"') })],
    ['being annihilator', turret({ base: P.red, top: P.pink, barrel: P.red, length: 12, bore: 1.8, drum: 'frustum', extra: (p) => beam(36, 31, 44, 36, P.red) })],
    ['death penalty', turret({ base: P.purple, top: P.red, barrel: P.white, drum: 'box', extra: (p) => plus(10, 10, 3, P.red) + plus(38, 8, 2, P.purple) })],
    ['havoc bringer', turret({ base: P.orange, top: P.yellow, barrel: P.orange, length: 11, bore: 1.6, drum: 'cylinder', extra: (p) => polyline([[34, 6], [38, 11], [35, 13], [40, 18]], P.yellow) })],
    ['shrink ray', turret({ base: P.teal, top: P.cyan, barrel: P.teal, length: 9, bore: 1, drum: 'frustum', extra: (p) => circle(40, 33, 2.5, ' stroke="' + P.cyan + '"') + circle(44, 35, 1.2, ' stroke="' + P.cyan + '"') })],
    ['amplifying strike', turret({ base: P.pink, top: P.purple, barrel: P.pink, drum: 'box', extra: (p) => polyline([[8, 8], [12, 12], [8, 16]], P.pink) + polyline([[12, 8], [16, 12], [12, 16]], P.pink) })],
    ['gilded sniper', turret({ base: P.yellow, top: P.orange, barrel: P.yellow, length: 14, bore: 0.9, drum: 'cylinder', extra: (p) => circle(38, 9, 4, ' stroke="' + P.yellow + '"') + plus(38, 9, 2, P.yellow) })],
    // Generators
    ['singularity harness', totem([['box', 6, 3, P.purple, 1], ['cyl', 3.5, 5, P.blue], ['box', 4, 2, P.purple, 0.8]], (x, y) => circle(x, y - 5, 3.5, ' stroke="' + P.purple + '"') + circle(x, y - 5, 1.2, ' stroke="' + P.white + '"'))],
    ['galaxy compressor', totem([['cyl', 6, 3, P.blue], ['cyl', 4.5, 3, P.cyan], ['cyl', 3, 3, P.blue]], (x, y) => path('M' + pt(x - 6, y - 4) + 'q6-5 12 0', ' stroke="' + P.cyan + '"') + circle(x, y - 5, 1.5, ' stroke="' + P.white + '"'))],
    ['pulsar harvester', totem([['box', 6, 4, P.teal, 1.5], ['box', 3, 6, P.cyan, 0.5]], (x, y) => beam(x, y, x, y - 8, P.cyan) + line(x - 5, y - 4, x + 5, y - 4, ' stroke="' + P.teal + '"'))],
    ['black hole digestor', totem([['cyl', 6, 2, P.purple], ['cyl', 2.5, 5, P.pink], ['cyl', 5, 2, P.purple]], (x, y) => circle(x, y - 5, 4, ' stroke="' + P.purple + '" stroke-dasharray="2 2"') + circle(x, y - 5, 1.8, ' stroke="' + P.pink + '"'))],
    ['project funding', totem([['box', 6, 2, P.yellow, 0.5], ['box', 5, 2, P.orange, 0.5], ['box', 4, 2, P.yellow, 0.5]], (x, y) => circle(x, y - 5, 3.5, ' stroke="' + P.yellow + '"') + path('M' + pt(x, y - 7.5) + 'v5', ' stroke="' + P.yellow + '"'))],
    ['restorative bonus', totem([['cyl', 5.5, 3, P.green], ['box', 3.5, 5, P.teal, 0.5]], (x, y) => plus(x, y - 5, 3.5, P.green))],
    ['infinity threshold', totem([['box', 6, 3, P.cyan, 2], ['cyl', 3, 4, P.blue]], (x, y) => path('M' + pt(x, y - 5) + 'c-2-3-6-3-6 0s4 3 6 0 6-3 6 0-4 3-6 0', ' stroke="' + P.cyan + '"'))],
    // Armor
    ['anti-cube portal', totem([['box', 6, 2, P.blue, 0], ['box', 4, 6, P.cyan, -0.5]], (x, y, p, z) => box(p, -2.5, -2.5, 2.5, 2.5, z, z + 4, P.white, 0, 0))],
    ['negative mass projector', totem([['pyr', 6, 8, P.purple]], (x, y) => shard(x, y - 1, 4, 8, P.pink) + plus(x + 9, y - 4, 2, P.purple))],
    ['wormhole redirector', totem([['cyl', 6, 2, P.teal], ['cyl', 4, 4, P.cyan]], (x, y) => circle(x, y - 5, 4.5, ' stroke="' + P.teal + '"') + circle(x + 1.5, y - 5, 2.5, ' stroke="' + P.cyan + '"'))],
    ['space displacer', totem([['box', 6, 3, P.blue, 1], ['pyr', 4, 6, P.cyan]], (x, y) => path('M' + pt(x - 8, y) + 'h5M' + pt(x + 3, y) + 'h5', ' stroke="' + P.blue + '"'))],
    ['sharp fortitude', totem([['box', 6, 3, P.red, 1], ['pyr', 4, 9, P.orange]], (x, y) => shard(x - 6, y + 2, 3, 6, P.red) + shard(x + 6, y + 2, 3, 6, P.red))],
    ['orbital augment', totem([['cyl', 5, 5, P.green]], (x, y) => '<ellipse cx="' + r1(x) + '" cy="' + r1(y) + '" rx="9" ry="3" stroke="' + P.green + '"/>' + circle(x + 9, y, 1.5, ' stroke="' + P.white + '"'))],
    ['sentry protocol', totem([['box', 6, 2, P.yellow, 0], ['box', 3, 5, P.orange, 0], ['box', 4.5, 2, P.yellow, 0]], (x, y) => circle(x, y - 4, 2.5, ' stroke="' + P.red + '"') + line(x, y - 4, x + 7, y - 8, ' stroke="' + P.red + '"'))],
    // Cores
    ['om chip', mandala(8, path('M24 5c3 4 3 8 0 11-3-3-3-7 0-11z', ' stroke="' + P.pink + '"'), circle(24, 24, 5, ' stroke="' + P.white + '"'))],
    ['harmony conductor', mandala(4, circle(24, 12, 6, ' stroke="' + P.cyan + '"') + line(24, 18, 24, 20, ' stroke="' + P.cyan + '"'), poly(4, 24, 24, 4, 45, ' stroke="' + P.white + '"'))],
    ['dimension core', mandala(4, '<rect x="18" y="6" width="12" height="12" stroke="' + P.purple + '" transform="rotate(45 24 12)"/>', circle(24, 24, 4, ' stroke="' + P.blue + '"'))],
    ['multiverse nexus', mandala(8, circle(24, 9, 3.5, ' stroke="' + P.teal + '"') + line(24, 12.5, 24, 19, ' stroke="' + P.teal + '" stroke-opacity="0.6"'), circle(24, 24, 5, ' stroke="' + P.white + '"'))],
    ['magnetic hook', mandala(4, path('M20 6v6a4 4 0 0 0 8 0V6', ' stroke="' + P.red + '"') + line(18, 6, 22, 6, ' stroke="' + P.white + '"') + line(26, 6, 30, 6, ' stroke="' + P.white + '"'), circle(24, 24, 3.5, ' stroke="' + P.red + '"'))],
    ['primordial collapse', mandala(8, path('M24 4 27 14 24 18 21 14z', ' stroke="' + P.orange + '"'), star(8, 24, 24, 6, 3, 0, ' stroke="' + P.yellow + '"'))],
    ['tactical barrage', mandala(4, path('M24 5v9M20 9l4-4 4 4', ' stroke="' + P.green + '"') + plus(33, 10, 2, P.green), poly(8, 24, 24, 6, 22.5, ' stroke="' + P.white + '"'))],
  ];

  // ---- The set ----------------------------------------------------------------------------------------------

  const DOMAINS = {
    uw: new Map(UW.map(([key, defs, body]) => [key, { defs: '<defs>' + defs + '</defs>', body }])),
    card: new Map(
      CARD.map(([key, defs, body]) => [key, { defs: body.includes('gi-plus-cut') ? '<defs>' + PLUS_MASK + '</defs>' : defs, body }])
    ),
    module: new Map(MODULE.map(([key, body]) => [key, { defs: '<defs>' + GLOW + '</defs>', body }])),
  };

  function drawingOf(domain, name) {
    const table = hasOwn(DOMAINS, domain) ? DOMAINS[domain] : null;
    if (!table) return null;
    const key = normal(name);
    if (!key) return null;
    if (table.has(key)) return table.get(key);
    // A longer name than any key (a variant, a numbered copy) finds the first key it starts with.
    for (const [entry, drawing] of table) {
      if (key.startsWith(entry)) return drawing;
    }
    return null;
  }

  function artPath(domain, name) {
    const table = global.GameArtFiles;
    if (!table || typeof table !== 'object' || !hasOwn(table, domain)) return '';
    const files = table[domain];
    const key = normal(name);
    if (!files || typeof files !== 'object' || !hasOwn(files, key) || typeof files[key] !== 'string') return '';
    return files[key];
  }

  function artUrl(domain, name) {
    const file = artPath(domain, name);
    if (!file) return '';
    const base = typeof global.GameArtBase === 'string' && global.GameArtBase ? global.GameArtBase : '/game-art/';
    return base + file;
  }

  const classPart = (text) => String(text === null || text === undefined ? '' : text).replace(/[^A-Za-z0-9_ -]/g, '');
  const srcText = (url) => url.replace(/"/g, '%22').replace(/</g, '%3C').replace(/>/g, '%3E').replace(/&/g, '&amp;');

  function art(domain, name, size, extraClass) {
    const url = artUrl(domain, name);
    if (!url) return '';
    const side = sizeOf(size);
    const extra = classPart(extraClass).trim();
    return (
      '<img class="ga ga-' + classPart(domain) + (extra ? ' ' + extra : '') + '" src="' + srcText(url) + '" width="' + side + '" height="' + side +
      '" alt="" draggable="false">'
    );
  }

  function drawing(domain, entry, size, color) {
    const side = sizeOf(size);
    let attrs = ' class="gi gi-' + classPart(domain) + '" width="' + side + '" height="' + side + '" viewBox="0 0 48 48" aria-hidden="true" focusable="false"';
    if (domain === 'card') {
      attrs += ' fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"';
      const clean = String(color === null || color === undefined ? '' : color).replace(/["<>;]/g, '');
      if (clean) attrs += ' style="color:' + clean.replace(/&/g, '&amp;') + '"';
    }
    return '<svg xmlns="http://www.w3.org/2000/svg"' + attrs + '>' + entry.defs + entry.body + '</svg>';
  }

  function get(domain, name, size, color) {
    const image = art(domain, name, size);
    if (image) return image;
    const entry = drawingOf(domain, name);
    return entry ? drawing(domain, entry, size, color) : '';
  }

  const has = (domain, name) => Boolean(artPath(domain, name) || drawingOf(domain, name));

  const GameIcons = Object.freeze({ get, has, art, artUrl });
  global.GameIcons = GameIcons;
  if (typeof module === 'object' && module && module.exports) {
    module.exports = { GameIcons, drawingKeys: () => ({ uw: [...DOMAINS.uw.keys()], card: [...DOMAINS.card.keys()], module: [...DOMAINS.module.keys()] }) };
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
