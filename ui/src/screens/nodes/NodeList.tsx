import { defaultRangeExtractor, observeElementRect, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useReducer, useRef, type FocusEvent, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import type { NodeView } from "../../store/appStore";
import type { Translate } from "../shared/types";
import { canChoose } from "./nodeOrder";
import { NodeRow } from "./NodeRow";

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

/**
 * The scrolling list of the node sheet. Only the rows near the visible part are in the document (a
 * large account has thousands), placed at their offset in a box as high as all rows together, so the
 * scroll bar and wheel behave as with every row present. Tab moves through the enabled rows in order
 * even when the next one is not drawn yet, and the row holding the focus stays drawn while scrolled away.
 */
export function NodeList({ rows, isPro, selectedNodeId, t, onSelect, onSponsorClick }: NodeListProps) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const focused = useRef<number | null>(null);
  // Counts the focus moves made here; the range extractor changes with it, so the range is taken anew.
  const [focusMoves, redraw] = useReducer((n: number) => n + 1, 0);

  const getItemKey = useCallback((index: number) => rows[index].id, [rows]);
  const rangeExtractor = useCallback((range: Range) => {
    const indexes = defaultRangeExtractor(range);
    const keep = focused.current;
    if (keep === null || keep >= range.count || indexes.includes(keep)) return indexes;
    return [...indexes, keep].sort((a, b) => a - b);
  }, [focusMoves]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey,
    overscan: OVERSCAN,
    paddingStart: ROW_GAP,
    // offsetHeight ignores the pressed row's scale; a row not laid out (no layout engine) keeps the estimate.
    measureElement: (element) => (element instanceof HTMLElement && element.offsetHeight > 0 ? element.offsetHeight + ROW_GAP : ROW_ESTIMATE),
    rangeExtractor,
    observeElementRect: observeRect,
    // The first draw already fills the list.
    initialRect: { width: 0, height: windowHeight() },
  });

  const focusRow = (index: number) => {
    focused.current = index;
    // The draw that follows keeps the row; focusing it then scrolls it into view.
    flushSync(redraw);
    scrollRef.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const from = rowIndexOf(event.target);
    if (from === null) return;
    const step = event.shiftKey ? -1 : 1;
    let next = from + step;
    while (next >= 0 && next < rows.length && !canChoose(rows[next], isPro)) next += step;
    // Past the first or last enabled row the focus leaves the list as usual.
    if (next < 0 || next >= rows.length) return;
    event.preventDefault();
    event.stopPropagation();
    focusRow(next);
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    focused.current = rowIndexOf(event.target);
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!scrollRef.current?.contains(event.relatedTarget as Node | null)) focused.current = null;
  };

  return (
    <div className="node-list" ref={scrollRef} onKeyDown={onKeyDown} onFocus={onFocus} onBlur={onBlur}>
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
