import { act, fireEvent, render, screen } from "@testing-library/react";
import { range } from "../util/range";
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { AddressInput, disabledParts, type PartialAddress } from "./AddressInput";
import { Dialog, DialogClose, DialogContent, DialogHeading } from "./Dialog";
import { NumberPicker } from "./NumberPicker";
import { PortalRoot } from "./PortalRoot";
import { Select } from "./Select";
import { TextInput } from "./TextInput";

beforeAll(() => initI18n());

const numbersInGrid = () => screen.queryAllByRole("button").filter((b) => b.dataset.number !== undefined);
const inError = (el: HTMLElement) => el.className.includes("ring-error");

describe("NumberPicker, single", () => {
  function setup() {
    const onSelect = vi.fn();
    const onOptionChosen = vi.fn();
    render(
      <PortalRoot>
        <NumberPicker mode="single" options={[0, 61, 62, 63]} value={undefined} onSelect={onSelect} onOptionChosen={onOptionChosen} />
      </PortalRoot>,
    );
    return { input: screen.getByRole("spinbutton") as HTMLInputElement, onSelect, onOptionChosen };
  }

  it("reports no value for a number outside the options and then shows the error ring", () => {
    const { input, onSelect } = setup();
    fireEvent.focus(input);
    expect(numbersInGrid().map((b) => b.textContent)).toEqual(["00", "61", "62", "63"]);
    fireEvent.change(input, { target: { value: "5" } });
    expect(inError(input)).toBe(false);
    fireEvent.blur(input);
    expect(onSelect).toHaveBeenLastCalledWith(undefined);
    expect(inError(input)).toBe(true);
  });

  it("chooses a typed option with Enter and closes the grid", () => {
    const { input, onSelect, onOptionChosen } = setup();
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "61" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenLastCalledWith(61);
    expect(onOptionChosen).toHaveBeenCalledOnce();
    expect(numbersInGrid()).toHaveLength(0);
  });

  it.each([
    ["Enter", (input: HTMLInputElement) => fireEvent.keyDown(input, { key: "Enter" })],
    ["leaving the field", (input: HTMLInputElement) => fireEvent.blur(input)],
  ])("keeps typed text while typing and shows a number taken by %s with two digits", (_, take) => {
    const { input, onSelect } = setup();
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "0" } });
    expect(input.value).toBe("0");
    take(input);
    expect(onSelect).toHaveBeenLastCalledWith(0);
    expect(input.value).toBe("00");
  });

  it("chooses a clicked number and shows it with two digits", () => {
    const { input, onSelect } = setup();
    fireEvent.focus(input);
    fireEvent.click(numbersInGrid()[0]!);
    expect(onSelect).toHaveBeenLastCalledWith(0);
    expect(input.value).toBe("00");
  });
});

describe("NumberPicker, ranges", () => {
  function Harness({ initial, onSelect }: { initial: number[]; onSelect: (v: number[]) => void }) {
    const [value, setValue] = useState(initial);
    return (
      <PortalRoot>
        <NumberPicker
          mode="ranges"
          options={range(1, 100)}
          disabledOptions={new Set([50])}
          value={value}
          onSelect={(v) => {
            onSelect(v);
            setValue(v);
          }}
        />
      </PortalRoot>
    );
  }

  it("reports a parsed text only when it differs and keeps the text as typed", () => {
    const onSelect = vi.fn();
    render(<Harness initial={[]} onSelect={onSelect} />);
    const input = screen.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "0, 100" } });
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: "3-" } });
    expect(onSelect).toHaveBeenLastCalledWith([3]);
    fireEvent.change(input, { target: { value: "3-5" } });
    expect(onSelect).toHaveBeenLastCalledWith([3, 4, 5]);
    expect(input.value).toBe("3-5");
  });

  it("chooses and clears by drag strokes and shows the ranges text", () => {
    const onSelect = vi.fn();
    render(<Harness initial={[3, 4, 5, 6, 9]} onSelect={onSelect} />);
    const input = screen.getByRole("textbox") as HTMLInputElement;
    expect(input.value).toBe("3-6, 9");
    fireEvent.focus(input);
    const cell = (n: number) => numbersInGrid().find((b) => b.dataset.number === String(n))!;
    fireEvent.mouseDown(cell(3));
    fireEvent.mouseEnter(cell(4));
    fireEvent.mouseEnter(cell(6));
    fireEvent.mouseUp(window);
    expect(onSelect).toHaveBeenLastCalledWith([9]);
    expect(input.value).toBe("9");
    fireEvent.mouseDown(cell(6));
    fireEvent.mouseEnter(cell(3));
    fireEvent.mouseUp(document.body);
    expect(onSelect).toHaveBeenLastCalledWith([3, 4, 5, 6, 9]);
  });

  it("shows the error ring after leaving the field while a disabled option is chosen", () => {
    render(<Harness initial={[49, 50]} onSelect={() => {}} />);
    const input = screen.getByRole("textbox");
    expect(inError(input)).toBe(false);
    fireEvent.focus(input);
    fireEvent.blur(input);
    expect(inError(input)).toBe(true);
  });
});

describe("AddressInput", () => {
  it("disables whole groups by station 0 and stations only within the chosen group", () => {
    const disabled = [
      { group: 61, station: 0 },
      { group: 0, station: 5 },
    ];
    expect(disabledParts(disabled, 0)).toEqual({ groups: new Set([61]), stations: new Set([5]) });
    expect(disabledParts(disabled, 62)).toEqual({ groups: new Set([61]), stations: new Set() });
  });

  it("reports group and station and offers 1..59 to damper modules", () => {
    const changes: PartialAddress[] = [];
    function Harness() {
      const [value, setValue] = useState<PartialAddress>({ station: 7 });
      return (
        <PortalRoot>
          <AddressInput
            id="addr"
            damperModule
            value={value}
            disabledAddresses={[{ group: 61, station: 0 }]}
            onChange={(v) => {
              changes.push(v);
              setValue(v);
            }}
          />
        </PortalRoot>
      );
    }
    render(<Harness />);
    const [group, station] = screen.getAllByRole("spinbutton") as HTMLInputElement[];
    fireEvent.focus(group!);
    const groupCells = numbersInGrid();
    expect(groupCells.map((b) => [b.textContent, b.hasAttribute("disabled")])).toEqual([
      ["00", false],
      ["61", true],
      ["62", false],
      ["63", false],
    ]);
    fireEvent.click(groupCells[2]!);
    expect(changes.at(-1)).toEqual({ group: 62, station: 7 });
    expect(document.activeElement).toBe(station);
    fireEvent.focus(station!);
    expect(numbersInGrid().map((b) => Number(b.textContent))).toEqual(range(1, 60));
    fireEvent.change(station!, { target: { value: "12" } });
    fireEvent.keyDown(station!, { key: "Enter" });
    expect(changes.at(-1)).toEqual({ group: 62, station: 12 });
  });
});

describe("TextInput", () => {
  it.each([
    // text, pattern, required, expected error
    ["abc", "^$", false, "Pattern error"],
    ["", "^$", false, undefined],
    ["", "^$", true, "constraint"],
    ["", undefined, true, "constraint"],
    ["abc", "^a", true, undefined],
    ["xyz", "^a", true, "Pattern error"],
  ])("checks %j against pattern %j (required %j) in that order", (text, pattern, required, expected) => {
    const onError = vi.fn();
    const onChange = vi.fn();
    render(
      <TextInput
        label="Field"
        value="start"
        pattern={pattern}
        required={required}
        errorMessage="Pattern error"
        onError={onError}
        onChange={onChange}
      />,
    );
    const input = screen.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(input, { target: { value: text } });
    expect(onChange).toHaveBeenLastCalledWith(text, expect.anything());
    expect(onError).toHaveBeenLastCalledWith(expected !== undefined);
    const line = input.parentElement!.nextElementSibling!;
    if (expected === undefined) expect(line.textContent).toBe("");
    else if (expected === "constraint") expect(line.textContent).toMatch(/^\*/);
    else expect(line.textContent).toBe(`*${expected}`);
  });

  it("cuts white space when the field is left", () => {
    const onChange = vi.fn();
    render(<TextInput label="IP" trim onChange={onChange} />);
    const input = screen.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "  10.0.0.1 " } });
    fireEvent.blur(input);
    expect(onChange).toHaveBeenLastCalledWith("10.0.0.1", undefined);
    expect(input.value).toBe("10.0.0.1");
  });
});

describe("Select", () => {
  afterEach(() => vi.useRealTimers());
  const options = [
    { value: "net", label: "NET" },
    { value: "nb", label: "Nbit" },
    { value: "serial", label: "SERIAL/USB" },
    { value: "sim", label: "Simulator" },
  ];

  function setup(value = "net") {
    vi.useFakeTimers();
    const onChange = vi.fn();
    function Harness() {
      const [v, setV] = useState(value);
      return (
        <PortalRoot>
          <Select
            options={options}
            value={v}
            onChange={(x) => {
              onChange(x);
              setV(x);
            }}
          />
        </PortalRoot>
      );
    }
    render(<Harness />);
    return { button: screen.getByRole("button"), onChange };
  }

  const type = (el: Element, key: string, after = 0) => {
    act(() => vi.advanceTimersByTime(after));
    fireEvent.keyDown(el, { key });
  };

  it("while closed, typing chooses at once; letters within 750 ms form one search", () => {
    const { button, onChange } = setup();
    type(button, "s");
    expect(onChange).toHaveBeenLastCalledWith("serial");
    type(button, "i", 500);
    expect(onChange).toHaveBeenLastCalledWith("sim");
    type(button, "n", 750);
    expect(onChange).toHaveBeenLastCalledWith("net");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("opens on mouse down; arrows move without wrapping; letters only activate; Enter chooses", () => {
    const { button, onChange } = setup();
    fireEvent.mouseDown(button);
    const list = screen.getByRole("listbox");
    const active = () => list.querySelector("[data-active]")?.textContent;
    expect(active()).toBe("NET");
    type(list, "ArrowUp");
    expect(active()).toBe("NET");
    for (let i = 0; i < 5; i++) type(list, "ArrowDown");
    expect(active()).toBe("Simulator");
    type(list, "n", 1000);
    type(list, "b", 100);
    expect(active()).toBe("Nbit");
    expect(onChange).not.toHaveBeenCalled();
    type(list, "Enter");
    expect(onChange).toHaveBeenLastCalledWith("nb");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("takes Space as a letter while typing and as a choice after the pause", () => {
    const { button, onChange } = setup();
    fireEvent.mouseDown(button);
    const list = screen.getByRole("listbox");
    type(list, "s", 1000);
    type(list, " ", 100);
    expect(onChange).not.toHaveBeenCalled();
    type(list, " ", 750);
    expect(onChange).toHaveBeenLastCalledWith("serial");
  });
});

describe("Dialog", () => {
  it("refuses parts outside a Dialog", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<DialogHeading>x</DialogHeading>)).toThrow("Dialog components must be wrapped in <Dialog />");
  });

  it("closes with DialogClose before running its handler", () => {
    const onOpenChange = vi.fn();
    const onClick = vi.fn(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    render(
      <PortalRoot>
        <Dialog open onOpenChange={onOpenChange}>
          <DialogContent>
            <DialogHeading>Heading</DialogHeading>
            <DialogClose onClick={onClick}>Close it</DialogClose>
          </DialogContent>
        </Dialog>
      </PortalRoot>,
    );
    expect(screen.getByRole("dialog").getAttribute("aria-labelledby")).toBe(screen.getByText("Heading").id);
    fireEvent.click(screen.getByText("Close it"));
    expect(onClick).toHaveBeenCalledOnce();
  });
  it.each([
    [
      "a number picker",
      <NumberPicker key="p" mode="single" options={[0, 61]} value={undefined} onSelect={() => {}} />,
      () => fireEvent.focus(screen.getByRole("spinbutton")),
      "[data-number]",
    ],
    [
      "a list",
      <Select key="s" label="Model" options={[{ value: "a", label: "A" }]} value="a" />,
      () => fireEvent.mouseDown(screen.getByRole("button", { name: "Model" }), { button: 0 }),
      "[role=listbox]",
    ],
  ])("closes %s open in it with Escape and itself with the next Escape", async (_, widget, open, layer) => {
    const onOpenChange = vi.fn();
    render(
      <PortalRoot>
        <Dialog open onOpenChange={onOpenChange}>
          <DialogContent>{widget}</DialogContent>
        </Dialog>
      </PortalRoot>,
    );
    const escape = () => act(async () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    await act(async () => open());
    // The layer hangs beside the dialog, which hides the rest of the page from the role queries.
    expect(document.querySelector(layer)).not.toBeNull();
    await escape();
    expect(document.querySelector(layer)).toBeNull();
    expect(onOpenChange).not.toHaveBeenCalled();
    await escape();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});
