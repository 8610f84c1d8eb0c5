import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  damperModelOptions,
  damperTableHeaders,
  ioConnectionKinds,
  ioModelOptions,
  ioTableHeaders,
  languageOptions,
  maxProjectModules,
  moduleModels,
  moduleTabs,
  pinPattern,
  projectTextPattern,
  watchdogPattern,
  type ModelKey,
} from "../catalogue";
import { AddressInput, Button, ButtonGroup, Checkbox, FireCellPicker, Icons, LargeTooltip, Select, TextInput, cx } from "../kit";
import {
  connectionActionOptions,
  connectionLabel,
  currentProject,
  lastChangeEvent,
  selectDamperFireCellIds,
  selectProjectAddresses,
  shownValidationIssue,
  useProjectStore,
  type ChangeRequest,
  type DamperModule,
  type IoModule,
  type ProjectModule,
  type UnknownIoModule,
  type ValidationIssue,
} from "../project";
import { addressOrder } from "../client";
import { FunctionTestDialog } from "./FunctionTestDialog";
import { CollapsibleSection, ModuleCounts } from "./ModuleCounts";
import { moduleSections, sectionsKey, type GapRow, type ModuleTab, type Section } from "./sections";
import { editorStore } from "./store";

// The module grid of an open project with its side panel: every edit is a change request of the
// window's project store; change events and validation issues scroll to what they concern.

const send = (request: ChangeRequest) => editorStore().changeProject(request);

/** Scrolls an element into the middle of the view (opening a closed section around it) in the next frame. */
function scrollTo(id: string, focus?: "focus" | "select", frames = 10) {
  requestAnimationFrame(() => {
    const el = document.getElementById(id);
    // The element may come only with a later render (of the tab "All" or the side panel that the
    // same event opens): look again for a few frames.
    if (!el) {
      if (frames > 0) scrollTo(id, focus, frames - 1);
      return;
    }
    for (let d = el.closest("details"); d; d = d.parentElement?.closest("details") ?? null) d.open = true;
    el.scrollIntoView?.({ behavior: "smooth", block: "center" });
    if (focus) {
      el.focus();
      if (focus === "select" && el instanceof HTMLInputElement) el.select();
    }
  });
}

const useIssue = () => useProjectStore(editorStore(), shownValidationIssue);

function IssueTip(props: {
  issue?: ValidationIssue;
  show: boolean;
  children: ReactNode;
  placement?: "left" | "right" | "top" | "bottom";
  values?: Record<string, unknown>;
}) {
  const { issue, show, children, placement, values } = props;
  const { t } = useTranslation();
  const enabled = !!issue && show;
  return (
    <LargeTooltip enabled={enabled} placement={placement} content={enabled ? t(issue.message, values) : ""}>
      {children}
    </LargeTooltip>
  );
}

const pointsAt = (issue: ValidationIssue | undefined, type: ValidationIssue["type"], id: string) =>
  issue?.type === type && issue.childIdToFocus === id;

function AddressCell({ module }: { module: ProjectModule }) {
  const issue = useIssue();
  const used = useProjectStore(editorStore(), selectProjectAddresses);
  const model = module.type === "unknownIo" ? undefined : moduleModels[module.deviceType];
  const disabled = useMemo(() => {
    const own = module.address;
    const taken = used.filter((a) => a.group !== own.group || a.station !== own.station);
    return model && !model.highGroupsAllowed ? [...taken, { group: 61 }, { group: 62 }, { group: 63 }] : taken;
  }, [used, module.address, model]);
  const id = module.id + "-address";
  return (
    <IssueTip issue={issue} show={pointsAt(issue, "Address", id)} placement="left">
      <AddressInput
        id={id}
        compact
        damperModule
        value={module.address}
        disabledAddresses={disabled}
        onChange={(address) => send({ type: "changeAddress", moduleId: module.id, address })}
      />
    </IssueTip>
  );
}

function NameField(props: {
  id: string;
  value: string;
  enabled: boolean;
  trim: boolean;
  issue: boolean;
  onEnabled: (on: boolean) => void;
  onName: (name: string) => void;
}) {
  const issue = useIssue();
  return (
    <div className="flex items-center gap-1">
      <Checkbox id={props.id + "-enabled"} checked={props.enabled} onChange={(e) => props.onEnabled(e.currentTarget.checked)} />
      <IssueTip issue={issue} show={props.issue} placement="top">
        <TextInput
          id={props.id + "-name"}
          compact
          maxLength={16}
          trim={props.trim}
          value={props.value}
          onChange={(text) => (text === " " ? props.onEnabled(!props.enabled) : props.onName(text))}
        />
      </IssueTip>
    </div>
  );
}

function DamperModuleRow({ module }: { module: DamperModule }) {
  const issue = useIssue();
  const { t } = useTranslation();
  return (
    <>
      <AddressCell module={module} />
      <Select
        id={module.id + "-product"}
        compact
        options={damperModelOptions.map((o) => ({ ...o, label: t(o.label) }))}
        value={module.deviceType}
        onChange={(newDevice) => send({ type: "changeDeviceType", moduleId: module.id, newDevice })}
      />
      <div className="flex flex-col gap-1">
        {module.dampers.map((d) => (
          <NameField
            key={d.id}
            id={d.id}
            value={d.name}
            enabled={d.enabled}
            trim
            issue={pointsAt(issue, "Damper", d.id + "-name")}
            onEnabled={(enabled) => send({ type: "changeDamperEnabled", moduleId: module.id, damperId: d.id, enabled })}
            onName={(name) => send({ type: "changeDamperName", moduleId: module.id, damperId: d.id, name })}
          />
        ))}
      </div>
      <NameField
        id={module.alarm.id}
        value={module.alarm.name}
        enabled={module.alarm.enabled}
        trim={false}
        issue={pointsAt(issue, "Alarm", module.alarm.id + "-name")}
        onEnabled={(enabled) => send({ type: "changeAlarmPointEnabled", moduleId: module.id, enabled })}
        onName={(name) => send({ type: "changeAlarmPointName", moduleId: module.id, name })}
      />
      <IssueTip issue={issue} show={pointsAt(issue, "FireCell", module.id + "-fire-cells")}>
        <FireCellPicker
          id={module.id + "-fire-cells"}
          value={module.associatedFirecells}
          onSelect={(fireCells) => send({ type: "changeModuleFireCells", moduleId: module.id, fireCells })}
        />
      </IssueTip>
    </>
  );
}

function IoModuleRow({ module }: { module: IoModule | UnknownIoModule }) {
  const { t } = useTranslation();
  const issue = useIssue();
  const damperCells = useProjectStore(editorStore(), selectDamperFireCellIds);
  const disabledCells = useMemo(() => {
    const inUse = new Set(damperCells);
    return new Set(Array.from({ length: 99 }, (_, i) => i + 1).filter((c) => !inUse.has(c)));
  }, [damperCells]);
  const options = module.type === "unknownIo" ? ioModelOptions(module.deviceType) : ioModelOptions();
  const title = ioConnectionKinds
    .map((kind) => {
      const of = module.connections.filter((c) => c.type === kind);
      if (of.length === 0) return "";
      return `${t("velmora_configurator.io_connections." + kind)} (${of.filter((c) => c.action !== "").length}/${of.length})`;
    })
    .filter(Boolean)
    .join(" ");
  const forced = module.connections.some((c) => pointsAt(issue, "IO", c.id + "-name") || pointsAt(issue, "FireCell", c.id + "-fire-cells"));
  return (
    <>
      <AddressCell module={module} />
      <IssueTip issue={issue} show={pointsAt(issue, "ModuleType", module.id + "-product")}>
        <Select
          id={module.id + "-product"}
          compact
          options={options.map((o) => ({ ...o, label: t(o.label) }))}
          value={module.type === "unknownIo" ? undefined : (module.deviceType as ModelKey)}
          onChange={(newDevice) => send({ type: "changeDeviceType", moduleId: module.id, newDevice })}
        />
      </IssueTip>
      <div className="col-span-3">
        <CollapsibleSection initialOpen forceOpen={forced} title={title}>
          <div className="grid grid-cols-3 gap-1">
            <span>{t("velmora_configurator.header.io.function")}</span>
            <span>{t("velmora_configurator.header.io.name")}</span>
            <span>{t("component.firecell.one")}</span>
            {module.connections.map((c) => (
              <div key={c.id} className="contents">
                <Select
                  id={c.id + "-action"}
                  compact
                  options={connectionActionOptions(c.type, t)}
                  value={c.action}
                  onChange={(action) =>
                    send({ type: "changeConnectionAction", moduleId: module.id, connectionId: c.id, action: action as never })
                  }
                />
                <IssueTip issue={issue} show={pointsAt(issue, "IO", c.id + "-name")} placement="top">
                  <TextInput
                    id={c.id + "-name"}
                    compact
                    maxLength={16}
                    labelPlacement="placeholder"
                    label={connectionLabel(c.type, c.position, t)}
                    value={c.name}
                    onChange={(name) => send({ type: "changeConnectionName", moduleId: module.id, connectionId: c.id, name })}
                  />
                </IssueTip>
                <IssueTip
                  issue={issue}
                  show={pointsAt(issue, "FireCell", c.id + "-fire-cells")}
                  values={{ firecell: c.associatedFirecellIds.find((id) => disabledCells.has(id)) ?? "" }}
                >
                  <FireCellPicker
                    id={c.id + "-fire-cells"}
                    value={c.associatedFirecellIds}
                    disabledFireCells={disabledCells}
                    onSelect={(fireCells) =>
                      send({ type: "changeConnectionFireCells", moduleId: module.id, connectionId: c.id, fireCells })
                    }
                  />
                </IssueTip>
              </div>
            ))}
          </div>
        </CollapsibleSection>
      </div>
    </>
  );
}

function ModuleRow({ id, fresh, onAppeared }: { id: string; fresh: boolean; onAppeared: (id: string) => void }) {
  const { t } = useTranslation();
  const module = useProjectStore(editorStore(), (s) => currentProject(s)?.modules.find((m) => m.id === id));
  if (!module) return null;
  return (
    <div className="contents" id={id + "-row"} data-testid="module-row">
      <div
        className={cx("col-span-5 grid grid-cols-subgrid items-start gap-2 rounded bg-white/5 p-1", fresh && "animate-appear")}
        data-new={fresh || undefined}
        onAnimationEnd={(event) => fresh && event.target === event.currentTarget && onAppeared(id)}
      >
        {module.type === "Damper" ? <DamperModuleRow module={module} /> : <IoModuleRow module={module} />}
      </div>
      <button
        id={id + "-remove-button"}
        type="button"
        title={t("velmora_configurator.remove_module")}
        onClick={() => send({ type: "removeModule", moduleId: id })}
      >
        <Icons.LightCross />
      </button>
    </div>
  );
}

function GapRowView({ gap, section }: { gap: GapRow; section: Section["type"] }) {
  const { t } = useTranslation();
  const part = (count: number, key: string) =>
    count ? t(`velmora_configurator.gap.${key}.${count === 1 ? "one" : "plural"}`, { count }) : "";
  const text = [part(gap.damperCount, "hidden_damper"), part(gap.ioCount, "hidden_io"), part(gap.emptyCount, "empty_address")]
    .filter(Boolean)
    .join(", ");
  return (
    <div className="contents" data-testid="gap-row">
      <div className="col-span-5 text-right italic opacity-70">{text}</div>
      <div>
        {gap.emptyAddress && (
          <button
            type="button"
            title="+"
            onClick={() =>
              send({
                type: "addModules",
                deviceType: section === "damperModules" ? "DMA-1_004" : "IOD",
                amount: 1,
                address: gap.emptyAddress,
              })
            }
          >
            +
          </button>
        )}
      </div>
    </div>
  );
}

function AddModuleForm() {
  const { t } = useTranslation();
  const issue = useIssue();
  const count = useProjectStore(editorStore(), (s) => currentProject(s)?.modules.length ?? 0);
  const [model, setModel] = useState<ModelKey>();
  const [qty, setQty] = useState("");
  const [error, setError] = useState<string>();
  const qtyRef = useRef<HTMLInputElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!model) return;
    // A quantity of 0 or below adds nothing: one empty step in the history.
    const typed = Math.trunc(Number(qty));
    const amount = qty === "" || !Number.isFinite(typed) ? 1 : typed;
    const left = maxProjectModules - count;
    const message =
      left <= 0
        ? t("velmora_configurator.add_module.error.reached_max")
        : amount > left
          ? t("velmora_configurator.add_module.error.quantity_left", { qty: left })
          : undefined;
    if (message) {
      // Focus first: moving the focus from the Add button is a blur of the form, which clears
      // the message; set after it, the message stays until the next blur.
      qtyRef.current?.focus();
      setError(message);
      return;
    }
    send({ type: "addModules", deviceType: model, amount });
    setQty("1");
    addRef.current?.focus();
  };
  const options = [...damperModelOptions, ...ioModelOptions()].map((o) => ({ ...o, label: t(o.label) }));
  return (
    // The form shows its own messages: the browser's range check would keep a quantity of 0 from
    // being sent at all.
    <form className="flex items-center gap-2" noValidate onSubmit={submit} onBlur={() => setError(undefined)}>
      <Select
        compact
        placeholder={t("velmora_configurator.select_module")}
        options={options}
        value={model}
        onChange={(m) => {
          setModel(m);
          setQty("1");
          requestAnimationFrame(() => qtyRef.current?.focus());
        }}
      />
      <LargeTooltip enabled={!!error} placement="bottom" content={error ?? ""}>
        <input
          ref={qtyRef}
          id="qty-input"
          type="number"
          min={1}
          className="w-16 rounded border px-1 text-black"
          placeholder={t("velmora_configurator.quantity")}
          value={qty}
          onChange={(e) => setQty(e.currentTarget.value)}
          onFocus={(e) => e.currentTarget.select()}
        />
      </LargeTooltip>
      <IssueTip issue={issue} show={issue?.type === "Modules"} placement="bottom">
        {/* Disabled for the pointer only: a project without modules points at it with the focus. */}
        <Button
          ref={addRef}
          id="add-button"
          type="submit"
          aria-disabled={!model}
          className="aria-disabled:cursor-not-allowed aria-disabled:border-primary-disabled aria-disabled:bg-primary-disabled"
        >
          {t("velmora_configurator.add_module.add")}
        </Button>
      </IssueTip>
    </form>
  );
}

function ProjectSettingsForm() {
  const { t } = useTranslation();
  const issue = useIssue();
  const settings = useProjectStore(editorStore(), (s) => currentProject(s)?.settings);
  if (!settings) return null;
  const at = (field: string) => issue?.type === "ProjectSettings" && issue.field === field;
  return (
    <div className="flex flex-col gap-2">
      <h2 className="font-semibold">{t("velmora_configurator.project_settings_cfg.project")}</h2>
      <IssueTip issue={issue} show={at("Name") && settings.projectName === ""} placement="right">
        <TextInput
          id="Name"
          label={t("velmora_configurator.project_settings_cfg.project_name")}
          maxLength={16}
          trim
          value={settings.projectName}
          errorMessage={
            settings.projectName && !projectTextPattern.test(settings.projectName)
              ? t("velmora_configurator.project_settings_cfg.error.invalid_characters")
              : undefined
          }
          onChange={(name) => send({ type: "changeProjectName", name })}
        />
      </IssueTip>
      <div className="flex items-end gap-1">
        <IssueTip issue={issue} show={at("Watchdog")} placement="right">
          <TextInput
            id="Watchdog"
            type="number"
            label={t("velmora_configurator.project_settings_cfg.watchdog_timeout")}
            maxLength={2}
            trim
            value={settings.watchdogTimeout === undefined ? "" : String(settings.watchdogTimeout)}
            errorMessage={
              settings.watchdogTimeout !== undefined && !watchdogPattern.test(String(settings.watchdogTimeout))
                ? t("velmora_configurator.project_settings_cfg.error.timeout")
                : undefined
            }
            warningMessage={settings.watchdogTimeout === 0 ? t("velmora_configurator.project_settings_cfg.watchdog_warning") : undefined}
            onChange={(text) => {
              const m = /^\d+/.exec(text);
              send({ type: "changeWatchdogTimeout", watchdogTimeout: m ? Number(m[0]) : undefined });
            }}
          />
        </IssueTip>
        <LargeTooltip inline placement="right" content={t("velmora_configurator.project_settings_cfg.watchdog_explanation")}>
          <span id="watchdog-help" className="mb-1 cursor-help rounded-full border px-1.5 text-sm font-bold" tabIndex={0}>
            ?
          </span>
        </LargeTooltip>
      </div>
      <IssueTip issue={issue} show={at("PIN")} placement="right">
        <TextInput
          id="PIN"
          type="number"
          label={t("velmora_configurator.project_settings_cfg.pin_code")}
          maxLength={4}
          value={settings.pin}
          errorMessage={
            settings.pin && !pinPattern.test(settings.pin) ? t("velmora_configurator.project_settings_cfg.error.pin_format") : undefined
          }
          onChange={(pin) => send({ type: "changePin", pin })}
        />
      </IssueTip>
      <Select
        id="Language"
        label={t("velmora_configurator.project_settings_cfg.language")}
        options={languageOptions.map((o) => ({ ...o, label: t(o.label) }))}
        value={settings.language}
        onChange={(language) => send({ type: "changeLanguage", language })}
      />
      <div id="do4">
        <div>{t("velmora_configurator.project_settings_cfg.do4_title")}</div>
        {(["fire", "functionTest", "nightMode", "sumAlarm"] as const).map((flag) => (
          <Checkbox
            key={flag}
            checked={settings.do4[flag]}
            onChange={(e) => send({ type: "changeDo4", do4: { ...settings.do4, [flag]: e.currentTarget.checked } })}
          >
            {t("velmora_configurator.project_settings_cfg.do4." + flag)}
          </Checkbox>
        ))}
      </div>
    </div>
  );
}

function ProjectSummary() {
  const { t } = useTranslation();
  const modules = useProjectStore(editorStore(), (s) => currentProject(s)?.modules ?? []);
  return (
    <div>
      <h2 className="font-semibold">{t("velmora_configurator.overview_total.summary")}</h2>
      <ModuleCounts modules={modules} />
    </div>
  );
}

function ProjectSidePanel({ open, setOpen }: { open: boolean; setOpen: (open: boolean) => void }) {
  const issue = useIssue();
  const locked = issue?.type === "ProjectSettings";
  return (
    <div className="relative flex shrink-0">
      <div
        className={cx("overflow-y-auto transition-all duration-300", open ? "w-72 p-3" : "w-0 overflow-hidden")}
        data-testid="side-panel"
        data-open={open}
      >
        {open && (
          <div className="flex flex-col gap-4">
            <ProjectSettingsForm />
            <FunctionTestDialog />
            <ProjectSummary />
          </div>
        )}
      </div>
      <button type="button" className="self-start rounded-full p-1" disabled={locked} onClick={() => setOpen(!open)} aria-label="panel">
        {open ? <Icons.PanelClose /> : <Icons.PanelOpen />}
      </button>
    </div>
  );
}

const settingsInput: Record<string, string> = {
  projectNameChanged: "Name",
  watchdogTimeoutChanged: "Watchdog",
  pinChanged: "PIN",
  languageChanged: "Language",
  do4Changed: "do4",
};

/** The ids of the modules the last addition brought in, whose rows are highlighted. */
type NewModuleIds = ReadonlySet<string>;

export function ModuleList() {
  const { t } = useTranslation();
  const store = editorStore();
  const [tab, setTab] = useState<ModuleTab>("all");
  const [panelOpen, setPanelOpen] = useState(true);
  const [newModuleIds, setNewModuleIds] = useState<NewModuleIds>(new Set());
  // A row leaves the highlighted set once its appear animation has run.
  const appeared = useCallback(
    (id: string) =>
      setNewModuleIds((ids) => {
        if (!ids.has(id)) return ids;
        const rest = new Set(ids);
        rest.delete(id);
        return rest;
      }),
    [],
  );
  const issue = useIssue();
  const modules = useProjectStore(store, (s) => currentProject(s)?.modules ?? []);
  const event = useProjectStore(store, lastChangeEvent);
  const sections = moduleSections(modules, tab);
  const key = sectionsKey(sections);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const shown = useMemo(() => sections, [key]);

  useEffect(() => {
    if (!event) return;
    const project = currentProject(store.getState());
    const inner = event.type === "undo" ? event.event : event;
    const moduleId = "moduleId" in inner ? inner.moduleId : "moduleIds" in inner ? inner.moduleIds[0] : undefined;
    const module = project?.modules.find((m) => m.id === moduleId);
    if (module && event.type !== "moduleRemoved" && tab !== "all" && tab !== (module.type === "Damper" ? "damperModules" : "ioModules"))
      setTab("all");
    const settings = settingsInput[inner.type];
    if (settings) {
      setPanelOpen(true);
      scrollTo(settings);
      return;
    }
    if (event.type === "undo") {
      const e = event.event;
      if (e.type === "modulesAdded") {
        const sorted = [...(project?.modules ?? [])].sort((a, b) => addressOrder(a.address) - addressOrder(b.address));
        const last = sorted[sorted.length - 1];
        if (last) scrollTo(last.id + "-remove-button");
        return;
      }
      const m = "moduleId" in e ? e.moduleId : "";
      const target: Record<string, string | undefined> = {
        moduleRemoved: m + "-address",
        addressChanged: m + "-address",
        deviceTypeChanged: m + "-product",
        damperEnabledChanged: "damperId" in e ? e.damperId + "-enabled" : undefined,
        damperNameChanged: "damperId" in e ? e.damperId + "-name" : undefined,
        alarmPointEnabledChanged: "alarmPointId" in e ? e.alarmPointId + "-enabled" : undefined,
        alarmPointNameChanged: "alarmPointId" in e ? e.alarmPointId + "-name" : undefined,
        moduleFireCellsChanged: m + "-fire-cells",
        ioNameChanged: "connectionId" in e ? e.connectionId + "-name" : undefined,
        ioActionChanged: "connectionId" in e ? e.connectionId + "-action" : undefined,
        ioFireCellsChanged: "connectionId" in e ? e.connectionId + "-fire-cells" : undefined,
      };
      const id = target[e.type];
      if (id) scrollTo(id);
      return;
    }
    switch (event.type) {
      case "modulesAdded":
        setNewModuleIds(new Set(event.moduleIds));
        if (event.moduleIds[0]) scrollTo(event.moduleIds[0] + "-address");
        break;
      case "moduleRemoved": {
        const removed = addressOrder(event.removedModule.address);
        const order = (m: ProjectModule) => addressOrder(m.address);
        const sorted = [...(project?.modules ?? [])].sort((a, b) => order(a) - order(b));
        const next = sorted.find((m) => order(m) > removed) ?? sorted[sorted.length - 1];
        if (next) scrollTo(next.id + "-remove-button", "focus");
        break;
      }
      case "addressChanged":
        scrollTo(event.moduleId + "-address");
        break;
      case "deviceTypeChanged":
        scrollTo(event.moduleId + "-product");
        break;
      case "damperEnabledChanged":
        scrollTo(event.damperId + "-name", event.enabled ? "select" : undefined);
        break;
      case "damperNameChanged":
        scrollTo(event.damperId + "-name");
        break;
      case "alarmPointEnabledChanged":
        scrollTo(event.alarmPointId + "-name", event.enabled ? "select" : undefined);
        break;
      case "alarmPointNameChanged":
        scrollTo(event.alarmPointId + "-name");
        break;
      case "moduleFireCellsChanged":
        scrollTo(event.moduleId + "-fire-cells");
        break;
      case "ioNameChanged":
        scrollTo(event.connectionId + "-name");
        break;
      case "ioActionChanged":
        scrollTo(event.connectionId + "-name", event.action ? "select" : undefined);
        break;
      case "ioFireCellsChanged":
        scrollTo(event.connectionId + "-fire-cells");
        break;
    }
    // Only a new event is reacted to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [event]);

  useEffect(() => {
    if (!issue) return;
    setTab("all");
    if (issue.type === "Modules") scrollTo("add-button", "focus");
    else if (issue.type === "ProjectSettings") {
      setPanelOpen(true);
      if (issue.field) scrollTo(issue.field, "focus");
    } else if (issue.childIdToFocus) scrollTo(issue.childIdToFocus, "focus");
  }, [issue]);

  return (
    <div className="flex min-h-0 flex-1">
      <ProjectSidePanel open={panelOpen || issue?.type === "ProjectSettings"} setOpen={setPanelOpen} />
      <div className="min-w-0 flex-1 overflow-y-auto p-2">
        <div className="sticky top-0 z-10 flex items-center gap-4 bg-inherit py-1">
          <ButtonGroup options={moduleTabs.map((o) => ({ ...o, label: t(o.label) }))} value={tab} onChange={setTab} disabled={!!issue} />
          <AddModuleForm />
        </div>
        <div className="grid grid-cols-[auto_auto_1fr_auto_auto_auto] items-start gap-x-2 gap-y-1" data-testid="module-grid">
          {shown.map((section, i) =>
            tab !== "all" && tab !== section.type ? null : (
              <div key={i} className="contents" data-section={section.type}>
                {(section.type === "damperModules" ? damperTableHeaders : ioTableHeaders).map((h, j, all) => (
                  <div key={h} className={cx("font-semibold", j === all.length - 1 && section.type === "ioModules" && "col-span-3")}>
                    {t(h)}
                  </div>
                ))}
                <div />
                {section.rows.map((row) =>
                  row.type === "gap" ? (
                    <GapRowView key={row.id} gap={row} section={section.type} />
                  ) : (
                    <ModuleRow key={row.id} id={row.id} fresh={newModuleIds.has(row.id)} onAppeared={appeared} />
                  ),
                )}
              </div>
            ),
          )}
        </div>
      </div>
    </div>
  );
}
