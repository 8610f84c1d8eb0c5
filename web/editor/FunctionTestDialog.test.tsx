import { act, fireEvent, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { initI18n } from "../i18n";
import { currentProject, type ProjectStore } from "../project";
import { FunctionTestDialog } from "./FunctionTestDialog";
import { renderInEditor, testStore } from "./testSupport";

beforeAll(() => initI18n());

let store: ProjectStore;
const cells = () => currentProject(store.getState())!.fireCells;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const box = (id: string) => document.getElementById(id) as HTMLInputElement;
const settingTexts = () => screen.getAllByTestId("function-test-setting").map((e) => e.textContent);

beforeEach(() => {
  store = testStore();
  act(() => {
    store.newEmptyProject();
    store.changeProject({ type: "addModules", deviceType: "DMA-1_004", amount: 2 });
    const [first] = currentProject(store.getState())!.modules;
    store.changeProject({ type: "changeModuleFireCells", moduleId: first!.id, fireCells: [1, 3] });
  });
  renderInEditor(store, <FunctionTestDialog />);
});

describe("FunctionTestDialog", () => {
  it("lists the fire cells in use with their settings and applies a schedule to the chosen ones only", () => {
    fireEvent.click(button("Function Test settings"));
    expect(screen.getAllByText(/^Fire cell #/).map((e) => e.textContent)).toEqual(["Fire cell #1", "Fire cell #3"]);
    expect(settingTexts()).toEqual(["Weekly schedule: 12:00.  Mon, Wed, Fri, Sun", "Weekly schedule: 12:00.  Mon, Wed, Fri, Sun"]);
    // The defaults when opened: weekly schedule, four days, noon; nothing chosen yet.
    expect((screen.getByLabelText("Use weekly schedule") as HTMLInputElement).checked).toBe(true);
    expect(box("timeInput").value).toBe("12:00");
    expect(button("Apply").disabled).toBe(true);
    expect(button("OK").disabled).toBe(false);

    fireEvent.click(box("function-test-fire-cell-3"));
    fireEvent.click(screen.getByLabelText("Mon"));
    fireEvent.click(screen.getByLabelText("Tue"));
    fireEvent.change(box("timeInput"), { target: { value: "06:30" } });
    fireEvent.click(button("Apply"));
    expect(cells().find((c) => c.id === 3)!.functionTestSettings).toEqual({
      option: "weekly_schedule",
      selectedDays: ["tuesday", "wednesday", "friday", "sunday"],
      selectedTime: "06:30",
    });
    expect(cells().find((c) => c.id === 1)!.functionTestSettings.selectedTime).toBe("12:00");
    // Apply clears the choice and keeps the dialog open.
    expect(box("function-test-fire-cell-3").checked).toBe(false);
    expect(settingTexts()[1]).toBe("Weekly schedule: 06:30.  Tue, Wed, Fri, Sun");
    expect(screen.queryByTestId("function-test-dialog")).not.toBeNull();
  });

  it("disables Apply and OK while chosen fire cells would get a schedule without a day; OK applies and closes", () => {
    fireEvent.click(button("Function Test settings"));
    for (const day of ["Mon", "Wed", "Fri", "Sun"]) fireEvent.click(screen.getByLabelText(day));
    expect(button("OK").disabled).toBe(false);
    fireEvent.click(box("all-fire-cells"));
    expect([box("function-test-fire-cell-1").checked, box("function-test-fire-cell-3").checked]).toEqual([true, true]);
    expect(button("Apply").disabled).toBe(true);
    expect(button("OK").disabled).toBe(true);

    fireEvent.click(screen.getByLabelText("Use modbus/digital input only"));
    expect(screen.getByTestId("weekly-schedule").hasAttribute("disabled")).toBe(true);
    expect(button("OK").disabled).toBe(false);
    fireEvent.click(button("OK"));
    expect(screen.queryByTestId("function-test-dialog")).toBeNull();
    expect(
      cells()
        .filter((c) => c.id !== 2)
        .map((c) => c.functionTestSettings),
    ).toEqual([{ option: "modbus_input" }, { option: "modbus_input" }]);
    expect(cells().find((c) => c.id === 2)!.functionTestSettings.option).toBe("weekly_schedule");
  });

  it("keeps the time field from being emptied and is disabled without a damper module in a fire cell", () => {
    fireEvent.click(button("Function Test settings"));
    const time = box("timeInput");
    expect(fireEvent.keyDown(time, { key: "Backspace" })).toBe(false);
    expect(fireEvent.keyDown(time, { key: "Delete" })).toBe(false);
    fireEvent.change(time, { target: { value: "" } });
    expect(time.value).toBe("12:00");
    fireEvent.click(button("Cancel"));
    act(() => store.newEmptyProject());
    expect(button("Function Test settings").disabled).toBe(true);
  });
});
