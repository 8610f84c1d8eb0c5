import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { cx } from "./cx";
import { NumberPicker, type NumberPickerHandle } from "./NumberPicker";

export interface PartialAddress {
  group?: number;
  station?: number;
}

export const addressGroups = [0, 61, 62, 63];
/** The numbers from `from` up to `to`, without it. */
const numbers = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
export const moduleStations = numbers(1, 64);
export const damperStations = numbers(1, 60);

export interface AddressInputProps {
  id?: string;
  value: PartialAddress;
  /** A damper module takes stations 1 to 59 only. */
  damperModule?: boolean;
  onChange?: (value: PartialAddress) => void;
  label?: string;
  compact?: boolean;
  disabled?: boolean;
  /** Addresses that may not be chosen; station 0 stands for the whole group. */
  disabledAddresses?: PartialAddress[];
}

/** The options of each picker that the disabled addresses rule out. */
export function disabledParts(disabled: PartialAddress[] = [], group: number | undefined) {
  return {
    groups: new Set(disabled.filter((a) => a.station === 0 && a.group !== undefined).map((a) => a.group!)),
    stations: new Set(disabled.filter((a) => group !== undefined && a.group === group && a.station !== undefined).map((a) => a.station!)),
  };
}

/** A bus address: a group picker (0, 61, 62, 63), ":" and a station picker. */
export function AddressInput({ id, value, damperModule, onChange, label, compact, disabled, disabledAddresses }: AddressInputProps) {
  const station = useRef<NumberPickerHandle>(null);
  const off = disabledParts(disabledAddresses, value.group);
  return (
    <div className={cx("relative inline-flex flex-col", !compact && label && "pt-5")}>
      {label && !compact && (
        <label className="absolute left-0 top-0 h-[14px] whitespace-nowrap text-xs leading-[14px] text-moon/75">{label}</label>
      )}
      <div className="inline-flex items-center gap-1">
        <NumberPicker
          id={id}
          mode="single"
          options={addressGroups}
          disabledOptions={off.groups}
          value={value.group}
          disabled={disabled}
          className="w-10 text-center"
          onSelect={(group) => {
            if (group !== value.group) onChange?.({ ...value, group });
          }}
          onOptionChosen={() => station.current?.focus()}
        />
        <span>:</span>
        <NumberPicker
          ref={station}
          id={id ? `${id}-station` : undefined}
          mode="single"
          options={damperModule ? damperStations : moduleStations}
          disabledOptions={off.stations}
          value={value.station}
          disabled={disabled}
          className="w-10 text-center"
          onSelect={(s) => {
            if (s !== value.station) onChange?.({ ...value, station: s });
          }}
          onOptionChosen={() => station.current?.blur()}
        />
      </div>
    </div>
  );
}

export interface FireCellPickerProps {
  value: number[];
  onSelect: (value: number[]) => void;
  disabledFireCells?: ReadonlySet<number>;
  id?: string;
}

const fireCells = numbers(1, 100);

export function FireCellPicker({ value, onSelect, disabledFireCells, id }: FireCellPickerProps) {
  const { t } = useTranslation();
  return (
    <NumberPicker
      mode="ranges"
      id={id}
      options={fireCells}
      value={value}
      onSelect={onSelect}
      disabledOptions={disabledFireCells}
      placeholder={t("component.firecell.select_multiple")}
      className="w-full"
    />
  );
}
