// Round country flags, loaded on first use.
import { useEffect, useState } from "react";
import { flagLoaders } from "virtual:wexo-flags";
import fallbackFlagUrl from "circle-flags/flags/un.svg";

export const FALLBACK_FLAG: string = fallbackFlagUrl;
export { flagLoaders };

export function flagKey(countryCode: string | null | undefined): string {
  return (countryCode ?? "").trim().toLowerCase();
}

// Picture addresses already loaded, by code: a flag drawn again (a list row scrolled back into view)
// shows its picture at once instead of the fallback for a moment.
const loaded = new Map<string, string>();

export function CountryFlag({ countryCode, alt, className }: { countryCode: string; alt: string; className?: string }) {
  const key = flagKey(countryCode);
  const [src, setSrc] = useState<string>(() => loaded.get(key) ?? FALLBACK_FLAG);

  useEffect(() => {
    const known = loaded.get(key);
    if (known !== undefined) {
      setSrc(known);
      return undefined;
    }
    let cancelled = false;
    const loader = flagLoaders[key];
    if (!loader) {
      setSrc(FALLBACK_FLAG);
      return undefined;
    }
    loader().then(
      (url) => {
        loaded.set(key, url);
        if (!cancelled) setSrc(url);
      },
      () => {
        if (!cancelled) setSrc(FALLBACK_FLAG);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [key]);

  return <img className={className} src={src} alt={alt} draggable={false} />;
}
