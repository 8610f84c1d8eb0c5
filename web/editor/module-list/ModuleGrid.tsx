import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { forwardRef, useCallback, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { damperTableHeaders, ioTableHeaders } from "../../catalogue";
import { useWindowConfig } from "../../chrome/WindowConfigContext";
import { cx } from "../../kit";
import { currentProject, moduleById, type ProjectModule } from "../../project";
import type { GapRow, ModuleTab, Section, SectionType } from "../sections";
import { useEditorStore } from "../store";
import { GapRowView } from "./GapRow";
import { ModuleRow } from "./ModuleRow";
import { RowLivesContext, type RowLives, type RowLook } from "./rowLives";
import { textsOf } from "./StaticRow";

// The grid of module rows. Only the rows in view (and a few beyond, so that Tab reaches the next
// one) are drawn; the row that holds the focus stays drawn. Scrolling to an element of a row out
// of view scrolls the list to its row first and finds the element once the row is drawn.

/** The six columns: address; product; dampers or connections; alarm point; fire cells; remove button. */
const gridColumns = "grid grid-cols-[6rem_6rem_minmax(12rem,1fr)_18rem_16rem_1rem] items-start gap-x-2";

type GridItem =
  | { kind: "heading"; key: string; section: SectionType; size: number }
  | { kind: "module"; key: string; section: SectionType; size: number }
  | { kind: "gap"; key: string; section: SectionType; size: number; gap: GapRow };

// Heights before a row is measured, close to what it takes: a line of inputs is 36 px, a row
// 4 px more, and the gap below every row (the items' bottom padding) another 4 px.
const lineHeight = 36;
const rowGap = 4;
function estimate(module: ProjectModule | undefined, connectionsOpen: boolean): number {
  if (!module) return 48;
  if (module.type === "Damper") return lineHeight * module.dampers.length + 8;
  return connectionsOpen ? lineHeight * module.connections.length + 64 : 40;
}

function gridItems(
  sections: readonly Section[],
  tab: ModuleTab,
  modules: readonly ProjectModule[],
  closed: ReadonlySet<string>,
): GridItem[] {
  const items: GridItem[] = [];
  sections.forEach((section, i) => {
    // A section of the kind the tab hides does not show.
    if (tab !== "all" && tab !== section.type) return;
    items.push({ kind: "heading", key: `heading-${i}`, section: section.type, size: 28 });
    for (const row of section.rows) {
      if (row.type === "gap") items.push({ kind: "gap", key: row.id, section: section.type, size: 28, gap: row });
      else
        items.push({
          kind: "module",
          key: row.id,
          section: section.type,
          size: estimate(moduleById(modules, row.id), !closed.has(row.id)),
        });
    }
  });
  return items;
}

// Element ids are record ids with one of these endings; a damper, the alarm point or a connection
// belongs to the row of its module.
const idEndings = ["-remove-button", "-fire-cells", "-address", "-product", "-enabled", "-action", "-name", "-row"];
const owners = new WeakMap<readonly ProjectModule[], Map<string, string>>();
function ownerOf(modules: readonly ProjectModule[], recordId: string): string | undefined {
  let map = owners.get(modules);
  if (!map) {
    map = new Map();
    for (const m of modules) {
      map.set(m.id, m.id);
      if (m.type === "Damper") {
        for (const d of m.dampers) map.set(d.id, m.id);
        map.set(m.alarm.id, m.id);
      } else for (const c of m.connections) map.set(c.id, m.id);
    }
    owners.set(modules, map);
  }
  return map.get(recordId);
}

function SectionHeading({ section }: { section: SectionType }) {
  const { t } = useTranslation();
  const heads = section === "damperModules" ? damperTableHeaders : ioTableHeaders;
  return (
    <>
      {heads.map((h, j) => (
        <div key={h} className={cx("font-semibold", j === heads.length - 1 && section === "ioModules" && "col-span-3")}>
          {t(h)}
        </div>
      ))}
      <div />
    </>
  );
}

export interface ModuleGridHandle {
  /** Scrolls an element into the middle of the view (its row first, when not drawn) and focuses it if asked. */
  reveal(id: string, focus?: "focus" | "select"): void;
}

export interface ModuleGridProps {
  sections: readonly Section[];
  tab: ModuleTab;
  modules: readonly ProjectModule[];
  newModuleIds: ReadonlySet<string>;
  onAppeared: (id: string) => void;
  closedConnections: ReadonlySet<string>;
  onConnectionsToggle: (id: string, open: boolean) => void;
  /** What stays at the top of the scrolling area, above the grid. */
  header: ReactNode;
}

function show(el: HTMLElement, focus?: "focus" | "select") {
  for (let d = el.closest("details"); d; d = d.parentElement?.closest("details") ?? null) d.open = true;
  el.scrollIntoView?.({ behavior: "smooth", block: "center" });
  if (focus) {
    el.focus();
    if (focus === "select" && el instanceof HTMLInputElement) el.select();
  }
}

export const ModuleGrid = forwardRef<ModuleGridHandle, ModuleGridProps>(function ModuleGrid(props, handle) {
  const { sections, tab, modules, newModuleIds, onAppeared, closedConnections, onConnectionsToggle, header } = props;
  const store = useEditorStore();
  const texts = textsOf(useTranslation().t, useWindowConfig().allowUnreleased);
  const scrollRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement | null>(null);

  const items = useMemo(() => gridItems(sections, tab, modules, closedConnections), [sections, tab, modules, closedConnections]);
  const indexes = useMemo(() => new Map(items.map((item, i) => [item.key, i])), [items]);
  // Read by the rows as they mount in this same render, and by the callbacks below.
  const indexesRef = useRef(indexes);
  indexesRef.current = indexes;

  // The row holding the focus stays drawn while it is scrolled out of view. The row is the one
  // that holds it now: focus events can't tell, as the engine reports a removed element's blur
  // (a row's stand-in giving way to its inputs) after the focus has already moved on.
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const active = document.activeElement;
      const key = active && gridRef.current?.contains(active) ? active.closest<HTMLElement>("[data-key]")?.dataset.key : undefined;
      const focused = key === undefined ? undefined : indexes.get(key);
      if (focused === undefined || focused >= range.count || shown.includes(focused)) return shown;
      return [...shown, focused].sort((a, b) => a - b);
    },
    [indexes],
  );

  // The grid starts below the header inside the scrolling area.
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const measure = () => setScrollMargin(gridRef.current?.offsetTop ?? 0);
    measure();
    const observer = new ResizeObserver(measure);
    if (headerRef.current) observer.observe(headerRef.current);
    return () => observer.disconnect();
  }, []);

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => items[i]!.size,
    getItemKey: (i) => items[i]!.key,
    overscan: 2,
    scrollMargin,
    rangeExtractor,
    directDomUpdates: true,
    directDomUpdatesMode: "position",
  });

  // How far the list moved with its last scroll event, read before the virtualizer draws the
  // rows that the scroll brings (a listener of the capture phase comes before the list's own),
  // and the view's height then. Both are read where the engine has the layout at hand anyway:
  // asked for while rows are being drawn, it would have to lay out the page once more.
  const step = useRef(0);
  const view = useRef(0);
  useLayoutEffect(() => {
    const list = scrollRef.current;
    if (!list) return;
    let top = list.scrollTop;
    view.current = list.clientHeight;
    const scrolled = (event: Event) => {
      if (event.target !== list) return;
      step.current = Math.abs(list.scrollTop - top);
      top = list.scrollTop;
      view.current = list.clientHeight;
    };
    document.addEventListener("scroll", scrolled, { capture: true, passive: true });
    return () => document.removeEventListener("scroll", scrolled, { capture: true });
  }, []);
  // Moving fast: more than a quarter of the view a frame.
  const fast = (moved: number) => moved > view.current / 4;

  // Rows shown as their ground are drawn at the first frame the list moves slowly or stands; rows
  // drawn without their inputs get them one a frame once it stands still, those in view first.
  // Still means two frames at the same place as well as no scroll event for a while: on a loaded
  // machine a scroll's frames may come further apart than that while, and a row given its inputs
  // between two of them would make the next later still.
  const waiting = useRef(new Map<string, { look: Exclude<RowLook, "live">; become: (look: RowLook) => void }>());
  const pumping = useRef(false);
  const lives = useMemo<RowLives>(() => {
    const become = (key: string, look: RowLook) => {
      const row = waiting.current.get(key);
      waiting.current.delete(key);
      row?.become(look);
    };
    const pump = () => {
      if (pumping.current) return;
      pumping.current = true;
      let offset = virtualizer.scrollOffset;
      let still = 0;
      const frame = () => {
        if (waiting.current.size === 0) {
          pumping.current = false;
          return;
        }
        const moved = Math.abs((virtualizer.scrollOffset ?? 0) - (offset ?? 0));
        still = moved === 0 ? still + 1 : 0;
        offset = virtualizer.scrollOffset;
        const grounds = [...waiting.current].filter(([, row]) => row.look === "ground").map(([key]) => key);
        if (grounds.length > 0 && !fast(moved)) {
          for (const key of grounds) become(key, "drawn");
        } else if (!virtualizer.isScrolling && still >= 2) {
          const range = virtualizer.range;
          let best: string | undefined;
          let bestRank = Infinity;
          for (const key of waiting.current.keys()) {
            const i = indexesRef.current.get(key) ?? Infinity;
            const rank = range && i >= range.startIndex && i <= range.endIndex ? i : i + 1e6;
            if (rank < bestRank) [best, bestRank] = [key, rank];
          }
          if (best !== undefined) become(best, "live");
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    };
    return {
      lookAtMount(key) {
        const range = virtualizer.range;
        const i = indexesRef.current.get(key);
        const inView = !!range && i !== undefined && i >= range.startIndex && i <= range.endIndex;
        if (!virtualizer.isScrolling && inView) return "live";
        return virtualizer.isScrolling && fast(step.current) ? "ground" : "drawn";
      },
      groundHeight(key) {
        const i = indexesRef.current.get(key);
        const item = i === undefined ? undefined : virtualizer.measurementsCache[i];
        // The row's cells take the item's height less the gap below every row.
        return Math.max(0, (item?.size ?? lineHeight) - rowGap);
      },
      wait(key, look, to) {
        const row = { look, become: to };
        waiting.current.set(key, row);
        pump();
        return () => {
          if (waiting.current.get(key) === row) waiting.current.delete(key);
        };
      },
      now: (key) => become(key, "live"),
    };
  }, [virtualizer]);

  useImperativeHandle(
    handle,
    () => ({
      reveal(id, focus) {
        // The element may come only with a later render (of the tab "All" or the side panel that
        // the same change opens): look again for a few frames; a row out of view is scrolled to.
        let frames = 10;
        let scrolledTo: number | undefined;
        const attempt = () => {
          const el = document.getElementById(id);
          if (el) return show(el, focus);
          const project = currentProject(store.getState());
          const ending = idEndings.find((e) => id.endsWith(e));
          const owner = project && ending ? ownerOf(project.modules, id.slice(0, -ending.length)) : undefined;
          const index = owner === undefined ? undefined : indexesRef.current.get(owner);
          // Shown without its inputs: they come with the next render.
          if (owner !== undefined && waiting.current.has(owner)) {
            lives.now(owner);
            requestAnimationFrame(attempt);
            return;
          }
          if (index !== undefined && index !== scrolledTo) {
            scrolledTo = index;
            virtualizer.scrollToIndex(index, {
              align: "center",
              behavior: "smooth",
              onSettled: () => requestAnimationFrame(attempt),
            });
            return;
          }
          if (frames-- > 0) requestAnimationFrame(attempt);
        };
        requestAnimationFrame(attempt);
      },
    }),
    [store, virtualizer, lives],
  );

  // One callback for the grid's life: a new one each render would detach and attach the grid
  // (and have its size written again) on every frame of a scroll.
  const containerRef = useCallback(
    (node: HTMLDivElement | null) => {
      gridRef.current = node;
      virtualizer.containerRef(node);
    },
    [virtualizer],
  );

  const moduleRows = items.reduce((n, item) => n + (item.kind === "module" ? 1 : 0), 0);
  return (
    <div ref={scrollRef} className="relative min-w-0 flex-1 overflow-y-auto px-2 pb-2 will-change-scroll">
      {/* The header sticks at the list's very top (the list has no top padding) on the window's
          ground: the rows scrolled under it do not show through or above it. */}
      <div ref={headerRef} data-testid="module-list-header" className="sticky top-0 z-10 flex items-center gap-4 bg-gray-dark pb-1 pt-3">
        {header}
      </div>
      <div ref={containerRef} className="relative" data-testid="module-grid" data-module-rows={moduleRows}>
        <RowLivesContext.Provider value={lives}>
          {virtualizer.getVirtualItems().map((v) => {
            const item = items[v.index]!;
            return (
              <div
                key={v.key}
                ref={virtualizer.measureElement}
                data-index={v.index}
                data-key={item.key}
                className={cx(gridColumns, "absolute left-0 top-0 w-full pb-1")}
              >
                {item.kind === "heading" ? (
                  <SectionHeading section={item.section} />
                ) : item.kind === "gap" ? (
                  <GapRowView gap={item.gap} section={item.section} />
                ) : (
                  <ModuleRow
                    id={item.key}
                    fresh={newModuleIds.has(item.key)}
                    onAppeared={onAppeared}
                    connectionsOpen={!closedConnections.has(item.key)}
                    onConnectionsToggle={onConnectionsToggle}
                    texts={texts}
                  />
                )}
              </div>
            );
          })}
        </RowLivesContext.Provider>
      </div>
    </div>
  );
});
