// Reports the built assets' total size and Brotli-compressed size (ui/dist).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const root = new URL("../dist/", import.meta.url).pathname;
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(root);
let raw = 0;
let compressed = 0;
const byKind = {};
for (const file of files) {
  const data = readFileSync(file);
  const br = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += data.length;
  compressed += br;
  const kind = file.split(".").pop();
  byKind[kind] ??= { count: 0, raw: 0, br: 0 };
  byKind[kind].count += 1;
  byKind[kind].raw += data.length;
  byKind[kind].br += br;
}
for (const [kind, v] of Object.entries(byKind)) console.log(`${kind}: ${v.count} files, ${v.raw} bytes, ${v.br} bytes brotli`);
console.log(`total: ${files.length} files, ${raw} bytes raw, ${compressed} bytes brotli`);
