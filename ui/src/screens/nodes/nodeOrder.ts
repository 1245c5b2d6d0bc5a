import { canChoose, isLocked, type NodeView } from "../../store/appStore";

export { canChoose, isLocked };

/** A pro account sees the received order; a free account sees its usable nodes first. */
export function orderNodes(nodes: NodeView[], isPro: boolean): NodeView[] {
  if (isPro) return nodes;
  const usable = (node: NodeView) => node.available && canChoose(node, isPro);
  return [...nodes.filter(usable), ...nodes.filter((node) => !usable(node))];
}

/** Not lockable by tier, yet not a node the backend can route through (it leaves it out of the core's configuration). */
export const isUnavailable = (node: NodeView, isPro: boolean) => !isLocked(node, isPro) && !node.selectable;
