import { memo } from "react";
import { useTranslation } from "react-i18next";
import { Icons, cx } from "../../kit";
import { selectModuleById } from "../../project";
import { useEditor, useEditorStore } from "../store";
import { DamperModuleRow } from "./DamperModuleRow";
import { IoModuleRow } from "./IoModuleRow";

export interface ModuleRowProps {
  id: string;
  /** Highlighted by the appear animation (a module the last addition brought in). */
  fresh: boolean;
  onAppeared: (id: string) => void;
  /** Whether an I/O module's connections are open. */
  connectionsOpen: boolean;
  onConnectionsToggle: (id: string, open: boolean) => void;
}

/**
 * A module's row with its remove button. It reads only its own module, and redraws only when that
 * module or its own props change.
 */
export const ModuleRow = memo(function ModuleRow({ id, fresh, onAppeared, connectionsOpen, onConnectionsToggle }: ModuleRowProps) {
  const { t } = useTranslation();
  const store = useEditorStore();
  const module = useEditor((s) => selectModuleById(s, id));
  if (!module) return null;
  return (
    <div className="contents" id={id + "-row"} data-testid="module-row">
      <div
        className={cx("col-span-5 grid grid-cols-subgrid items-start gap-2 rounded bg-white/5 p-1", fresh && "animate-appear")}
        data-new={fresh || undefined}
        onAnimationEnd={(event) => fresh && event.target === event.currentTarget && onAppeared(id)}
      >
        {module.type === "Damper" ? (
          <DamperModuleRow module={module} />
        ) : (
          <IoModuleRow module={module} open={connectionsOpen} onToggle={onConnectionsToggle} />
        )}
      </div>
      <button
        id={id + "-remove-button"}
        type="button"
        title={t("velmora_configurator.remove_module")}
        onClick={() => store.changeProject({ type: "removeModule", moduleId: id })}
      >
        <Icons.LightCross />
      </button>
    </div>
  );
});
