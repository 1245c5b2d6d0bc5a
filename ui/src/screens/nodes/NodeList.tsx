import { defaultRangeExtractor, observeElementRect, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useMemo, useReducer, useRef, type FocusEvent, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { setFocusBox, type FocusEdge } from "../../components/focusEdges";
import { firstControl } from "../../components/focusable";
import type { NodeView } from "../../store/appStore";
import type { Translate } from "../shared/types";
import { useStableCallback } from "../shared/useStableCallback";
import { canChoose } from "./nodeOrder";
import { NodeRow } from "./NodeRow";
import { enabledEnds, rowToFocus } from "./rowFocus";

// The styles give a row at least 92 px and put 6 px between rows; the estimate only places rows not
// drawn yet, each drawn row is measured.
const ROW_GAP = 6;
const ROW_ESTIMATE = 92 + ROW_GAP;
// Rows drawn beyond each edge of the visible part, so that a wheel turn finds them ready.
const OVERSCAN = 6;

export interface NodeListProps {
  rows: NodeView[];
  isPro: boolean;
  selectedNodeId: string | null;
  t: Translate;
  onSelect: (node: NodeView) => void;
  onSponsorClick: (node: NodeView) => void;
}

const windowHeight = () => (typeof window === "undefined" ? 0 : window.innerHeight);

// A list with no height has not been laid out (no layout engine, or not displayed): it gets a window's
// worth of rows rather than none. The list is never taller than the window.
const observeRect: typeof observeElementRect = (instance, onRect) =>
  observeElementRect(instance, (rect) => onRect(rect.height > 0 ? rect : { ...rect, height: windowHeight() }));

const rowIndexOf = (target: EventTarget | null): number | null => {
  const row = target instanceof Element ? target.closest("[data-index]") : null;
  return row ? Number(row.getAttribute("data-index")) : null;
};

/** The node whose row has the focus, and where it was in which rows when last seen. */
interface FocusedNode {
  id: string;
  at: number;
  rows: NodeView[];
}

/**
 * The scrolling list of the node sheet. Only the rows near the visible part are in the document (a
 * large account has thousands), placed at their offset in a box as high as all rows together, so the
 * scroll bar and wheel behave as with every row present. Tab moves through the enabled rows in order
 * even when the next one is not drawn yet, and Home and End to the first and last, each shown; the row
 * holding the focus stays drawn while scrolled away, and the focus stays with its node when the rows
 * change.
 */
export function NodeList({ rows, isPro, selectedNodeId, t, onSelect, onSponsorClick }: NodeListProps) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const focused = useRef<FocusedNode | null>(null);
  // The node whose row a move is about to focus. It is drawn beside the focused row, which must stay in
  // the document until the focus has left it: taken out, it would drop the focus to the page body.
  const moving = useRef<string | null>(null);
  // Counts the focus moves made here; the range extractor changes with it, so the range is taken anew.
  const [focusMoves, redraw] = useReducer((n: number) => n + 1, 0);

  const index = useMemo(() => new Map(rows.map((node, at) => [node.id, at])), [rows]);
  const enabled = useCallback((at: number) => canChoose(rows[at], isPro), [rows, isPro]);
  const ends = useMemo(() => enabledEnds(rows.length, enabled), [rows.length, enabled]);
  // The row the focus belongs to in these rows (its node's, or a neighbour's once the node is gone).
  const focusedRow = useCallback(() => {
    const node = focused.current;
    return node === null ? null : rowToFocus(node.id, node.at, node.rows, index, enabled);
  }, [index, enabled]);

  const getItemKey = useCallback((at: number) => rows[at].id, [rows]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const keep = [focusedRow(), moving.current === null ? undefined : index.get(moving.current)].filter(
        (at): at is number => at != null && at < range.count && !indexes.includes(at),
      );
      return keep.length === 0 ? indexes : [...indexes, ...keep].sort((a, b) => a - b);
    },
    [focusedRow, index, focusMoves],
  );
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey,
    overscan: OVERSCAN,
    paddingStart: ROW_GAP,
    // A row scrolled to keeps the gap before it in view, and Home shows the list's top.
    scrollPaddingStart: ROW_GAP,
    // offsetHeight ignores the pressed row's scale; a row not laid out (no layout engine) keeps the estimate.
    measureElement: (element) => (element instanceof HTMLElement && element.offsetHeight > 0 ? element.offsetHeight + ROW_GAP : ROW_ESTIMATE),
    rangeExtractor,
    observeElementRect: observeRect,
    // The first draw already fills the list.
    initialRect: { width: 0, height: windowHeight() },
  });

  const rowElement = (at: number) => scrollRef.current?.querySelector<HTMLElement>(`[data-index="${at}"]`) ?? null;
  /** Draws the row at once, keeping the focused one, so that it can take the focus. */
  const drawRow = (at: number) => {
    moving.current = rows[at].id;
    flushSync(redraw);
    return rowElement(at);
  };

  // The sheet's Tab trap enters the list at its own first and last enabled rows, drawn for it.
  const edgeRow = useStableCallback((edge: FocusEdge) => (ends === null ? null : drawRow(edge === "first" ? ends.first : ends.last)));
  // An overlay opened from a row (the sponsor dialog) gives the focus back to the row of its node, drawn
  // for it, or, when the node has gone meanwhile, to a neighbour's.
  const standIn = useStableCallback((node: FocusedNode) => {
    if (scrollRef.current === null) return null;
    const at = rowToFocus(node.id, node.at, node.rows, index, enabled);
    return at === null ? null : drawRow(at);
  });
  const keepRow = useStableCallback((control: HTMLElement) => {
    const at = rowIndexOf(control);
    const node: FocusedNode | null = at !== null && rows[at] ? { id: rows[at].id, at, rows } : null;
    return () => (node === null ? null : standIn(node));
  });
  const listRef = useCallback(
    (list: HTMLDivElement | null) => {
      if (scrollRef.current) setFocusBox(scrollRef.current, null);
      scrollRef.current = list;
      if (list) setFocusBox(list, { edge: edgeRow, keep: keepRow });
    },
    [edgeRow, keepRow],
  );

  // After every change of the rows: the focus stays on its node. An update that removes or moves the
  // focused row's element leaves the focus on the page body; it goes back to the node's row, or to a
  // neighbour's when the node is gone, where the user left the list scrolled.
  useLayoutEffect(() => {
    const node = focused.current;
    const list = scrollRef.current;
    if (node === null || list === null) return;
    const at = focusedRow();
    if (at !== null && rows[at].id === node.id) focused.current = { id: node.id, at, rows };
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    if (at !== null) {
      rowElement(at)?.focus({ preventScroll: true });
      return;
    }
    focused.current = null;
    const panel = list.closest<HTMLElement>('[role="dialog"]');
    if (panel) firstControl(panel).focus({ preventScroll: true });
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.metaKey) return;
    // As in a list box, Home and End take the focus to the first and last enabled rows. The browser's
    // own smooth scroll there is cut short when rows measured on the way change the list's height; the
    // list scrolls itself and follows the measurements until the row is shown.
    if ((event.key === "End" || event.key === "Home") && !event.shiftKey) {
      event.preventDefault();
      if (ends === null) return;
      const at = event.key === "End" ? ends.last : ends.first;
      drawRow(at)?.focus({ preventScroll: true });
      virtualizer.scrollToIndex(at, { behavior: "smooth" });
      return;
    }
    if (event.key !== "Tab" || event.ctrlKey) return;
    const from = rowIndexOf(event.target);
    if (from === null) return;
    const step = event.shiftKey ? -1 : 1;
    let next = from + step;
    while (next >= 0 && next < rows.length && !enabled(next)) next += step;
    // Past the first or last enabled row the focus leaves the list as usual.
    if (next < 0 || next >= rows.length) return;
    event.preventDefault();
    event.stopPropagation();
    // Focusing the drawn row scrolls it into view.
    drawRow(next)?.focus();
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    moving.current = null;
    const at = rowIndexOf(event.target);
    if (at !== null && rows[at]) focused.current = { id: rows[at].id, at, rows };
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    // No next element: the row's element went away in an update (or the window lost the focus); the
    // node keeps it, see above.
    const next = event.relatedTarget as Node | null;
    if (next !== null && !scrollRef.current?.contains(next)) focused.current = null;
  };

  return (
    <div className="node-list" ref={listRef} onKeyDown={onKeyDown} onFocus={onFocus} onBlur={onBlur}>
      {rows.length === 0 ? (
        <p className="apps-empty">{t("nodes_empty")}</p>
      ) : (
        <div className="node-list-rows" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const node = rows[item.index];
            return (
              <NodeRow
                key={item.key}
                node={node}
                isPro={isPro}
                selected={node.id === selectedNodeId}
                t={t}
                onSelect={onSelect}
                onSponsorClick={onSponsorClick}
                index={item.index}
                top={item.start}
                measureRef={virtualizer.measureElement}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}
