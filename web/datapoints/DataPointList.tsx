import { useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { formatHexWords } from "../cfg/codec";
import { dataPointParams } from "./operations";
import { moduleDefinitionSchema, type DataPoint, type ModuleDefinition } from "./schema";

// Developer page: opens a module definition file and shows where its data points lie in the
// module's parameter memory, block by block of 16 parameters, bit 15 at the left of each word.
// Its labels are fixed English texts.

type DefinitionState = ModuleDefinition | "error" | undefined;
type Named = readonly [string, DataPoint];

const blockSize = 16;
const lastBlock = 16368;

/** The data points that occupy each parameter, parameters ascending, each list in file order. */
export function paramDataPointMap(definition: ModuleDefinition): Map<number, Named[]> {
  const map = new Map<number, Named[]>();
  for (const entry of Object.entries(definition.dataPoints)) {
    for (const p of dataPointParams(entry[1])) {
      const list = map.get(p);
      if (list) list.push(entry);
      else map.set(p, [entry]);
    }
  }
  return new Map([...map].sort(([a], [b]) => a - b));
}

const blockParams = (start: number) => Array.from({ length: blockSize }, (_, i) => start + i);
const beginsIn = (start: number, d: DataPoint) => d.param.param >= start && d.param.param < start + blockSize;

export const blockInUse = (start: number, map: Map<number, Named[]>) => blockParams(start).some((p) => map.has(p));

export const blockHasSelection = (start: number, selection: readonly string[], dataPoints: ModuleDefinition["dataPoints"]) =>
  selection.some((name) => {
    const d = dataPoints[name];
    return d !== undefined && beginsIn(start, d);
  });

// A box's colour at half opacity lies on the page's ground of its own: the number of a cell under
// it does not show through its name.
function boxClass(d: DataPoint, whole: boolean, selected: boolean) {
  const colours = d.vaduWritable
    ? "bg-gray-dark [background-image:linear-gradient(#78350f80,#78350f80)] border-[#fcd34d]"
    : "bg-gray-dark [background-image:linear-gradient(#14532d80,#14532d80)] border-[#86efac]";
  return `${colours} ${selected ? "!border-white" : ""} ${whole ? "px-1" : ""} truncate rounded-sm border text-left text-xs leading-5 text-moon`;
}

interface BoxProps {
  name: string;
  d: DataPoint;
  selected: boolean;
  style: CSSProperties;
  onToggle: (name: string) => void;
}

/** One data point drawn at its words or bits; whole words show the name, fields only a tooltip. */
function Box({ name, d, selected, style, onToggle }: BoxProps) {
  const whole = d.param.type === "fullParam" || d.param.type === "multiParam";
  return (
    <button
      type="button"
      title={name}
      data-selected={selected}
      className={boxClass(d, whole, selected)}
      style={style}
      onClick={() => onToggle(name)}
    >
      {whole ? name : null}
    </button>
  );
}

/** Columns from the left (1-based) and their count, of a data point within a row of one word (16 columns). */
function wordColumns(d: DataPoint): [number, number] {
  const p = d.param;
  switch (p.type) {
    case "bit":
      return [16 - p.bit, 1];
    case "partialParam":
      return [17 - p.bit - p.bitLength, p.bitLength];
    default:
      return [1, 16];
  }
}

/** Columns from the left (1-based, of 256) and their count, of a data point within the strip of a block. */
function blockColumns(start: number, d: DataPoint): [number, number] {
  const p = d.param;
  const word = 16 * (p.param - start);
  if (p.type === "fullParam") return [word + 1, 16];
  if (p.type === "multiParam") {
    // A text that begins in an earlier block is drawn from this block's first word.
    const skipped = Math.max(0, start - p.param);
    return [word + 16 * skipped + 1, 16 * (p.paramLength - skipped)];
  }
  const [column, count] = wordColumns(d);
  return [word + column, count];
}

interface SelectionProps {
  selection: readonly string[];
  onToggle: (name: string) => void;
}

function BlockStrip({ start, map, selection, onToggle }: { start: number; map: Map<number, Named[]> } & SelectionProps) {
  const shown = new Map<string, DataPoint>();
  for (const p of blockParams(start)) for (const [name, d] of map.get(p) ?? []) if (!shown.has(name)) shown.set(name, d);
  return (
    <div data-role="strip" className="relative h-6">
      <div className="absolute inset-0 grid grid-cols-[repeat(16,minmax(0,1fr))]">
        {blockParams(start).map((p) => (
          <div key={p} className="border-l border-gray-light/40 px-1 font-mono text-xs leading-6 text-moon-thin">
            {formatHexWords(p, "")}
          </div>
        ))}
      </div>
      {[...shown].map(([name, d]) => {
        const [column, count] = blockColumns(start, d);
        const style = {
          position: "absolute",
          top: 0,
          bottom: 0,
          left: `${((column - 1) / 256) * 100}%`,
          width: `${(count / 256) * 100}%`,
        } as const;
        return <Box key={name} name={name} d={d} selected={selection.includes(name)} style={style} onToggle={onToggle} />;
      })}
    </div>
  );
}

function Card({ name, d }: { name: string; d: DataPoint }) {
  return (
    <div data-card={name} className="ml-16 rounded-md bg-gray p-2 text-xs">
      <div className="font-bold">{name}</div>
      {Object.entries(d)
        .filter(([field]) => field !== "param")
        .map(([field, value]) => (
          <div key={field} className="flex gap-2">
            <span className="text-moon-thin">{field}</span>
            <span className="font-mono">{JSON.stringify(value)}</span>
          </div>
        ))}
    </div>
  );
}

function ParamRow({
  param,
  entries,
  definition,
  selection,
  onToggle,
}: { param: number; entries: Named[]; definition: ModuleDefinition } & SelectionProps) {
  const cards = selection.filter((name) => entries.some(([n]) => n === name));
  return (
    <div data-param={formatHexWords(param)} className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <span className="w-14 font-mono text-xs">{formatHexWords(param)}</span>
        <div className="grid h-6 flex-1 grid-cols-[repeat(16,minmax(0,1fr))] grid-rows-1">
          {Array.from({ length: 16 }, (_, i) => (
            <div
              key={i}
              className="border-l border-gray-light/40 text-center font-mono text-xs leading-6 text-moon-thin"
              style={{ gridRow: 1, gridColumn: i + 1 }}
            >
              {15 - i}
            </div>
          ))}
          {entries.map(([name, d]) => {
            const [column, count] = wordColumns(d);
            return (
              <Box
                key={name}
                name={name}
                d={d}
                selected={selection.includes(name)}
                style={{ gridRow: 1, gridColumn: `${column} / span ${count}` }}
                onToggle={onToggle}
              />
            );
          })}
        </div>
      </div>
      {cards.map((name) => (
        <Card key={name} name={name} d={definition.dataPoints[name]!} />
      ))}
    </div>
  );
}

function Section({ title, open, onToggle, children }: { title: string; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <details open={open}>
      <summary
        className="cursor-pointer select-none text-sm font-semibold"
        onClick={(e) => {
          e.preventDefault();
          onToggle();
        }}
      >
        {title}
      </summary>
      {open ? children : null}
    </details>
  );
}

function BlockMap({
  definition,
  selection,
  onToggle,
  onDeselect,
}: { definition: ModuleDefinition; onDeselect: (names: string[]) => void } & SelectionProps) {
  const map = useMemo(() => paramDataPointMap(definition), [definition]);
  const [opened, setOpened] = useState<ReadonlySet<number>>(new Set());
  const blocks: number[] = [];
  for (let start = 0; start <= lastBlock; start += blockSize) if (blockInUse(start, map)) blocks.push(start);

  return (
    <div className="grid grid-cols-[auto_1fr] gap-1 p-3">
      {blocks.map((start) => {
        const open = opened.has(start) || blockHasSelection(start, selection, definition.dataPoints);
        const toggleSection = () => {
          const next = new Set(opened);
          if (open) {
            next.delete(start);
            onDeselect(selection.filter((name) => beginsIn(start, definition.dataPoints[name]!)));
          } else next.add(start);
          setOpened(next);
        };
        return [
          <div key={`label-${start}`} data-role="block-label" className="font-mono text-sm leading-6">
            {formatHexWords(start)}
          </div>,
          <div key={`block-${start}`} data-block={formatHexWords(start)} className="flex min-w-0 flex-col gap-1">
            <BlockStrip start={start} map={map} selection={selection} onToggle={onToggle} />
            <Section title="Params" open={open} onToggle={toggleSection}>
              <div className="flex flex-col gap-1 py-1">
                {blockParams(start)
                  .filter((p) => map.has(p))
                  .map((p) => (
                    <ParamRow key={p} param={p} entries={map.get(p)!} definition={definition} selection={selection} onToggle={onToggle} />
                  ))}
              </div>
            </Section>
          </div>,
        ];
      })}
    </div>
  );
}

function OpenFileButton({ label, accept, onOpen }: { label: string; accept: string; onOpen: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        className="self-start rounded bg-primary px-4 py-1 font-semibold text-gray-dark hover:bg-primary-hover active:bg-primary-pressed"
        onClick={() => input.current?.click()}
      >
        {label}
      </button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Reset, so that the same file can be chosen again.
          e.target.value = "";
          if (file) onOpen(file);
        }}
      />
    </>
  );
}

export function DataPointList() {
  const [state, setState] = useState<DefinitionState>(undefined);
  const [selection, setSelection] = useState<string[]>([]);
  const [reads, setReads] = useState(0);
  const [jsonOpen, setJsonOpen] = useState(false);

  const read = async (file: File) => {
    let value: unknown;
    try {
      value = JSON.parse(await file.text());
    } catch {
      return;
    }
    const parsed = moduleDefinitionSchema.safeParse(value);
    setSelection([]);
    setReads((n) => n + 1);
    if (parsed.success) setState(parsed.data);
    else {
      console.error(parsed.error);
      setState("error");
    }
  };

  const toggle = (name: string) => setSelection((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));
  const deselect = (names: string[]) => setSelection((s) => s.filter((n) => !names.includes(n)));

  return (
    <div className="flex flex-col gap-2 p-3">
      <OpenFileButton label="Select module definition" accept=".json" onOpen={(file) => void read(file)} />
      <Section title="JSON" open={jsonOpen} onToggle={() => setJsonOpen((o) => !o)}>
        <pre data-role="json" className="overflow-auto font-mono text-xs">
          {state === undefined ? "" : JSON.stringify(state, null, 2)}
        </pre>
      </Section>
      {state !== undefined && state !== "error" ? (
        <BlockMap key={reads} definition={state} selection={selection} onToggle={toggle} onDeselect={deselect} />
      ) : null}
    </div>
  );
}
