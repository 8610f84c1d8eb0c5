import { useState } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels, type ModelKey } from "../catalogue/models";
import { RichText } from "../i18n/RichText";
import { AddressInput, Button, FireCellPicker, FormCard, HFlex, LargeTooltip, Radio, ToggleSwitch, type PartialAddress } from "../kit";
import { cachedStatusOffered, modbusSlaveAddress, type CentralUnit, type ValueFormat } from "./addressing";
import { BaseDialog, StatusDialog } from "./HelpDialogs";
import { DocumentationLinks, GatewayTips, ModbusCheatSheet, documentationLinked } from "./References";
import { ResultTable, type BitFormat } from "./ResultTable";
import { useModbusBaseContext } from "./wizard";

// The wizard's last page: the table of the model's values beside the display settings.

export function ResultPage({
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
  const slaveAddress = modbusSlaveAddress(address);
  const coil = valueFormat === "coil";

  return (
    <div className="flex flex-wrap gap-3">
      <div className="min-w-[40rem] flex-1">
        <ResultTable
          central={central}
          model={model}
          valueFormat={valueFormat}
          bitFormat={bitFormat}
          hex={hex}
          readCachedStatus={offered && cached}
          fireCells={fireCells}
          slaveAddress={slaveAddress}
          base={base}
        />
      </div>
      <div className="flex w-80 shrink-0 flex-col gap-3">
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
                {slaveAddress === undefined ? (
                  <>
                    <AddressInput id="modbus-address" compact value={address} onChange={setAddress} />
                    <AddressHelp />
                  </>
                ) : (
                  <LargeTooltip inline placement="bottom-start" fallbackPlacements={["top-start"]} content={<AddressHelp floating />}>
                    <AddressInput id="modbus-address" compact value={address} onChange={setAddress} />
                  </LargeTooltip>
                )}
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
            <div className="flex items-center justify-between gap-2">
              <ToggleSwitch checked={base === 0} onChange={() => setBase(base === 0 ? 1 : 0)}>
                {t(coil ? "modbus_helper.settings.modbus_base_0.coil" : "modbus_helper.settings.modbus_base_0.register")}
              </ToggleSwitch>
              <BaseDialog onChoose={setBase} />
            </div>
            {offered && (
              <div className="flex items-center justify-between gap-2">
                <ToggleSwitch checked={cached} onChange={() => setCached(!cached)}>
                  {t("modbus_helper.module.read_status", { central: moduleModels.CTR.dispName })}
                </ToggleSwitch>
                <StatusDialog onChoose={setCached} />
              </div>
            )}
            <ToggleSwitch checked={hex} onChange={() => setHex(!hex)}>
              {t("modbus_helper.settings.address_format")}
            </ToggleSwitch>
          </div>
        </FormCard>
        {central === "GTW" && <GatewayTips />}
        <ModbusCheatSheet central={central} />
        {documentationLinked && (
          <div className="2xl:hidden" data-testid="modbus-docs-below">
            <DocumentationLinks />
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * What to type into the address field. While the address is missing it stands open under the
 * field, in the settings' own column, and the settings below make room for it: neither the table
 * nor a setting lies under it. With an address it shows while the field is hovered.
 */
function AddressHelp({ floating }: { floating?: boolean }) {
  const text = <RichText i18nKey="modbus_helper.vadu_address_description" />;
  if (floating) return <span data-testid="modbus-address-help">{text}</span>;
  return (
    <div
      role="tooltip"
      data-testid="modbus-address-help"
      className="relative mt-3 whitespace-pre-line rounded-sm bg-moon p-2 text-sm text-gray-dark shadow-lg"
    >
      {/* The arrow up to the field. */}
      <span className="absolute -top-[11px] left-4 h-0 w-0 border-x-[11px] border-b-[11px] border-x-transparent border-b-moon" />
      {text}
    </div>
  );
}
