import { useMemo } from "react";
import { moduleModels } from "../../catalogue";
import { AddressInput, Checkbox, TextInput } from "../../kit";
import { selectProjectAddresses, type ProjectModule, type ValidationIssue } from "../../project";
import { useEditorShallow, useEditorStore } from "../store";
import { IssueTip, useIssueAt } from "./issues";

// The inputs that damper and I/O module rows share: the address and a switchable name.

const highGroups = [{ group: 61 }, { group: 62 }, { group: 63 }];

export function AddressCell({ module }: { module: ProjectModule }) {
  const store = useEditorStore();
  const id = module.id + "-address";
  const issue = useIssueAt("Address", id);
  // The same list while no module's address changes, so that other edits leave this cell alone.
  const used = useEditorShallow(selectProjectAddresses);
  const model = module.type === "unknownIo" ? undefined : moduleModels[module.deviceType];
  const disabled = useMemo(() => {
    const own = module.address;
    const taken = used.filter((a) => a.group !== own.group || a.station !== own.station);
    return model && !model.highGroupsAllowed ? [...taken, ...highGroups] : taken;
  }, [used, module.address, model]);
  return (
    <IssueTip issue={issue} placement="left">
      <AddressInput
        id={id}
        compact
        damperModule
        value={module.address}
        disabledAddresses={disabled}
        onChange={(address) => store.changeProject({ type: "changeAddress", moduleId: module.id, address })}
      />
    </IssueTip>
  );
}

/** A check box holding a name field: a damper's or the alarm point's. */
export function NameField(props: {
  id: string;
  value: string;
  enabled: boolean;
  trim: boolean;
  issueType: ValidationIssue["type"];
  onEnabled: (on: boolean) => void;
  onName: (name: string) => void;
}) {
  const issue = useIssueAt(props.issueType, props.id + "-name");
  return (
    <div className="flex items-center gap-1">
      <Checkbox id={props.id + "-enabled"} checked={props.enabled} onChange={(e) => props.onEnabled(e.currentTarget.checked)} />
      <IssueTip issue={issue} placement="top">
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
