import type { NodeView } from "../../store/appStore";

/** A pro account sees the received order; a free account sees its usable nodes first. */
export function orderNodes(nodes: NodeView[], isPro: boolean): NodeView[] {
  if (isPro) return nodes;
  const usable = (node: NodeView) => node.available && !node.proOnly;
  return [...nodes.filter(usable), ...nodes.filter((node) => !usable(node))];
}

export const isLocked = (node: NodeView, isPro: boolean) => node.proOnly && !isPro;
