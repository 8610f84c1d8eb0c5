import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels } from "../catalogue";
import { Icons, cx } from "../kit";
import { projectStatistics, type ProjectModule } from "../project";

/**
 * A details element with a turning arrow; forced open it cannot close, empty it does not change.
 * With `open` it shows that state and tells each toggle (a list that redraws its rows keeps the
 * state of those it drew before), otherwise it starts as `initialOpen`.
 */
export function CollapsibleSection(props: {
  title: ReactNode;
  children?: ReactNode;
  initialOpen?: boolean;
  open?: boolean;
  onToggle?: (open: boolean) => void;
  empty?: boolean;
  forceOpen?: boolean;
  className?: string;
}) {
  const ref = useRef<HTMLDetailsElement>(null);
  useEffect(() => {
    if (props.forceOpen && ref.current) ref.current.open = true;
  }, [props.forceOpen]);
  const fixed = props.empty || props.forceOpen;
  const { onToggle } = props;
  return (
    <details
      ref={ref}
      open={(props.open ?? props.initialOpen) || props.forceOpen}
      className={cx("group", props.className)}
      onToggle={onToggle && ((e) => onToggle(e.currentTarget.open))}
    >
      <summary
        className={cx("flex list-none items-center gap-1", fixed ? "" : "cursor-pointer hover:bg-black/5 active:bg-black/10")}
        onClick={(e) => fixed && e.preventDefault()}
      >
        <Icons.ExpandRight className={cx("transition-transform group-open:rotate-90", fixed && "opacity-50")} />
        {props.title}
      </summary>
      <div className="pl-5">{props.children}</div>
    </details>
  );
}

export function ModuleCounts({
  modules,
  summary = true,
  open = false,
}: {
  modules: readonly ProjectModule[];
  summary?: boolean;
  open?: boolean;
}) {
  const { t } = useTranslation();
  const s = projectStatistics(modules);
  const order = Object.keys(moduleModels);
  const ordered = (counts: Record<string, number>): [string, number][] =>
    Object.entries(counts).sort(([a], [b]) => (a === "unknown" ? -1 : b === "unknown" ? 1 : order.indexOf(a) - order.indexOf(b)));
  const name = (key: string) =>
    key === "unknown"
      ? t("common.vadu.deviceDisplayName.unknownWitoutArticleId")
      : (moduleModels[key as keyof typeof moduleModels]?.dispName ?? key);
  const list = (counts: [string, number][]) => (
    <ul>
      {counts.map(([key, n]) => (
        <li key={key} className="flex justify-between gap-4">
          <span>{name(key)}</span>
          <span>{n}</span>
        </li>
      ))}
    </ul>
  );
  return (
    <div className="flex flex-col gap-1" data-testid="module-counts">
      {summary && (
        <>
          <div>
            {t("velmora_configurator.overview_total.active_dampers")}: <b>{s.dampers}</b>
          </div>
          <div>
            {t("velmora_configurator.overview_total.active_alarms")}: <b>{s.alarms}</b>
          </div>
          <div>
            {t("component.firecell.multiple")}: <b>{s.firecells}</b>
          </div>
        </>
      )}
      <div className="font-semibold">{t("velmora_configurator.overview_total.modules")}</div>
      <CollapsibleSection
        initialOpen={open}
        empty={s.damperModulesLength === 0}
        title={`${t("velmora_configurator.overview_total.damper_modules")}: ${s.damperModulesLength}`}
      >
        {list(ordered(s.damperModulesCount))}
      </CollapsibleSection>
      <CollapsibleSection
        initialOpen={open}
        empty={s.ioModulesLength === 0}
        title={`${t("velmora_configurator.overview_total.io_modules")}: ${s.ioModulesLength}`}
      >
        {list(ordered(s.ioModulesCount))}
      </CollapsibleSection>
    </div>
  );
}
