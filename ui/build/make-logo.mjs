// Generates src/assets/wexo-logo.svg: the wordmark "Wexo" as letter outlines (one even-odd path)
// and a round dot above the last letter. Run: node build/make-logo.mjs
import { writeFileSync } from "node:fs";

const W = 40; // stroke width, in group units
const BASE = 625; // baseline
const XTOP = 465; // x-height
const CAP = 398; // cap height of the W
const f = (n) => Number(n.toFixed(1));

function lineAtY(p, d, y) {
  const s = (y - p[1]) / d[1];
  return [p[0] + d[0] * s, y];
}
function intersect(p1, d1, p2, d2) {
  const det = d1[0] * d2[1] - d1[1] * d2[0];
  const s = ((p2[0] - p1[0]) * d2[1] - (p2[1] - p1[1]) * d2[0]) / det;
  return [p1[0] + d1[0] * s, p1[1] + d1[1] * s];
}

// Outline of a stroked polyline whose ends are cut horizontally and whose sharp joins are cut
// by the horizontal line at `clip[i]` (the y of the join's outer tip), so the letter stays in bounds.
function strokeOutline(points, clip) {
  const segs = [];
  for (let i = 0; i < points.length - 1; i++) {
    const [a, b] = [points[i], points[i + 1]];
    const d = [b[0] - a[0], b[1] - a[1]];
    const len = Math.hypot(d[0], d[1]);
    const n = [(-d[1] / len) * (W / 2), (d[0] / len) * (W / 2)];
    segs.push({ d, left: [a[0] + n[0], a[1] + n[1]], right: [a[0] - n[0], a[1] - n[1]] });
  }
  const side = (key) => {
    const out = [lineAtY(segs[0][key], segs[0].d, points[0][1])];
    for (let i = 1; i < segs.length; i++) {
      const tip = intersect(segs[i - 1][key], segs[i - 1].d, segs[i][key], segs[i].d);
      const y = clip[i];
      const outward = points[i][1] === y && ((y >= BASE && tip[1] > y) || (y < BASE && tip[1] < y));
      if (outward) out.push(lineAtY(segs[i - 1][key], segs[i - 1].d, y), lineAtY(segs[i][key], segs[i].d, y));
      else out.push(tip);
    }
    const last = segs[segs.length - 1];
    out.push(lineAtY(last[key], last.d, points[points.length - 1][1]));
    return out;
  };
  const poly = [...side("left"), ...side("right").reverse()];
  return "M" + poly.map(([x, y]) => `${f(x)} ${f(y)}`).join("L") + "Z";
}

// W: a flat-jointed zigzag from x 179 to 345.
const wPts = [[189, CAP], [228, BASE], [262, 470], [296, BASE], [335, CAP]];
const wPath = strokeOutline(wPts, [CAP, BASE, 470, BASE, CAP]);

// e: a ring with a crossbar and an opening at the lower right.
function ePath(cx, cy, R) {
  const r = R - W;
  const h = W / 2 - 2; // half bar thickness
  const tθ = (35 * Math.PI) / 180;
  const P = (rad, θ) => [cx + rad * Math.cos(θ), cy + rad * Math.sin(θ)];
  const oT = P(R, tθ);
  const iT = P(r, tθ);
  const ob = P(R, Math.asin(h / R));
  const ilb = [cx - Math.sqrt(r * r - h * h), cy + h];
  const ilt = [cx - Math.sqrt(r * r - h * h), cy - h];
  const irt = [cx + Math.sqrt(r * r - h * h), cy - h];
  const p = (q) => `${f(q[0])} ${f(q[1])}`;
  return (
    `M${p(oT)}A${R} ${R} 0 1 1 ${p(ob)}L${p(ilb)}A${r} ${r} 0 0 0 ${p(iT)}Z` +
    `M${p(ilt)}A${r} ${r} 0 0 1 ${p(irt)}Z`
  );
}

// x: two crossing strokes as one outline.
function xPath(x0, x1) {
  const a = W / Math.sin(Math.atan2(BASE - XTOP, x1 - x0)) ; // horizontal thickness
  const width = x1 - x0;
  const H = BASE - XTOP;
  const cx = (x0 + x1) / 2;
  const cy = (XTOP + BASE) / 2;
  const s = (cx - x0 - a / 2 - a / 2) / (width - a);
  const ty = XTOP + H * s;
  const by = BASE - H * s;
  const side = (width - a) / 2;
  const pts = [
    [x0, XTOP], [x0 + a, XTOP], [cx, ty], [x1 - a, XTOP], [x1, XTOP], [x1 - side, cy],
    [x1, BASE], [x1 - a, BASE], [cx, by], [x0 + a, BASE], [x0, BASE], [x0 + side, cy],
  ];
  return "M" + pts.map(([x, y]) => `${f(x)} ${f(y)}`).join("L") + "Z";
}

function oPath(cx, cy, R) {
  const r = R - W;
  return (
    `M${f(cx - R)} ${cy}A${R} ${R} 0 1 0 ${f(cx + R)} ${cy}A${R} ${R} 0 1 0 ${f(cx - R)} ${cy}Z` +
    `M${f(cx - r)} ${cy}A${r} ${r} 0 1 1 ${f(cx + r)} ${cy}A${r} ${r} 0 1 1 ${f(cx - r)} ${cy}Z`
  );
}

const R = (BASE - XTOP) / 2;
const cy = XTOP + R;
const d = [wPath, ePath(438, cy, R), xPath(530, 652), oPath(744, cy, R)].join("");

const svg = `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024"><title>Wexo logo</title><g transform="matrix(1.3,0,0,1.3,-147.15,-123.22)"><path fill="#4CD9B0" fill-rule="evenodd" d="${d}"/><circle cx="744" cy="374" r="22" fill="#4CD9B0"/></g></svg>
`;
writeFileSync(new URL("../src/assets/wexo-logo.svg", import.meta.url), svg);
console.log(`wrote ${svg.length} bytes`);
