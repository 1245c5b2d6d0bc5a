/** The rows' place in the list by node id. */
export type RowIndex = ReadonlyMap<string, number>;

/**
 * The row that holds the focus once the rows have changed. `id` had it at `from` in `before`: its own
 * row when the node is still listed and enabled, else the nearest enabled row of the nodes that
 * followed it in `before`, else of those that came before it. Null when no row can take it.
 */
export function rowToFocus(
  id: string,
  from: number,
  before: readonly { id: string }[],
  index: RowIndex,
  enabled: (at: number) => boolean,
): number | null {
  const usable = (node: { id: string } | undefined) => {
    const at = node ? index.get(node.id) : undefined;
    return at !== undefined && enabled(at) ? at : null;
  };
  const own = index.get(id);
  if (own !== undefined && enabled(own)) return own;
  // The caller keeps `from` with `before`; should they part, the node's own place in `before` counts.
  const start = before[from]?.id === id ? from : before.findIndex((node) => node.id === id);
  if (start < 0) return null;
  for (let i = start + 1; i < before.length; i += 1) {
    const at = usable(before[i]);
    if (at !== null) return at;
  }
  for (let i = start - 1; i >= 0; i -= 1) {
    const at = usable(before[i]);
    if (at !== null) return at;
  }
  return null;
}

/** The first and last rows that can take the focus, or null when none can. */
export function enabledEnds(count: number, enabled: (at: number) => boolean): { first: number; last: number } | null {
  let first = 0;
  while (first < count && !enabled(first)) first += 1;
  if (first === count) return null;
  let last = count - 1;
  while (!enabled(last)) last -= 1;
  return { first, last };
}
