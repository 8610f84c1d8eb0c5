import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HashRouter, Route, Routes, useSearchParams } from "react-router-dom";
import { z } from "zod";
import { moduleModels, isDamperModel, type ModelKey } from "../catalogue/models";
import { useSettingsContext } from "../chrome/SettingsContext";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { formatHexWords } from "../cfg/codec";
import { displayNameKey } from "../datapoints";
import { RichText } from "../i18n/RichText";
import { modelPicture, modelPictures } from "../chrome/modelPictures";
import {
  AddressInput,
  Button,
  Card,
  CloseButton,
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogHeading,
  FireCellPicker,
  FormCard,
  HFlex,
  Icons,
  LargeTooltip,
  Link,
  Radio,
  RadioImage,
  ToggleSwitch,
  Tooltip,
  cx,
  type PartialAddress,
} from "../kit";
import { createStrictContext } from "../util/context";
import {
  cachedStatusOffered,
  categoriesOfModels,
  categoryRows,
  isFireCellName,
  modbusAddressing,
  modbusSlaveAddress,
  type AddressBase,
  type CentralUnit,
  type ModbusRow,
  type ValueFormat,
} from "./addressing";
import { addressingToolName, documentationSection, projectEditorName, toolsPageUrl } from "./links";

const centralUnits = ["CTR", "GTW"] as const;
const damperTiles = [
  { model: "DMA-1_004", options: ["DMA-1_015", "DMA-1_021", "DMA-1_022", "DMA-1_108", "DMA-1_109"] },
  { model: "DMA-0_004", options: ["DMA-0_108", "DMA-0_109"] },
] as const;
const ioModels = ["IOA", "IOB", "IOC", "IOD"] as const;
const devices = ["CTR", ...damperTiles.flatMap((d) => [d.model, ...d.options]), ...ioModels] as const;

const central = z.enum(centralUnits);
const device = z.enum(devices);
export const wizardQuery = z.discriminatedUnion("page", [
  z.object({ page: z.literal("centralUnit"), centralUnit: central.optional() }),
  z.object({ page: z.literal("device"), centralUnit: central, device: device.optional() }),
  z.object({ page: z.literal("result"), centralUnit: central, device }),
]);
export type WizardState = z.infer<typeof wizardQuery>;

/** The wizard state of a query; a query that fits no page starts over (and says why when it named a page). */
export function parseWizardQuery(params: URLSearchParams): WizardState {
  const raw = Object.fromEntries(params);
  const parsed = wizardQuery.safeParse(raw);
  if (parsed.success) return parsed.data;
  if ("page" in raw) console.error("Parse failure: " + parsed.error.message);
  return { page: "centralUnit" };
}

const [ModbusBaseContext, useModbusBaseContext] = createStrictContext<[AddressBase, (base: AddressBase) => void]>("ModbusBaseContext");
export { useModbusBaseContext };

/** The window of the mode "modbus-helper". */
export function ModbusHelperWindow() {
  const { t, i18n } = useTranslation();
  const { setTitle } = useWindowChromeContext();
  const { setEnabled } = useSettingsContext();
  useEffect(() => setEnabled(true), [setEnabled]);
  useEffect(() => setTitle(t("modbus_helper.app_title")), [i18n.language, setTitle, t]);
  return (
    <HashRouter>
      <Routes>
        <Route path="*" element={<ModbusHelperWizard />} />
      </Routes>
    </HashRouter>
  );
}

export function ModbusHelperWizard() {
  const [params, setParams] = useSearchParams();
  const state = parseWizardQuery(params);
  const base = useState<AddressBase>(1);
  // The device chosen last: the query of the central-unit page leaves it out, the way back to the
  // device page brings it back (not CTR behind the gateway, whose device page does not offer it).
  const lastDevice = useRef<ModelKey>();
  if (state.page !== "centralUnit" && state.device) lastDevice.current = state.device;
  const keptDevice = (c: CentralUnit) => (c === "GTW" && lastDevice.current === "CTR" ? undefined : lastDevice.current);
  const go = (next: { page: WizardState["page"]; centralUnit?: CentralUnit; device?: ModelKey }) => {
    const query: Record<string, string> = { page: next.page };
    if (next.centralUnit) query.centralUnit = next.centralUnit;
    if (next.device && next.page !== "centralUnit") query.device = next.device;
    setParams(query);
  };
  return (
    <ModbusBaseContext.Provider value={base}>
      <div className="flex gap-6 p-3" data-testid="modbus-helper" data-page={state.page}>
        <aside className={cx("hidden w-48 shrink-0", state.page === "result" ? "2xl:block" : "lg:block")} data-testid="modbus-docs-column">
          <DocumentationLinks />
        </aside>
        <div className="min-w-0 flex-1">
          {state.page === "centralUnit" && (
            <CentralUnitPage chosen={state.centralUnit} onSubmit={(c) => go({ page: "device", centralUnit: c, device: keptDevice(c) })} />
          )}
          {state.page === "device" && (
            <DevicePage
              central={state.centralUnit}
              chosen={state.device}
              onBack={() => go({ page: "centralUnit", centralUnit: state.centralUnit })}
              onSubmit={(d) => go({ page: "result", centralUnit: state.centralUnit, device: d })}
            />
          )}
          {state.page === "result" && (
            <ResultPage
              key={`${state.centralUnit}-${state.device}`}
              central={state.centralUnit}
              model={state.device}
              onBack={() => go({ page: "device", centralUnit: state.centralUnit, device: state.device })}
              onRestart={() => {
                lastDevice.current = undefined;
                go({ page: "centralUnit" });
              }}
            />
          )}
        </div>
      </div>
    </ModbusBaseContext.Provider>
  );
}

/** A choice that submits itself after 300 ms, or at once when it was already the choice. */
function useAutoSubmit<T>(chosen: T | undefined, submit: (value: T) => void) {
  const [choice, setChoice] = useState(chosen);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const choose = (value: T) => {
    clearTimeout(timer.current);
    if (value === choice) return submit(value);
    setChoice(value);
    timer.current = setTimeout(() => submit(value), 300);
  };
  return [choice, choose] as const;
}

function Tile({
  model,
  checked,
  onChoose,
  description,
}: {
  model: ModelKey;
  checked: boolean;
  onChoose: () => void;
  description?: string;
}) {
  const { t } = useTranslation();
  const Picture = modelPictures[modelPicture({ type: "ok", value: model }, "unit", { group: 0, station: 1 })];
  return (
    <div className="w-56 rounded-md border border-moon-thin p-3" data-testid={`tile-${model}`}>
      <RadioImage title={moduleModels[model].dispName} checked={checked} onChange={onChoose} onClick={onChoose}>
        <Picture />
        <span className="text-center text-sm">{description ?? t(`common.vadu.device.${model}.description`)}</span>
      </RadioImage>
    </div>
  );
}

function CentralUnitPage({ chosen, onSubmit }: { chosen?: CentralUnit; onSubmit: (c: CentralUnit) => void }) {
  const { t } = useTranslation();
  const [choice, choose] = useAutoSubmit(chosen, onSubmit);
  return (
    <div>
      <h2 className="mb-3 text-xl">{t("modbus_helper.central_title")}?</h2>
      <Card>
        <HFlex>
          {centralUnits.map((c) => (
            <Tile key={c} model={c} checked={choice === c} onChoose={() => choose(c)} />
          ))}
        </HFlex>
      </Card>
      <HFlex className="mt-3">
        <Button disabled={!choice} onClick={() => choice && onSubmit(choice)}>
          {t("common.button.continue")}
        </Button>
      </HFlex>
    </div>
  );
}

function DevicePage({
  central,
  chosen,
  onBack,
  onSubmit,
}: {
  central: CentralUnit;
  chosen?: ModelKey;
  onBack: () => void;
  onSubmit: (d: ModelKey) => void;
}) {
  const { t } = useTranslation();
  const [choice, choose] = useAutoSubmit<ModelKey>(chosen, onSubmit);
  const categoryList = (models: readonly ModelKey[]) => (
    <ul className="w-48 font-bold">
      {categoriesOfModels(models).map((c) => (
        <li key={c}>{t(`modbus_helper.category_displayname.${c}`)}</li>
      ))}
    </ul>
  );
  return (
    <div className="flex flex-col gap-3">
      <h2 className="text-xl">{t("modbus_helper.module.module_title")}?</h2>
      {central === "CTR" && (
        <FormCard title={t("modbus_helper.module.system_firecell")}>
          <HFlex>
            {categoryList(["CTR"])}
            <Tile
              model="CTR"
              checked={choice === "CTR"}
              onChoose={() => choose("CTR")}
              description={t("modbus_helper.ctr_unit_module_description")}
            />
          </HFlex>
        </FormCard>
      )}
      <FormCard title={t("modbus_helper.module.damper")}>
        <HFlex>
          {categoryList(damperTiles.flatMap((d) => [d.model, ...d.options]))}
          {damperTiles.map((d) => (
            <div key={d.model}>
              <Tile model={d.model} checked={choice === d.model} onChoose={() => choose(d.model)} />
              <hr className="my-2 border-moon-thin" />
              <p className="text-sm font-bold">{t("modbus_helper.device_options")}</p>
              {d.options.map((o) => (
                <Radio key={o} name="device-option" checked={choice === o} onChange={() => choose(o)}>
                  {moduleModels[o].dispName} <span className="text-sm text-moon/70">{t(`common.vadu.device.${o}.description`)}</span>
                </Radio>
              ))}
            </div>
          ))}
        </HFlex>
      </FormCard>
      <FormCard title={t("modbus_helper.module.io")}>
        <HFlex>
          {categoryList(ioModels)}
          {ioModels.map((m) => (
            <Tile key={m} model={m} checked={choice === m} onChoose={() => choose(m)} />
          ))}
        </HFlex>
      </FormCard>
      <HFlex>
        <Button variant="secondary" onClick={onBack}>
          {t("common.button.back")}
        </Button>
        <Button disabled={!choice} onClick={() => choice && onSubmit(choice)}>
          {t("common.button.continue")}
        </Button>
      </HFlex>
    </div>
  );
}

type BitFormat = "bitNumberBase0" | "bitNumberBase1" | "bitmask";

/** The grey "$" in front of a hexadecimal value. */
function HexMark() {
  const { t } = useTranslation();
  return (
    <Tooltip inline content={t("modbus_helper.hexadecimal_value")}>
      <span className="text-moon/50">$</span>
    </Tooltip>
  );
}

function Marker({ tip }: { tip: string }) {
  return (
    <Tooltip content={tip}>
      <span className="font-bold text-orange-400">?</span>
    </Tooltip>
  );
}

function ResultPage({
  central,
  model,
  onBack,
  onRestart,
}: {
  central: CentralUnit;
  model: ModelKey;
  onBack: () => void;
  onRestart: () => void;
}) {
  const { t } = useTranslation();
  const [base, setBase] = useModbusBaseContext();
  const [valueFormat, setValueFormat] = useState<ValueFormat>("register");
  const [bitFormat, setBitFormat] = useState<BitFormat>("bitNumberBase0");
  const [hex, setHex] = useState(false);
  const offered = cachedStatusOffered(central, model);
  const [cached, setCached] = useState(offered);
  const [fireCells, setFireCells] = useState<number[]>([]);
  const [address, setAddress] = useState<PartialAddress>(model === "CTR" ? { group: 0, station: 60 } : {});
  const [hidden, setHidden] = useState<string[]>([]);
  const slaveAddress = modbusSlaveAddress(address);
  const coil = valueFormat === "coil";
  const markerText = {
    missingSlaveAddr: t("modbus_helper.error.vadu_address_missing"),
    missingFireCell: t("modbus_helper.error.firecells_missing"),
    readingFullParamAsCoil: t("modbus_helper.error.cant_read_as_coil"),
  };
  const sections = useMemo(
    () =>
      categoriesOfModels([model])
        .map((c) => ({ category: c, names: categoryRows(c, model, central) }))
        .filter((s) => s.names.length > 0),
    [model, central],
  );

  const nameText = (name: string, fireCell?: number) => {
    if (isFireCellName(name))
      return `${t(`modbus_helper.firecell_data_point.display_name.${name}`)}${fireCell === undefined ? "" : ` ${fireCell}`}`;
    const { key, numbers } = displayNameKey(name);
    return t([`modbus_helper.data_point.display_name.${key}`, `data_point.display_name.${key}`], { numbers });
  };
  const descriptionText = (name: string) => {
    if (isFireCellName(name)) return t(`modbus_helper.firecell_data_point.description.${name}`);
    const { key, numbers } = displayNameKey(name);
    return t(`modbus_helper.data_point.description.${key}`, { numbers, defaultValue: "" });
  };
  const nameCell = (name: string, fireCell?: number) => {
    const description = descriptionText(name);
    const text = nameText(name, fireCell);
    return description ? (
      <LargeTooltip inline placement="right" fallbackPlacements={["bottom", "top"]} content={description}>
        {text}
      </LargeTooltip>
    ) : (
      text
    );
  };
  const addressCell = (row: ModbusRow): ReactNode =>
    typeof row.addresses === "string" ? (
      <Marker tip={markerText[row.addresses]} />
    ) : (
      <>
        {hex && <HexMark />}
        {row.addresses.map((a) => (hex ? a.toString(16).toUpperCase() : String(a))).join(", ")}
      </>
    );
  const bitCell = (row: ModbusRow): ReactNode => {
    const b = row.bitOffset;
    if (b === "noBitOffsetForCoil") return "";
    if (b === "noBitOffsetForFullParam")
      return (
        <Tooltip inline content={t("modbus_helper.value_full_registry")}>
          <span className="text-moon/50">n/a</span>
        </Tooltip>
      );
    if (b === "missingFireCell") return <Marker tip={markerText.missingFireCell} />;
    if (bitFormat === "bitmask")
      return (
        <>
          <HexMark />
          {formatHexWords(1 << b, "")}
        </>
      );
    return String(bitFormat === "bitNumberBase1" ? b + 1 : b);
  };

  return (
    <div className="flex flex-wrap gap-3">
      <table className="min-w-[40rem] text-left" data-testid="modbus-table">
        <caption className="mb-2 text-left">
          <RichText
            i18nKey="modbus_helper.modbus_values"
            values={{ module: moduleModels[model].dispName, central: moduleModels[central].dispName }}
          />
        </caption>
        <thead>
          <tr>
            <th>
              <Tooltip inline content={t("modbus_helper.value_description")}>
                {t("modbus_helper.header.value")}
              </Tooltip>
            </th>
            <th>
              <Tooltip inline content={t("modbus_helper.unit_id_description")}>
                {t("modbus_helper.header.unit_id")}
              </Tooltip>
            </th>
            <th>{coil ? t("modbus_helper.header.coil") : t("modbus_helper.header.register")}</th>
            {!coil && <th>{bitFormat === "bitmask" ? t("modbus_helper.header.bitmask") : t("modbus_helper.header.bit")}</th>}
            <th />
          </tr>
        </thead>
        {sections.map(({ category, names }) => {
          const allHidden = names.every((n) => hidden.includes(n));
          const hiddenHere = names.filter((n) => hidden.includes(n));
          return (
            <tbody key={category} data-category={category}>
              <tr>
                <th colSpan={4} className="pt-3">
                  {t(`modbus_helper.category_displayname.${category}`)}
                </th>
                <td>
                  <Button
                    variant="secondary"
                    title={allHidden ? t("common.visualization.show_group") : t("common.visualization.hide_group")}
                    onClick={() => setHidden(allHidden ? hidden.filter((n) => !names.includes(n)) : [...new Set([...hidden, ...names])])}
                  >
                    {allHidden ? <Icons.Show size={16} /> : <Icons.Hide size={16} />}
                  </Button>
                </td>
              </tr>
              {central === "CTR" && isDamperModel(model) && category === "statusBits" && cached && !allHidden && (
                <tr>
                  <td colSpan={5}>
                    <span className="inline-flex items-center gap-1" data-testid="modbus-silent-note">
                      <Icons.Info className="shrink-0" />
                      {t("modbus_helper.ctr_unit_status_bits_silent_info")}
                    </span>
                  </td>
                </tr>
              )}
              {names
                .filter((n) => !hidden.includes(n))
                .flatMap((name): [string, number | undefined][] =>
                  isFireCellName(name) && fireCells.length > 0 ? fireCells.map((f) => [name, f]) : [[name, undefined]],
                )
                .map(([name, fireCell]) => {
                  const row = modbusAddressing({
                    model,
                    name,
                    valueFormat,
                    readCachedStatus: offered && cached,
                    slaveAddress,
                    base,
                    fireCell,
                  });
                  return (
                    <tr key={`${name}-${fireCell ?? ""}`} data-name={name}>
                      <td>
                        {nameCell(name, fireCell)}
                        {row.readCode !== undefined && (
                          <Tooltip content={t("modbus_helper.value_readable", { readCode: row.readCode })}>
                            <span className="ml-1 rounded-full border px-1 text-xs">R</span>
                          </Tooltip>
                        )}
                        {row.writeCode !== undefined && (
                          <Tooltip content={t("modbus_helper.value_writable", { writeCode: row.writeCode })}>
                            <span className="ml-1 rounded-full border px-1 text-xs">W</span>
                          </Tooltip>
                        )}
                      </td>
                      <td data-cell="unit-id">
                        {typeof row.realSlaveAddr === "number" ? row.realSlaveAddr : <Marker tip={markerText.missingSlaveAddr} />}
                      </td>
                      <td data-cell="address">{addressCell(row)}</td>
                      {!coil && <td data-cell="bit">{bitCell(row)}</td>}
                      <td>
                        <Button
                          variant="secondary"
                          title={t("common.visualization.hide_value")}
                          onClick={() => setHidden([...hidden, name])}
                        >
                          <Icons.Hide size={16} />
                        </Button>
                      </td>
                    </tr>
                  );
                })}
              {hiddenHere.length > 0 && !allHidden && (
                <tr>
                  <td colSpan={5}>
                    <Button
                      variant="secondary"
                      title={t("common.visualization.show_hidden")}
                      onClick={() => setHidden(hidden.filter((n) => !names.includes(n)))}
                    >
                      {t(hiddenHere.length === 1 ? "common.visualization.hidden_value" : "common.visualization.hidden_values", {
                        value: hiddenHere.length,
                      })}
                    </Button>
                  </td>
                </tr>
              )}
            </tbody>
          );
        })}
        <tbody>
          <tr>
            <td colSpan={5} className="whitespace-pre-line pt-4" data-testid="modbus-referral">
              <Referral model={model} />
            </td>
          </tr>
        </tbody>
      </table>
      <div className="flex w-80 flex-col gap-3">
        <HFlex>
          <Button variant="secondary" onClick={onBack}>
            {t("common.button.back")}
          </Button>
          <Button variant="secondary" onClick={onRestart}>
            {t("common.button.restart")}
          </Button>
        </HFlex>
        <FormCard title={t("modbus_helper.cheat_sheet.display_settings")}>
          <div className="flex flex-col gap-2">
            {model === "CTR" ? (
              <label>
                {t("component.firecell.multiple")}
                <FireCellPicker value={fireCells} onSelect={setFireCells} />
              </label>
            ) : (
              <div>
                <span>{t("modbus_helper.vadu_address_value")}</span>{" "}
                <LargeTooltip
                  enabled={slaveAddress === undefined ? true : "hover"}
                  content={
                    <span data-testid="modbus-address-help">
                      <RichText i18nKey="modbus_helper.vadu_address_description" />
                    </span>
                  }
                >
                  <AddressInput id="modbus-address" compact value={address} onChange={setAddress} />
                </LargeTooltip>
              </div>
            )}
            <p>{t("modbus_helper.settings.param_format")}</p>
            <Radio name="value-format" checked={!coil} onChange={() => setValueFormat("register")}>
              {t("modbus_helper.register")}
            </Radio>
            <Radio name="value-format" checked={coil} onChange={() => setValueFormat("coil")}>
              {t("modbus_helper.coils")}
            </Radio>
            <p>{t("modbus_helper.settings.bit_format")}</p>
            {(
              [
                ["bitmask", "modbus_helper.bit.mask"],
                ["bitNumberBase0", "modbus_helper.bit.bit_0_to_15"],
                ["bitNumberBase1", "modbus_helper.bit.bit_1_to_16"],
              ] as const
            ).map(([format, key]) => (
              <Radio key={format} name="bit-format" disabled={coil} checked={bitFormat === format} onChange={() => setBitFormat(format)}>
                {t(key)}
              </Radio>
            ))}
            <HFlex className="items-center gap-2">
              <ToggleSwitch checked={base === 0} onChange={() => setBase(base === 0 ? 1 : 0)}>
                {t(coil ? "modbus_helper.settings.modbus_base_0.coil" : "modbus_helper.settings.modbus_base_0.register")}
              </ToggleSwitch>
              <BaseDialog onChoose={setBase} />
            </HFlex>
            {offered && (
              <HFlex className="items-center gap-2">
                <ToggleSwitch checked={cached} onChange={() => setCached(!cached)}>
                  {t("modbus_helper.module.read_status", { central: moduleModels.CTR.dispName })}
                </ToggleSwitch>
                <StatusDialog onChoose={setCached} />
              </HFlex>
            )}
            <ToggleSwitch checked={hex} onChange={() => setHex(!hex)}>
              {t("modbus_helper.settings.address_format")}
            </ToggleSwitch>
          </div>
        </FormCard>
        {central === "GTW" && <GatewayTips />}
        <ModbusCheatSheet central={central} />
        <div className="2xl:hidden" data-testid="modbus-docs-below">
          <DocumentationLinks />
        </div>
      </div>
    </div>
  );
}

const ctrName = moduleModels.CTR.dispName;

/** A round "?" that opens a help dialog; the dialog closes on Escape, outside and with its cross. */
function HelpButton({ title, children }: { title: string; children: ReactNode }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <button
        type="button"
        aria-label={title}
        onClick={() => setOpen(true)}
        className="flex h-5 w-5 items-center justify-center rounded-full border border-moon text-xs font-bold text-moon hover:bg-moon-thin"
      >
        ?
      </button>
      <DialogContent className="w-[28rem]">
        <div className="flex items-start justify-between gap-3">
          <DialogHeading>{title}</DialogHeading>
          <CloseButton title={t("common.button.close")} onClick={() => setOpen(false)} />
        </div>
        {children}
      </DialogContent>
    </Dialog>
  );
}

/** How PLCs count addresses, and a choice of the base. */
function BaseDialog({ onChoose }: { onChoose: (base: AddressBase) => void }) {
  const { t } = useTranslation();
  return (
    <HelpButton title={t("modbus_helper.modbus_base")}>
      <DialogDescription>{t("modbus_helper.modbus_base_help.description")}</DialogDescription>
      <ul className="mb-3 list-disc pl-5">
        <li>
          <RichText i18nKey="modbus_helper.modbus_base_help.tip1" />
        </li>
        <li>{t("modbus_helper.modbus_base_help.tip2")}</li>
      </ul>
      <HFlex className="justify-end">
        <DialogClose onClick={() => onChoose(0)}>{t("modbus_helper.base_0")}</DialogClose>
        <DialogClose onClick={() => onChoose(1)}>{t("modbus_helper.base_1")}</DialogClose>
      </HFlex>
    </HelpButton>
  );
}

/** Where the status flags of damper modules are read from, and a choice of the two. */
function StatusDialog({ onChoose }: { onChoose: (cached: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <HelpButton title={t("modbus_helper.module.reading_status")}>
      <DialogDescription>{t("modbus_helper.cached_status_help.description", { central: ctrName })}</DialogDescription>
      <ul className="mb-3 list-disc pl-5">
        <li>
          <RichText i18nKey="modbus_helper.cached_status_help.tip1" values={{ central: ctrName }} />
        </li>
        <li>
          <RichText i18nKey="modbus_helper.cached_status_help.tip2" values={{ central: ctrName }} />
        </li>
      </ul>
      <HFlex className="justify-end">
        <DialogClose onClick={() => onChoose(true)}>{ctrName}</DialogClose>
        <DialogClose onClick={() => onChoose(false)}>{t("modbus_helper.module.value")}</DialogClose>
      </HFlex>
    </HelpButton>
  );
}

/** Where the model's other settings are made: the addressing tool, or the project editor for CTR. */
function Referral({ model }: { model: ModelKey }) {
  const { t } = useTranslation();
  const [key, tool] =
    model === "CTR"
      ? (["modbus_helper.referral_ctr_unit", projectEditorName] as const)
      : isDamperModel(model)
        ? (["modbus_helper.referral_watchdog", addressingToolName] as const)
        : (["modbus_helper.referral_input_output", addressingToolName] as const);
  return (
    <>
      {t(key, { central: ctrName })} <Link href={toolsPageUrl}>{tool}</Link>
    </>
  );
}

/** Links into the online Modbus documentation. */
function DocumentationLinks() {
  const { t } = useTranslation();
  const link = (anchor: string, key: string, values?: Record<string, unknown>) => (
    <Link href={documentationSection(anchor)}>{t(`modbus_helper.documentation_link.${key}`, values)}</Link>
  );
  return (
    <nav className="flex flex-col gap-1 text-sm" aria-label={t("modbus_helper.documentation_link.documentation")}>
      <span className="text-base font-bold">{link("documentation", "documentation")}</span>
      {link("gateway", "gtw_module", { device: moduleModels.GTW.dispName })}
      {link("connection", "connection")}
      {link("device-id", "device_id")}
      {link("modbus-registers", "modbus_register")}
      <div className="flex flex-col gap-1 pl-4">
        {link("coils", "coils")}
        {link("base", "1_0_base")}
        {link("eeprom", "eeprom")}
      </div>
      {link("error-handling", "error_handling")}
    </nav>
  );
}

/** What the parent system has to do for damper control through the gateway. */
function GatewayTips() {
  const { t } = useTranslation();
  return (
    <FormCard title={t("modbus_helper.gtw_tips.title")}>
      <p>{t("modbus_helper.gtw_tips.intro")}</p>
      <ol className="list-decimal pl-5">
        <li>{t("modbus_helper.gtw_tips.step1")}</li>
        <li>{t("modbus_helper.gtw_tips.step2")}</li>
      </ol>
      <p>{t("modbus_helper.gtw_tips.loop_description")}</p>
    </FormCard>
  );
}

function ModbusCheatSheet({ central }: { central: CentralUnit }) {
  const { t } = useTranslation();
  const key = (k: string) => t(`modbus_helper.cheat_sheet.${k}`);
  const groups: [string, [string, string, boolean?][]][] = [
    [
      "default_settings",
      [
        ["ip_address", "192.168.0.234"],
        ["port", "502"],
      ],
    ],
    [
      "function_codes",
      [
        ["read_coil", "01 (hex 01)", true],
        ["read_register", "03 (hex 03)"],
        ["write_coil", "05 (hex 05)", true],
        ["write_register", "06 (hex 06)"],
        ["write_multiple_coils", "15 (hex 0F)", true],
        ["write_multiple_registers", "16 (hex 10)"],
      ],
    ],
    [
      "error_codes",
      [
        ["module_not_responding", "11 (hex 0B)"],
        ["invalid_function", "01 (hex 01)"],
        ["invalid_address", "02 (hex 02)"],
        ["invalid_value", "03 (hex 03)"],
      ],
    ],
  ];
  return (
    <FormCard title={key("modbus_communication")}>
      {groups.map(([group, lines]) => (
        <div key={group} className="mb-2">
          <p className="font-bold">{key(group)}</p>
          {lines
            .filter(([, , coilOnly]) => !(coilOnly && central === "GTW"))
            .map(([label, value]) => (
              <p key={label} className="flex justify-between">
                <span>{key(label)}</span>
                <span>{value}</span>
              </p>
            ))}
        </div>
      ))}
    </FormCard>
  );
}
