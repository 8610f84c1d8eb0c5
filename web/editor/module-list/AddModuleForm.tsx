import { memo, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { damperModelOptions, ioModelOptions, maxProjectModules, type ModelKey } from "../../catalogue";
import { useWindowConfig } from "../../chrome/WindowConfigContext";
import { Button, LargeTooltip, Select } from "../../kit";
import { currentProject } from "../../project";
import { useEditor, useEditorStore } from "../store";
import { IssueTip, useIssueOfType } from "./issues";

/** The model choice, quantity and Add button above the grid; it adds at most up to 236 modules. */
export const AddModuleForm = memo(function AddModuleForm() {
  const { t } = useTranslation();
  const { allowUnreleased } = useWindowConfig();
  const store = useEditorStore();
  const issue = useIssueOfType("Modules");
  const count = useEditor((s) => currentProject(s)?.modules.length ?? 0);
  const [model, setModel] = useState<ModelKey>();
  const [qty, setQty] = useState("");
  const [error, setError] = useState<string>();
  const qtyRef = useRef<HTMLInputElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!model) return;
    // A quantity of 0 or below adds nothing: one empty step in the history.
    const typed = Math.trunc(Number(qty));
    const amount = qty === "" || !Number.isFinite(typed) ? 1 : typed;
    const left = maxProjectModules - count;
    const message =
      left <= 0
        ? t("velmora_configurator.add_module.error.reached_max")
        : amount > left
          ? t("velmora_configurator.add_module.error.quantity_left", { qty: left })
          : undefined;
    if (message) {
      // Focus first: moving the focus from the Add button is a blur of the form, which clears
      // the message; set after it, the message stays until the next blur.
      qtyRef.current?.focus();
      setError(message);
      return;
    }
    // However many, the modules come in one request: one change of the store, one step in the history.
    store.changeProject({ type: "addModules", deviceType: model, amount });
    setQty("1");
    addRef.current?.focus();
  };
  const options = [...damperModelOptions, ...ioModelOptions(allowUnreleased)].map((o) => ({ ...o, label: t(o.label) }));
  return (
    // The form shows its own messages: the browser's range check would keep a quantity of 0 from
    // being sent at all.
    <form className="flex items-center gap-2" noValidate onSubmit={submit} onBlur={() => setError(undefined)}>
      <Select
        compact
        placeholder={t("velmora_configurator.select_module")}
        options={options}
        value={model}
        onChange={(m) => {
          setModel(m);
          setQty("1");
          requestAnimationFrame(() => qtyRef.current?.focus());
        }}
      />
      <LargeTooltip enabled={!!error} placement="bottom" content={error ?? ""}>
        <input
          ref={qtyRef}
          id="qty-input"
          type="number"
          min={1}
          className="w-16 rounded border px-1 text-black"
          placeholder={t("velmora_configurator.quantity")}
          value={qty}
          onChange={(e) => setQty(e.currentTarget.value)}
          onFocus={(e) => e.currentTarget.select()}
        />
      </LargeTooltip>
      <IssueTip issue={issue} placement="bottom">
        {/* Disabled for the pointer only: a project without modules points at it with the focus. */}
        <Button
          ref={addRef}
          id="add-button"
          type="submit"
          aria-disabled={!model}
          className="aria-disabled:cursor-not-allowed aria-disabled:border-primary-disabled aria-disabled:bg-primary-disabled"
        >
          {t("velmora_configurator.add_module.add")}
        </Button>
      </IssueTip>
    </form>
  );
});
