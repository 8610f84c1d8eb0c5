import { memo } from "react";
import { useTranslation } from "react-i18next";
import { languageOptions, pinPattern, projectTextPattern, watchdogPattern } from "../../catalogue";
import { Checkbox, LargeTooltip, Select, TextInput } from "../../kit";
import { selectSettings } from "../../project";
import { useEditor, useEditorStore } from "../store";
import { IssueTip, useIssueOfType } from "./issues";

/** The central unit's settings of the project: name, watchdog, PIN, language and the run-indication relay. */
export const ProjectSettingsForm = memo(function ProjectSettingsForm() {
  const { t } = useTranslation();
  const send = useEditorStore().changeProject;
  const issue = useIssueOfType("ProjectSettings");
  const settings = useEditor(selectSettings);
  if (!settings) return null;
  const at = (field: string) => (issue?.field === field ? issue : undefined);
  return (
    <div className="flex flex-col gap-2">
      <h2 className="font-semibold">{t("velmora_configurator.project_settings_cfg.project")}</h2>
      <IssueTip issue={settings.projectName === "" ? at("Name") : undefined} placement="top">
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
        <IssueTip issue={at("Watchdog")} placement="top">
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
      <IssueTip issue={at("PIN")} placement="top">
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
});
