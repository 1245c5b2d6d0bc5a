// The class-name joiner.
export type ClassValue = string | number | null | undefined | false | ClassValue[] | Record<string, unknown>;

export function cn(...values: ClassValue[]): string {
  const out: string[] = [];
  const visit = (value: ClassValue) => {
    if (value === null || value === undefined || value === false || value === "") return;
    if (typeof value === "string" || typeof value === "number") out.push(String(value));
    else if (Array.isArray(value)) value.forEach(visit);
    else if (typeof value === "object") {
      for (const [key, on] of Object.entries(value)) if (on) out.push(key);
    }
  };
  values.forEach(visit);
  return out.join(" ");
}
