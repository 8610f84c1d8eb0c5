import { useEffect, useRef, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { deviceDisplayName } from "../catalogue";
import { cellValue, formatAddress, type ModuleRecord, type VaduAddress } from "../client";
import { useVaduConnection } from "../connection";
import { cx } from "../kit";
import { InventoryStopped, useAgentStates } from "./InventoryStopped";
import { createManagerStore } from "./managerStore";

// The modules that the bus agent has found, one row each, under resizable column headings.

export const managerColumns = ["addr", "product", "watchdog", "moduleId", "centralId", "serialNr", "fwVer"] as const;
export type ManagerColumn = (typeof managerColumns)[number];

const visibleColumns: ManagerColumn[] = ["addr", "product"];
const minimumWidth = 50;

type Width = "auto" | number;
type Translate = (key: string, values?: Record<string, unknown>) => string;

/** A cell's text; undefined shows "?". */
function cellText(column: ManagerColumn, address: VaduAddress, module: ModuleRecord, t: Translate): string | undefined {
  switch (column) {
    case "addr":
      return formatAddress(address);
    case "product": {
      const deviceType = cellValue(module.deviceType);
      if (deviceType === undefined) return undefined;
      return deviceDisplayName(deviceType, cellValue(module.variant), cellValue(module.option), t);
    }
    case "serialNr":
      return cellValue(module.serialNr)?.toString(10);
    case "fwVer":
      return cellValue(module.fwVer);
    default:
      throw new Error("Not implemented");
  }
}

const track = (width: Width) => (width === "auto" ? `minmax(${minimumWidth}px, max-content)` : `${width}px`);

export function ManagerPage() {
  const { t } = useTranslation();
  const bus = useVaduConnection("bus", "request");
  const [store] = useState(createManagerStore);
  const modules = useStore(store, (s) => s.modules);
  const [widths, setWidths] = useState<Record<string, Width>>({});
  const width = (c: ManagerColumn): Width => widths[c] ?? "auto";

  const [stopped, retry] = useAgentStates(bus, store.getState().updateFromAgentState);

  const columns = `${visibleColumns.map((c) => track(width(c))).join(" ")} 1fr`;
  return (
    <div className="p-4" data-testid="manager">
      {stopped && <InventoryStopped onRetry={retry} />}
      <div className="grid gap-y-1" style={{ gridTemplateColumns: columns }}>
        {visibleColumns.map((column, i) => (
          <Heading
            key={column}
            first={i === 0}
            last={i === visibleColumns.length - 1}
            onResize={(w) => setWidths((all) => ({ ...all, [column]: w }))}
          >
            {t(`manager.columns.${column}`)}
          </Heading>
        ))}
        <div />
        {modules.map(([address, module]) => (
          <Row key={formatAddress(address)} cells={visibleColumns.map((c) => cellText(c, address, module, t) ?? "?")} />
        ))}
      </div>
    </div>
  );
}

function Row({ cells }: { cells: string[] }) {
  return (
    <>
      {cells.map((text, i) => (
        <div
          key={i}
          role="cell"
          className={cx("whitespace-nowrap bg-gray px-2 py-0.5", i === 0 && "rounded-l-full", i === cells.length - 1 && "rounded-r-full")}
        >
          {text}
        </div>
      ))}
      <div />
    </>
  );
}

/** A column heading; its handle at the right edge resizes the column, a double click resets it. */
function Heading({
  children,
  first,
  last,
  onResize,
}: {
  children: string;
  first: boolean;
  last: boolean;
  onResize: (width: Width) => void;
}) {
  const heading = useRef<HTMLDivElement>(null);
  const drag = useRef<{ width: number; x: number }>();

  const setCursor = (w: number | undefined) => {
    document.body.style.cursor = w === undefined ? "" : w <= minimumWidth ? "e-resize" : "ew-resize";
  };
  const down = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    const w = heading.current!.getBoundingClientRect().width;
    drag.current = { width: w, x: e.clientX };
    setCursor(w);
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const w = Math.max(minimumWidth, drag.current.width + e.clientX - drag.current.x);
    setCursor(w);
    onResize(w);
  };
  const up = () => {
    drag.current = undefined;
    setCursor(undefined);
  };
  useEffect(() => () => setCursor(undefined), []);

  return (
    <div
      ref={heading}
      role="columnheader"
      onDoubleClick={() => onResize("auto")}
      className={cx(
        "relative select-none whitespace-nowrap bg-primary py-0.5 pl-2 pr-3 font-bold text-gray-dark",
        first && "rounded-l-full",
        last && "rounded-r-full",
      )}
    >
      {children}
      <div
        data-testid="resize-handle"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        className="absolute right-0 top-0 flex h-full w-2 cursor-ew-resize justify-center"
      >
        <div className="my-1 w-px bg-gray-dark/50" />
      </div>
    </div>
  );
}
