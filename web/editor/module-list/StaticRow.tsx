import type { TFunction } from "i18next";
import { damperModelOptions, ioConnectionKinds, ioModelOptions, type ModelKey } from "../../catalogue";
import { Icons, cx } from "../../kit";
import { formatRanges, twoDigits } from "../../kit/numberRanges";
import {
  connectionActionOptions,
  connectionLabel,
  type DamperModule,
  type IoModule,
  type ModulePoint,
  type ProjectModule,
  type UnknownIoModule,
} from "../../project";

// A module's row as it looks, without its inputs: drawn for rows that come into view while the
// list scrolls, and replaced by the row with its inputs a moment later. Plain elements with the
// classes of the inputs they stand for, so that the row keeps its size and looks. A fast scroll
// draws half a view of these a frame: they are made by plain functions (no component, no hook of
// their own) with the fewest elements that keep the inputs' boxes, and their texts come from one
// lookup a language.

/** The texts of the rows drawn without inputs, each looked up once in the window's language. */
export interface RowTexts {
  t: TFunction;
  /** A text without values. */
  text(key: string): string;
  /** Whether the window offers unreleased models: a row shows its product as its inputs would. */
  allowUnreleased: boolean;
}

const rowTexts = new WeakMap<TFunction, { released?: RowTexts; unreleased?: RowTexts }>();
export function textsOf(t: TFunction, allowUnreleased: boolean): RowTexts {
  let known = rowTexts.get(t);
  if (!known) rowTexts.set(t, (known = {}));
  const kind = allowUnreleased ? "unreleased" : "released";
  let texts = known[kind];
  if (!texts) {
    const looked = new Map<string, string>();
    const text = (key: string) => {
      let value = looked.get(key);
      if (value === undefined) looked.set(key, (value = t(key)));
      return value;
    };
    known[kind] = texts = { t, text, allowUnreleased };
  }
  return texts;
}

const fieldLook = "h-8 overflow-hidden whitespace-pre rounded-sm bg-moon/10 px-2 py-1 text-moon";

/**
 * A text field's look: the input's classes and size (a text input of the default 20 characters
 * is 250 px wide in the interface's font), its text or placeholder.
 */
const field = (value: string, placeholder = "", className = "w-[250px]") => (
  <div className={cx(fieldLook, !value && "text-moon/50", className)}>{value || placeholder}</div>
);

/** A select's button. */
const choice = (label: string, chosen = true) => (
  <div
    className={cx(
      "flex w-full min-w-0 items-center justify-between gap-2 rounded-sm bg-moon/10 px-2 py-1 text-left text-moon",
      !chosen && "text-moon/50",
    )}
  >
    <span className="truncate">{label}</span>
    <Icons.ExpandDown className="shrink-0" />
  </div>
);

const address = (module: ProjectModule) => (
  <div>
    <div className="inline-flex items-center gap-1">
      {field(module.address.group === undefined ? "" : twoDigits(module.address.group), "", "w-10 text-center")}
      <span>:</span>
      {field(module.address.station === undefined ? "" : twoDigits(module.address.station), "", "w-10 text-center")}
    </div>
  </div>
);

/** A check box: its box (and mark) and the gap to its empty label. */
const mark = (checked: boolean) => (
  <span className="inline-flex select-none items-center rounded-sm py-0.5 pl-1 pr-3">
    <span className="relative inline-flex h-4 w-4 shrink-0">
      <span className={cx("absolute inset-0 rounded-xs border-2", checked ? "border-current text-primary" : "border-moon")} />
      {checked && (
        <span className="absolute inset-0 flex text-primary">
          <Icons.FilledCheckmark size="100%" />
        </span>
      )}
    </span>
  </span>
);

const named = (point: ModulePoint) => (
  <div key={point.id} className="flex items-center gap-1">
    {mark(point.enabled)}
    {field(point.name)}
  </div>
);

function damperCells(module: DamperModule, texts: RowTexts) {
  const product = damperModelOptions.find((o) => o.value === module.deviceType);
  return (
    <>
      {address(module)}
      {choice(product ? texts.text(product.label) : "")}
      <div className="flex flex-col gap-1">{module.dampers.map(named)}</div>
      {named(module.alarm)}
      {field(formatRanges(module.associatedFirecells), texts.text("component.firecell.select_multiple"), "w-full")}
    </>
  );
}

function ioCells(module: IoModule | UnknownIoModule, open: boolean, texts: RowTexts) {
  const { t, text, allowUnreleased } = texts;
  const product = module.type === "IO" ? ioModelOptions(allowUnreleased, [module.deviceType as ModelKey]).at(0) : undefined;
  const title = ioConnectionKinds
    .map((kind) => {
      const of = module.connections.filter((c) => c.type === kind);
      if (of.length === 0) return "";
      return `${text("velmora_configurator.io_connections." + kind)} (${of.filter((c) => c.action !== "").length}/${of.length})`;
    })
    .filter(Boolean)
    .join(" ");
  const selectCells = text("component.firecell.select_multiple");
  return (
    <>
      {address(module)}
      {choice(product ? text(product.label) : "", !!product)}
      <div className="col-span-3">
        <div className="flex items-center gap-1">
          <Icons.ExpandRight className={cx(open && "rotate-90")} />
          {title}
        </div>
        {open && (
          <div className="pl-5">
            <div className="grid grid-cols-3 gap-1">
              <span>{text("velmora_configurator.header.io.function")}</span>
              <span>{text("velmora_configurator.header.io.name")}</span>
              <span>{text("component.firecell.one")}</span>
              {module.connections.map((c) => (
                <div key={c.id} className="contents">
                  {choice(connectionActionOptions(c.type, t).find((o) => o.value === c.action)?.label ?? "")}
                  {field(c.name, connectionLabel(c.type, c.position, text), "w-full")}
                  {field(formatRanges(c.associatedFirecellIds), selectCells, "w-full")}
                </div>
              ))}
            </div>
          </div>
        )}
      </div>
    </>
  );
}

/** The cells of a module's row, without inputs. */
export const staticModuleCells = (module: ProjectModule, connectionsOpen: boolean, texts: RowTexts) =>
  module.type === "Damper" ? damperCells(module, texts) : ioCells(module, connectionsOpen, texts);
