import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { defaultFunctionTest, functionTestOptions, weekdays, type Weekday } from "../catalogue";
import { Button, Checkbox, Dialog, DialogClose, DialogContent, DialogHeading, HFlex, Radio } from "../kit";
import { selectFireCellsInUse, type FireCell, type FunctionTestSettings } from "../project";
import { useEditor, useEditorStore } from "./store";

// The function-test settings of the fire cells in use: a schedule (or none, then Modbus and the
// digital input start the test) applied to the fire cells chosen in the list.

type Option = FunctionTestSettings["option"];

function settingText(cell: FireCell, t: (key: string) => string): string {
  const s = cell.functionTestSettings;
  if (s.option === "modbus_input") return t("velmora_configurator.function_test_settings_cfg.modbus_digital_input");
  const days = weekdays.filter((d) => s.selectedDays.includes(d.name)).map((d) => " " + t(d.label));
  return `${t("velmora_configurator.function_test_settings_cfg.weekly_schedule")}: ${s.selectedTime}. ${days.join(",")}`;
}

export function FunctionTestDialog() {
  const { t } = useTranslation();
  const store = useEditorStore();
  const cells = useEditor(selectFireCellsInUse);
  const [open, setOpen] = useState(false);
  const [option, setOption] = useState<Option>(defaultFunctionTest.option);
  const [days, setDays] = useState<readonly Weekday[]>(defaultFunctionTest.selectedDays);
  const [time, setTime] = useState<string>(defaultFunctionTest.selectedTime);
  // The choice of fire cells outlives the dialog; cells no longer in use drop out of it.
  const [chosenIds, setChosen] = useState<ReadonlySet<number>>(new Set());
  const chosen = cells.filter((c) => chosenIds.has(c.id)).map((c) => c.id);

  const openDialog = (value: boolean) => {
    if (value) {
      setOption(defaultFunctionTest.option);
      setDays(defaultFunctionTest.selectedDays);
      setTime(defaultFunctionTest.selectedTime);
    }
    setOpen(value);
  };
  const incomplete = option === "weekly_schedule" && days.length === 0;
  const apply = () => {
    const settings: FunctionTestSettings =
      option === "weekly_schedule"
        ? { option, selectedDays: weekdays.filter((d) => days.includes(d.name)).map((d) => d.name), selectedTime: time }
        : { option };
    store.changeProject({ type: "changeFunctionTestSettings", fireCellIds: chosen, functionTestSettings: settings });
    setChosen(new Set());
  };
  const toggle = (id: number, on: boolean) =>
    setChosen((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const keepTime = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Backspace" || e.key === "Delete") e.preventDefault();
  };
  const title = t("velmora_configurator.function_test_settings_cfg.function_test_settings");

  return (
    <Dialog open={open} onOpenChange={openDialog}>
      <Button variant="secondary" id="function-test-settings" disabled={cells.length === 0} onClick={() => openDialog(true)}>
        {title}
      </Button>
      <DialogContent className="w-[30rem] max-w-full" data-testid="function-test-dialog">
        <DialogHeading>{title}</DialogHeading>
        <div className="flex flex-col gap-1">
          {functionTestOptions.map((o) => (
            <Radio
              key={o.value}
              name="function-test-option"
              value={o.value}
              checked={option === o.value}
              onChange={() => setOption(o.value)}
            >
              {t(o.label)}
            </Radio>
          ))}
          <fieldset className="ml-6 flex flex-col gap-1" disabled={option !== "weekly_schedule"} data-testid="weekly-schedule">
            <div className="flex flex-wrap gap-1">
              {weekdays.map((d) => (
                <Checkbox
                  key={d.name}
                  name={d.name}
                  disabled={option !== "weekly_schedule"}
                  checked={days.includes(d.name)}
                  onChange={(e) => {
                    const on = e.currentTarget.checked;
                    setDays((prev) => (on ? [...prev, d.name] : prev.filter((x) => x !== d.name)));
                  }}
                >
                  {t(d.label)}
                </Checkbox>
              ))}
            </div>
            <label className="flex items-center gap-2">
              {t("velmora_configurator.function_test_settings_cfg.time")}:
              <input
                id="timeInput"
                type="time"
                className="rounded border px-1 text-black"
                value={time}
                onKeyDown={keepTime}
                onChange={(e) => e.currentTarget.value && setTime(e.currentTarget.value)}
              />
            </label>
          </fieldset>
        </div>
        <div className="mt-3 flex items-center gap-2">
          <span>{t("component.firecell.select_one")}: </span>
          <Checkbox
            id="all-fire-cells"
            checked={cells.length > 0 && chosen.length === cells.length}
            onChange={(e) => setChosen(new Set(e.currentTarget.checked ? cells.map((c) => c.id) : []))}
          >
            {t("component.firecell.all")}
          </Checkbox>
        </div>
        <ul className="max-h-60 overflow-y-auto" data-testid="function-test-fire-cells">
          {cells.map((c) => (
            <li key={c.id} className="flex items-center justify-between gap-2">
              <Checkbox
                id={`function-test-fire-cell-${c.id}`}
                checked={chosenIds.has(c.id)}
                onChange={(e) => toggle(c.id, e.currentTarget.checked)}
              >
                {`${t("component.firecell.one")} #${c.id}`}
              </Checkbox>
              <span className="text-right opacity-80" data-testid="function-test-setting">
                {settingText(c, t)}
              </span>
            </li>
          ))}
        </ul>
        <HFlex className="mt-4 justify-end">
          <DialogClose>{t("common.button.cancel")}</DialogClose>
          <Button variant="secondary" disabled={chosen.length === 0 || incomplete} onClick={apply}>
            {t("common.button.apply")}
          </Button>
          <DialogClose variant="primary" disabled={chosen.length > 0 && incomplete} onClick={() => chosen.length > 0 && apply()}>
            {t("common.button.ok")}
          </DialogClose>
        </HFlex>
      </DialogContent>
    </Dialog>
  );
}
