import { useTranslation } from "react-i18next";
import { buildSettings } from "../buildSettings";
import { isDamperModel, moduleModels, type ModelKey } from "../catalogue/models";
import { FormCard, Link } from "../kit";
import type { CentralUnit } from "./addressing";

// What the result page refers to: the other tools, the online documentation, the gateway's duties
// and the Modbus basics.

const ctrName = moduleModels.CTR.dispName;

/**
 * Where the model's other settings are made: the addressing tool, or the project editor for CTR;
 * a link to the tools page when the build gives its address.
 */
export function Referral({ model }: { model: ModelKey }) {
  const { t } = useTranslation();
  const [key, tool] =
    model === "CTR"
      ? (["modbus_helper.referral_ctr_unit", "tools.project_editor"] as const)
      : isDamperModel(model)
        ? (["modbus_helper.referral_watchdog", "tools.addressing_tool"] as const)
        : (["modbus_helper.referral_input_output", "tools.addressing_tool"] as const);
  return (
    <>
      {t(key, { central: ctrName })} {buildSettings.toolsUrl ? <Link href={buildSettings.toolsUrl}>{t(tool)}</Link> : t(tool)}
    </>
  );
}

/** Whether the build gives the address of the online Modbus documentation. */
export const documentationLinked = buildSettings.modbusDocsUrl !== "";

/** Links into the online Modbus documentation; nothing without its address. */
export function DocumentationLinks() {
  const { t } = useTranslation();
  if (!documentationLinked) return null;
  const link = (anchor: string, key: string, values?: Record<string, unknown>) => (
    <Link href={`${buildSettings.modbusDocsUrl}#${anchor}`}>{t(`modbus_helper.documentation_link.${key}`, values)}</Link>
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
export function GatewayTips() {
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

export function ModbusCheatSheet({ central }: { central: CentralUnit }) {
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
