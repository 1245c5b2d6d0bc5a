// Vite plugin for the flag set.
//
// The pictures come from the circle-flags package as installed, so an update of the package updates
// them; the page keeps only the list of codes it shows (src/assets/flag-codes.json).
// `virtual:wexo-flags` exports `flagLoaders`: one entry per listed code, whose value dynamically
// imports the module "wexo-flag:<code>". In a build each such module becomes its own chunk
// ("<code>-<hash>.js") whose only content is the picture's URL; the picture is emitted once per
// distinct content, under the alphabetically first code that has it (so "us" and "um" share
// "um-<hash>.svg").
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

export const FLAG_DIR = join(dirname(createRequire(import.meta.url).resolve("circle-flags/package.json")), "flags");
const CODES_FILE = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "assets", "flag-codes.json");
const VIRTUAL = "virtual:wexo-flags";
const PREFIX = "wexo-flag:";

export const flagCodes = (): string[] => {
  const codes: unknown = JSON.parse(readFileSync(CODES_FILE, "utf8"));
  if (!Array.isArray(codes) || !codes.every((c) => typeof c === "string" && /^[a-z]{2}$/.test(c))) {
    throw new Error(`${CODES_FILE}: expected an array of two-letter lower-case codes`);
  }
  return [...codes].sort();
};

export function wexoFlags(): Plugin {
  let isBuild = false;
  // A listed code the package lacks fails here, at the start of the build.
  const codes = flagCodes();
  // content hash -> first code with that content
  const canonical = new Map<string, string>();
  const canonicalOf = new Map<string, string>();
  for (const code of codes) {
    const digest = createHash("sha256").update(readFileSync(join(FLAG_DIR, `${code}.svg`))).digest("hex");
    if (!canonical.has(digest)) canonical.set(digest, code);
    canonicalOf.set(code, canonical.get(digest)!);
  }
  const emitted = new Map<string, string>();

  return {
    name: "wexo-flags",
    configResolved(config) {
      isBuild = config.command === "build";
    },
    buildStart() {
      emitted.clear();
    },
    resolveId(id) {
      if (id === VIRTUAL) return "\0" + VIRTUAL;
      if (id.startsWith(PREFIX) && canonicalOf.has(id.slice(PREFIX.length))) return "\0" + id;
      return null;
    },
    load(id) {
      if (id === "\0" + VIRTUAL) {
        const entries = codes.map(
          (code) => `  ${JSON.stringify(code)}: () => import(${JSON.stringify(PREFIX + code)}).then((m) => m.default),`,
        );
        // No prototype: a code from the service never finds an inherited member.
        return `export const flagLoaders = Object.assign(Object.create(null), {\n${entries.join("\n")}\n});\n`;
      }
      if (id.startsWith("\0" + PREFIX)) {
        const code = id.slice(1 + PREFIX.length);
        const first = canonicalOf.get(code)!;
        const file = join(FLAG_DIR, `${first}.svg`);
        if (!isBuild) {
          return `export default ${JSON.stringify("/@fs" + file)};\n`;
        }
        let ref = emitted.get(first);
        if (!ref) {
          ref = this.emitFile({ type: "asset", name: `${first}.svg`, source: readFileSync(file) });
          emitted.set(first, ref);
        }
        return `export default import.meta.ROLLUP_FILE_URL_${ref};\n`;
      }
      return null;
    },
  };
}
