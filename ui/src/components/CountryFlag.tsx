// Round country flags, loaded on first use.
import { useEffect, useState } from "react";
import { flagLoaders } from "virtual:wexo-flags";
import fallbackFlagUrl from "circle-flags/flags/un.svg";

export const FALLBACK_FLAG: string = fallbackFlagUrl;
export { flagLoaders };

export function flagKey(countryCode: string | null | undefined): string {
  return (countryCode ?? "").trim().toLowerCase();
}

export function CountryFlag({ countryCode, alt, className }: { countryCode: string; alt: string; className?: string }) {
  const [src, setSrc] = useState<string>(FALLBACK_FLAG);

  useEffect(() => {
    let cancelled = false;
    const loader = flagLoaders[flagKey(countryCode)];
    if (!loader) {
      setSrc(FALLBACK_FLAG);
      return undefined;
    }
    loader().then(
      (url) => {
        if (!cancelled) setSrc(url);
      },
      () => {
        if (!cancelled) setSrc(FALLBACK_FLAG);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [countryCode]);

  return <img className={className} src={src} alt={alt} draggable={false} />;
}
