import { memo, useEffect, useRef, useState, type FocusEvent } from "react";
import { flushSync } from "react-dom";
import { Icons, cx } from "../../kit";
import { selectModuleById } from "../../project";
import { useEditor, useEditorStore } from "../store";
import { DamperModuleRow } from "./DamperModuleRow";
import { IoModuleRow } from "./IoModuleRow";
import { useRowLives } from "./rowLives";
import { staticModuleCells, type RowTexts } from "./StaticRow";

const focusable = "input:not([tabindex='-1']), button, [tabindex='0']";

export interface ModuleRowProps {
  id: string;
  /** Highlighted by the appear animation (a module the last addition brought in). */
  fresh: boolean;
  onAppeared: (id: string) => void;
  /** Whether an I/O module's connections are open. */
  connectionsOpen: boolean;
  onConnectionsToggle: (id: string, open: boolean) => void;
  /** The texts in the window's language (the rows ask for no translation of their own). */
  texts: RowTexts;
}

/**
 * A module's row with its remove button. It reads only its own module, and redraws only when that
 * module or its own props change.
 */
export const ModuleRow = memo(function ModuleRow({ id, fresh, onAppeared, connectionsOpen, onConnectionsToggle, texts }: ModuleRowProps) {
  const store = useEditorStore();
  const lives = useRowLives();
  const module = useEditor((s) => selectModuleById(s, id));
  const [look, setLook] = useState(() => lives.lookAtMount(id));
  useEffect(() => (look === "live" ? undefined : lives.wait(id, look, setLook)), [look, lives, id]);
  const cells = useRef<HTMLDivElement>(null);
  if (!module) return null;
  const live = look === "live";
  // The Tab key reaches a row without inputs through one stand-in: the row gets its inputs at
  // once and the focus goes on to the first (or, going back, the last) of them.
  const takeFocus = (e: FocusEvent) => {
    const back =
      !!e.relatedTarget && !!(e.currentTarget.compareDocumentPosition(e.relatedTarget as Node) & Node.DOCUMENT_POSITION_FOLLOWING);
    flushSync(() => lives.now(id));
    const inputs = cells.current?.querySelectorAll<HTMLElement>(focusable);
    (back ? inputs?.[inputs.length - 1] : inputs?.[0])?.focus();
  };
  return (
    <div
      className="contents"
      id={id + "-row"}
      data-testid={live ? "module-row" : look === "ground" ? "module-row-ground" : "module-row-drawn"}
    >
      <div
        ref={cells}
        className={cx("col-span-5 grid grid-cols-subgrid items-start gap-2 rounded bg-white/5 p-1", fresh && "animate-appear")}
        style={look === "ground" ? { height: lives.groundHeight(id) } : undefined}
        data-new={fresh || undefined}
        onAnimationEnd={(event) => fresh && event.target === event.currentTarget && onAppeared(id)}
        onPointerEnter={live ? undefined : () => lives.now(id)}
      >
        {!live ? (
          <>
            {look === "drawn" && staticModuleCells(module, connectionsOpen, texts)}
            <div tabIndex={0} className="sr-only" onFocus={takeFocus} />
          </>
        ) : module.type === "Damper" ? (
          <DamperModuleRow module={module} />
        ) : (
          <IoModuleRow module={module} open={connectionsOpen} onToggle={onConnectionsToggle} />
        )}
      </div>
      {look !== "ground" && (
        <button
          id={id + "-remove-button"}
          type="button"
          title={texts.text("velmora_configurator.remove_module")}
          onClick={() => store.changeProject({ type: "removeModule", moduleId: id })}
        >
          <Icons.LightCross />
        </button>
      )}
    </div>
  );
});
