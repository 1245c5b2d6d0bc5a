declare module "virtual:wexo-flags" {
  /** Keyed by lower-case country code (no prototype); each loader yields the picture's URL. */
  export const flagLoaders: Record<string, () => Promise<string>>;
}
