import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isDamperModel, moduleModels, type ModelKey } from "../catalogue/models";
import { formatHexWords } from "../cfg/codec";
import { displayNameKey } from "../datapoints";
import { RichText } from "../i18n/RichText";
import { Button, Icons, LargeTooltip, Tooltip } from "../kit";
import {
  categoriesOfModels,
  categoryRows,
  isFireCellName,
  modbusAddressing,
  type AddressBase,
  type CentralUnit,
  type ModbusRow,
  type ValueFormat,
} from "./addressing";
import { Referral } from "./References";

// The result page's table: one section per category of the model, one row per value (and fire
// cell) with its unit ID, addresses and bit.

export type BitFormat = "bitNumberBase0" | "bitNumberBase1" | "bitmask";

export interface TableSettings {
  central: CentralUnit;
  model: ModelKey;
  valueFormat: ValueFormat;
  bitFormat: BitFormat;
  hex: boolean;
  /** Read cached status, when offered. */
  readCachedStatus: boolean;
  fireCells: number[];
  slaveAddress: number | undefined;
  base: AddressBase;
}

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
    <Tooltip inline content={tip}>
      <span className="font-bold text-orange-400">?</span>
    </Tooltip>
  );
}

export function ResultTable(settings: TableSettings) {
  const { central, model, valueFormat, bitFormat, hex, readCachedStatus, fireCells, slaveAddress, base } = settings;
  const { t } = useTranslation();
  const [hidden, setHidden] = useState<string[]>([]);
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
    <table className="w-full text-left" data-testid="modbus-table">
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
            {central === "CTR" && isDamperModel(model) && category === "statusBits" && readCachedStatus && !allHidden && (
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
                const row = modbusAddressing({ model, name, valueFormat, readCachedStatus, slaveAddress, base, fireCell });
                return (
                  <tr key={`${name}-${fireCell ?? ""}`} data-name={name}>
                    <td data-cell="name">
                      {nameCell(name, fireCell)}
                      {/* The marks stay on the name's line, a blank before each. */}
                      <span className="whitespace-nowrap">
                        {row.readCode !== undefined && (
                          <>
                            {" "}
                            <Tooltip inline content={t("modbus_helper.value_readable", { readCode: row.readCode })}>
                              <span className="rounded-full border px-1 text-xs" data-mark="read">
                                R
                              </span>
                            </Tooltip>
                          </>
                        )}
                        {row.writeCode !== undefined && (
                          <>
                            {" "}
                            <Tooltip inline content={t("modbus_helper.value_writable", { writeCode: row.writeCode })}>
                              <span className="rounded-full border px-1 text-xs" data-mark="write">
                                W
                              </span>
                            </Tooltip>
                          </>
                        )}
                      </span>
                    </td>
                    <td data-cell="unit-id">
                      {typeof row.realSlaveAddr === "number" ? row.realSlaveAddr : <Marker tip={markerText.missingSlaveAddr} />}
                    </td>
                    <td data-cell="address">{addressCell(row)}</td>
                    {!coil && <td data-cell="bit">{bitCell(row)}</td>}
                    <td>
                      <Button variant="secondary" title={t("common.visualization.hide_value")} onClick={() => setHidden([...hidden, name])}>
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
  );
}
