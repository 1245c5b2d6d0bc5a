import { render, waitFor } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { FLAG_DIR as dir, flagCodes } from "../build/flags-plugin";
import { CountryFlag, FALLBACK_FLAG, flagKey, flagLoaders } from "../src/components/CountryFlag";

const root = process.cwd();
const codes = flagCodes();
const digest = (code: string) => createHash("sha256").update(readFileSync(join(dir, `${code}.svg`))).digest("hex");

describe("flag set", () => {
  it("holds 264 codes with 257 distinct pictures", () => {
    expect(codes).toHaveLength(264);
    expect(new Set(codes.map(digest)).size).toBe(257);
    expect(Object.keys(flagLoaders)).toHaveLength(264);
    for (const extra of ["ac", "an", "cp", "cq", "dg", "ea", "eu", "fx", "ic", "su", "ta", "xk", "yu", "uk", "xx"]) {
      expect(codes).toContain(extra);
    }
    expect(codes).not.toContain("un");
  });

  it.each([["au", "hm"], ["bv", "no"], ["bv", "sj"], ["dg", "io"], ["fr", "fx"], ["gb", "uk"], ["um", "us"]])(
    "%s and %s share one picture",
    (a, b) => {
      expect(digest(a)).toBe(digest(b));
    },
  );

  it("uses the round 512 format with the shared palette", () => {
    const palette = new Set(["#eee", "#d80027", "#ffda44", "#0052b4", "#6da544", "#333", "#338af3", "#496e2d", "#a2001d", "#ff9811", "#acabb1", "#751a46", "#026", "#fff"]);
    for (const code of codes) {
      const svg = readFileSync(join(dir, `${code}.svg`), "utf8");
      expect(svg).toContain('viewBox="0 0 512 512"');
      expect(svg).toContain('<mask id="a"><circle cx="256" cy="256" r="256" fill="#fff"/></mask>');
      expect(svg).not.toMatch(/<text|<image|gradient|stroke=/);
      for (const [, colour] of svg.matchAll(/fill="(#[0-9a-f]+)"/g)) expect(palette.has(colour), `${code} ${colour}`).toBe(true);
      expect(svg.length).toBeGreaterThanOrEqual(273);
      expect(svg.length).toBeLessThanOrEqual(3522);
    }
  });

  it("keys loaders by the source path", () => {
    expect(flagKey(" US ")).toBe("us");
    expect(flagLoaders[flagKey("usa")]).toBeUndefined();
    expect(flagLoaders[flagKey("toString")]).toBeUndefined();
  });
});

describe("logo", () => {
  it("is outlines without text", () => {
    const svg = readFileSync(join(root, "src/assets/wexo-logo.svg"), "utf8");
    expect(svg.startsWith('<?xml version="1.0" encoding="UTF-8"?>')).toBe(true);
    expect(svg).toContain('viewBox="0 0 1024 1024"');
    expect(svg).toContain("<title>Wexo logo</title>");
    expect(svg).toContain('transform="matrix(1.3,0,0,1.3,-147.15,-123.22)"');
    expect(svg).toContain('fill-rule="evenodd"');
    expect(svg).toContain('<circle cx="744" cy="374" r="22" fill="#4CD9B0"/>');
    expect(svg).not.toContain("<text");
  });
});

describe("CountryFlag", () => {
  const src = (el: HTMLElement) => el.querySelector("img")!.getAttribute("src");

  it.each([["US"], [" us "], ["us"]])("%j shows the picture shared with um", async (code) => {
    const { container } = render(<CountryFlag countryCode={code} alt="US" className="country-flag" />);
    await waitFor(() => expect(src(container)).toMatch(/flags\/um\.svg$/));
  });

  it("shows the fallback while a picture loads the first time, and a loaded one at once", async () => {
    const first = render(<CountryFlag countryCode="jp" alt="JP" />);
    expect(src(first.container)).toBe(FALLBACK_FLAG);
    await waitFor(() => expect(src(first.container)).toMatch(/flags\/jp\.svg$/));
    // A list row scrolled back into view is a new flag of a code already loaded.
    const again = render(<CountryFlag countryCode="JP" alt="JP" />);
    expect(src(again.container)).toMatch(/flags\/jp\.svg$/);
  });

  it.each([["un"], [""], ["usa"], ["zz"], ["constructor"]])("%j shows the fallback", async (code) => {
    const { container } = render(<CountryFlag countryCode={code} alt="" />);
    await new Promise((r) => setTimeout(r, 20));
    expect(src(container)).toBe(FALLBACK_FLAG);
  });

  it("xx shows the question mark, uk the British flag", async () => {
    const a = render(<CountryFlag countryCode="xx" alt="XX" />);
    await waitFor(() => expect(src(a.container)).toMatch(/flags\/xx\.svg$/));
    const b = render(<CountryFlag countryCode="uk" alt="UK" />);
    await waitFor(() => expect(src(b.container)).toMatch(/flags\/gb\.svg$/));
  });

  it("keeps the previous flag until the new one loads", async () => {
    const { container, rerender } = render(<CountryFlag countryCode="de" alt="DE" />);
    await waitFor(() => expect(src(container)).toMatch(/de\.svg$/));
    rerender(<CountryFlag countryCode="fr" alt="FR" />);
    expect(src(container)).toMatch(/de\.svg$/);
    await waitFor(() => expect(src(container)).toMatch(/fr\.svg$/));
  });
});
