import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { damperModelOptions } from "../../catalogue";
import { FireCellPicker, Select } from "../../kit";
import type { DamperModule } from "../../project";
import { useEditorStore } from "../store";
import { AddressCell, NameField } from "./fields";
import { IssueTip, useIssueAt } from "./issues";

/** The cells of a damper module's row: address, model, dampers, alarm point and fire cells. */
export const DamperModuleRow = memo(function DamperModuleRow({ module }: { module: DamperModule }) {
  const { t } = useTranslation();
  const store = useEditorStore();
  const send = store.changeProject;
  const moduleId = module.id;
  const fireCellsIssue = useIssueAt("FireCell", moduleId + "-fire-cells");
  const options = useMemo(() => damperModelOptions.map((o) => ({ ...o, label: t(o.label) })), [t]);
  return (
    <>
      <AddressCell module={module} />
      <Select
        id={moduleId + "-product"}
        compact
        options={options}
        value={module.deviceType}
        onChange={(newDevice) => send({ type: "changeDeviceType", moduleId, newDevice })}
      />
      <div className="flex flex-col gap-1">
        {module.dampers.map((d) => (
          <NameField
            key={d.id}
            id={d.id}
            value={d.name}
            enabled={d.enabled}
            trim
            issueType="Damper"
            onEnabled={(enabled) => send({ type: "changeDamperEnabled", moduleId, damperId: d.id, enabled })}
            onName={(name) => send({ type: "changeDamperName", moduleId, damperId: d.id, name })}
          />
        ))}
      </div>
      <NameField
        id={module.alarm.id}
        value={module.alarm.name}
        enabled={module.alarm.enabled}
        trim={false}
        issueType="Alarm"
        onEnabled={(enabled) => send({ type: "changeAlarmPointEnabled", moduleId, enabled })}
        onName={(name) => send({ type: "changeAlarmPointName", moduleId, name })}
      />
      <IssueTip issue={fireCellsIssue}>
        <FireCellPicker
          id={moduleId + "-fire-cells"}
          value={module.associatedFirecells}
          onSelect={(fireCells) => send({ type: "changeModuleFireCells", moduleId, fireCells })}
        />
      </IssueTip>
    </>
  );
});
