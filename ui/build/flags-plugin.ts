// Vite plugin for the flag set.
//
// `virtual:wexo-flags` exports `flagLoaders`: one entry per file of src/assets/flags, keyed by the
// path "../assets/flags/<code>.svg" (relative to src/components), whose value dynamically imports the
// module "wexo-flag:<code>". In a build each such module becomes its own chunk ("<code>-<hash>.js")
// whose only content is the picture's URL; the picture is emitted once per distinct content, under
// the alphabetically first code that has it (so "us" and "um" share "um-<hash>.svg").
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const FLAG_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "assets", "flags");
const VIRTUAL = "virtual:wexo-flags";
const PREFIX = "wexo-flag:";

export function wexoFlags(): Plugin {
  let isBuild = false;
  const codes = readdirSync(FLAG_DIR)
    .filter((f) => /^[a-z]{2}\.svg$/.test(f))
    .map((f) => f.slice(0, 2))
    .sort();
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
          (code) => `  ${JSON.stringify(`../assets/flags/${code}.svg`)}: () => import(${JSON.stringify(PREFIX + code)}).then((m) => m.default),`,
        );
        return `export const flagLoaders = {\n${entries.join("\n")}\n};\n`;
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

export const flagCodes = (): string[] =>
  readdirSync(FLAG_DIR).filter((f) => /^[a-z]{2}\.svg$/.test(f)).map((f) => f.slice(0, 2)).sort();
