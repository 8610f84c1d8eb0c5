import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { ioConnectionKinds, ioModelOptions, type ModelKey } from "../../catalogue";
import { useWindowConfig } from "../../chrome/WindowConfigContext";
import { FireCellPicker, Select, TextInput } from "../../kit";
import {
  connectionActionOptions,
  connectionLabel,
  selectDamperFireCellIds,
  shownValidationIssue,
  type IoConnection,
  type IoModule,
  type UnknownIoModule,
} from "../../project";
import { CollapsibleSection } from "../ModuleCounts";
import { useEditor, useEditorShallow, useEditorStore } from "../store";
import { AddressCell } from "./fields";
import { IssueTip, useIssueAt } from "./issues";

const fireCellNumbers = Array.from({ length: 99 }, (_, i) => i + 1);

/** One connection's line: its function, name and fire cells. Redrawn only when the connection changes. */
const ConnectionLine = memo(function ConnectionLine({
  moduleId,
  connection: c,
  disabledCells,
}: {
  moduleId: string;
  connection: IoConnection;
  disabledCells: ReadonlySet<number>;
}) {
  const { t } = useTranslation();
  const send = useEditorStore().changeProject;
  const nameIssue = useIssueAt("IO", c.id + "-name");
  const cellsIssue = useIssueAt("FireCell", c.id + "-fire-cells");
  const options = useMemo(() => connectionActionOptions(c.type, t), [c.type, t]);
  return (
    <div className="contents">
      <Select
        id={c.id + "-action"}
        compact
        options={options}
        value={c.action}
        onChange={(action) => send({ type: "changeConnectionAction", moduleId, connectionId: c.id, action: action as never })}
      />
      <IssueTip issue={nameIssue} placement="top">
        <TextInput
          id={c.id + "-name"}
          compact
          maxLength={16}
          labelPlacement="placeholder"
          label={connectionLabel(c.type, c.position, t)}
          value={c.name}
          onChange={(name) => send({ type: "changeConnectionName", moduleId, connectionId: c.id, name })}
        />
      </IssueTip>
      <IssueTip issue={cellsIssue} values={{ firecell: c.associatedFirecellIds.find((id) => disabledCells.has(id)) ?? "" }}>
        <FireCellPicker
          id={c.id + "-fire-cells"}
          value={c.associatedFirecellIds}
          disabledFireCells={disabledCells}
          onSelect={(fireCells) => send({ type: "changeConnectionFireCells", moduleId, connectionId: c.id, fireCells })}
        />
      </IssueTip>
    </div>
  );
});

/** The cells of an I/O module's row: address, model and the collapsible list of its connections. */
export const IoModuleRow = memo(function IoModuleRow({
  module,
  open,
  onToggle,
}: {
  module: IoModule | UnknownIoModule;
  /** Whether the list of connections is open (the user may close it). */
  open: boolean;
  onToggle: (moduleId: string, open: boolean) => void;
}) {
  const { t } = useTranslation();
  const send = useEditorStore().changeProject;
  const productIssue = useIssueAt("ModuleType", module.id + "-product");
  // Fire cells without a damper module cannot be chosen for a connection.
  const damperCells = useEditorShallow(selectDamperFireCellIds);
  const disabledCells = useMemo(() => {
    const inUse = new Set(damperCells);
    return new Set(fireCellNumbers.filter((c) => !inUse.has(c)));
  }, [damperCells]);
  // The connections stay open while the shown issue points at one of them.
  const forced = useEditor((s) => {
    const issue = shownValidationIssue(s);
    return (
      !!issue &&
      module.connections.some(
        (c) =>
          (issue.type === "IO" && issue.childIdToFocus === c.id + "-name") ||
          (issue.type === "FireCell" && issue.childIdToFocus === c.id + "-fire-cells"),
      )
    );
  });
  const unknown = module.type === "unknownIo";
  const { allowUnreleased } = useWindowConfig();
  const options = useMemo(
    () =>
      (unknown ? ioModelOptions(allowUnreleased, module.deviceType as ModelKey[]) : ioModelOptions(allowUnreleased)).map((o) => ({
        ...o,
        label: t(o.label),
      })),
    [unknown, allowUnreleased, module.deviceType, t],
  );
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
      <AddressCell module={module} />
      <IssueTip issue={productIssue}>
        <Select
          id={module.id + "-product"}
          compact
          options={options}
          value={unknown ? undefined : (module.deviceType as ModelKey)}
          onChange={(newDevice) => send({ type: "changeDeviceType", moduleId: module.id, newDevice })}
        />
      </IssueTip>
      <div className="col-span-3">
        <CollapsibleSection open={open} onToggle={(value) => onToggle(module.id, value)} forceOpen={forced} title={title}>
          <div className="grid grid-cols-3 gap-1">
            <span>{t("velmora_configurator.header.io.function")}</span>
            <span>{t("velmora_configurator.header.io.name")}</span>
            <span>{t("component.firecell.one")}</span>
            {module.connections.map((c) => (
              <ConnectionLine key={c.id} moduleId={module.id} connection={c} disabledCells={disabledCells} />
            ))}
          </div>
        </CollapsibleSection>
      </div>
    </>
  );
});
