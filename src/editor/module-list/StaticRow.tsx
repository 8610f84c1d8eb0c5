import { useTranslation } from "react-i18next";
import { damperModelOptions, ioConnectionKinds, ioModelOptions, type ModelKey } from "../../catalogue";
import { useWindowConfig } from "../../chrome/WindowConfigContext";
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
// classes of the inputs they stand for, so that the row keeps its size and looks.

const field = "h-8 overflow-hidden whitespace-pre rounded-sm bg-moon/10 px-2 py-1 text-moon";

/**
 * A text field's look: the input's classes and size (a text input of the default 20 characters
 * is 250 px wide in the interface's font), its text or placeholder.
 */
const Field = ({ value, placeholder, className = "w-[250px]" }: { value: string; placeholder?: string; className?: string }) => (
  <div className={cx(field, !value && "text-moon/50", className)}>{value || placeholder}</div>
);

const Choice = ({ label, chosen = true }: { label: string; chosen?: boolean }) => (
  <div className="relative flex flex-col">
    <div
      className={cx(
        "flex w-full min-w-0 items-center justify-between gap-2 rounded-sm bg-moon/10 px-2 py-1 text-left text-moon",
        !chosen && "text-moon/50",
      )}
    >
      <span className="truncate">{label}</span>
      <Icons.ExpandDown className="shrink-0" />
    </div>
  </div>
);

const Address = ({ module }: { module: ProjectModule }) => (
  <div className="relative">
    <div className="relative inline-flex flex-col">
      <div className="inline-flex items-center gap-1">
        <Field value={module.address.group === undefined ? "" : twoDigits(module.address.group)} className="w-10 text-center" />
        <span>:</span>
        <Field value={module.address.station === undefined ? "" : twoDigits(module.address.station)} className="w-10 text-center" />
      </div>
    </div>
  </div>
);

const Mark = ({ checked }: { checked: boolean }) => (
  <label className="inline-flex select-none items-center gap-2 rounded-sm px-1 py-0.5">
    <span className="relative inline-flex h-4 w-4 shrink-0">
      <span className={cx("absolute inset-0 rounded-xs border-2", checked ? "border-current text-primary" : "border-moon")} />
      {checked && (
        <span className="absolute inset-0 flex text-primary">
          <Icons.FilledCheckmark size="100%" />
        </span>
      )}
    </span>
    <span />
  </label>
);

const Named = ({ point }: { point: ModulePoint }) => (
  <div className="flex items-center gap-1">
    <Mark checked={point.enabled} />
    <div className="relative">
      <div className="flex flex-col">
        <div className="relative flex flex-col">
          <Field value={point.name} />
        </div>
      </div>
    </div>
  </div>
);

function StaticDamperCells({ module }: { module: DamperModule }) {
  const { t } = useTranslation();
  const product = damperModelOptions.find((o) => o.value === module.deviceType);
  return (
    <>
      <Address module={module} />
      <Choice label={product ? t(product.label) : ""} />
      <div className="flex flex-col gap-1">
        {module.dampers.map((d) => (
          <Named key={d.id} point={d} />
        ))}
      </div>
      <Named point={module.alarm} />
      <div className="relative">
        <Field value={formatRanges(module.associatedFirecells)} placeholder={t("component.firecell.select_multiple")} className="w-full" />
      </div>
    </>
  );
}

function StaticIoCells({ module, open }: { module: IoModule | UnknownIoModule; open: boolean }) {
  const { t } = useTranslation();
  const { allowUnreleased } = useWindowConfig();
  const product = module.type === "IO" ? ioModelOptions(allowUnreleased, [module.deviceType as ModelKey]).at(0) : undefined;
  const title = ioConnectionKinds
    .map((kind) => {
      const of = module.connections.filter((c) => c.type === kind);
      if (of.length === 0) return "";
      return `${t("velmora_configurator.io_connections." + kind)} (${of.filter((c) => c.action !== "").length}/${of.length})`;
    })
    .filter(Boolean)
    .join(" ");
  return (
    <>
      <Address module={module} />
      <div className="relative">
        <Choice label={product ? t(product.label) : ""} chosen={!!product} />
      </div>
      <div className="col-span-3">
        <div className="flex items-center gap-1">
          <Icons.ExpandRight className={cx(open && "rotate-90")} />
          {title}
        </div>
        {open && (
          <div className="pl-5">
            <div className="grid grid-cols-3 gap-1">
              <span>{t("velmora_configurator.header.io.function")}</span>
              <span>{t("velmora_configurator.header.io.name")}</span>
              <span>{t("component.firecell.one")}</span>
              {module.connections.map((c) => (
                <div key={c.id} className="contents">
                  <Choice label={connectionActionOptions(c.type, t).find((o) => o.value === c.action)?.label ?? ""} />
                  <div className="relative">
                    <div className="flex flex-col">
                      <div className="relative flex flex-col">
                        <Field value={c.name} placeholder={connectionLabel(c.type, c.position, t)} className="w-full" />
                      </div>
                    </div>
                  </div>
                  <div className="relative">
                    <Field
                      value={formatRanges(c.associatedFirecellIds)}
                      placeholder={t("component.firecell.select_multiple")}
                      className="w-full"
                    />
                  </div>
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
export function StaticModuleCells({ module, connectionsOpen }: { module: ProjectModule; connectionsOpen: boolean }) {
  return module.type === "Damper" ? <StaticDamperCells module={module} /> : <StaticIoCells module={module} open={connectionsOpen} />;
}
