declare module "virtual:wexo-flags" {
  /** Keyed by "../assets/flags/<code>.svg"; each loader yields the picture's URL. */
  export const flagLoaders: Record<string, () => Promise<string>>;
}
