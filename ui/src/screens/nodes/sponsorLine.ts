import { LINE_SEPARATOR } from "../../format/formatters";

export interface SponsorLineParts {
  prefix: string;
  before: string;
  sponsor: string;
  after: string;
}

/**
 * Finds the sponsor name inside a node's type line so it can be shown as a link; null when the
 * (translated) line does not hold the name verbatim and the line stays plain text.
 */
export function splitSponsorLine(line: string, sponsor: string): SponsorLineParts | null {
  const cut = line.indexOf(LINE_SEPARATOR);
  const prefix = cut < 0 ? "" : line.slice(0, cut);
  const rest = cut < 0 ? line : line.slice(cut + LINE_SEPARATOR.length);
  const at = sponsor === "" ? -1 : rest.indexOf(sponsor);
  if (at < 0) return null;
  return { prefix, before: rest.slice(0, at), sponsor, after: rest.slice(at + sponsor.length) };
}
