import { useEffect, useMemo, useState, type Dispatch, type SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import { useSettingsContext } from "../chrome/SettingsContext";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { formatAddress, isConnectionError, type BusErrorCode, type UnitConnection, type VaduUnitConnection } from "../client";
import { useVaduConnection } from "../connection";
import { connectionErrorText } from "../connection/connectionErrorText";
import { Button, Checkbox, FormCard, HFlex } from "../kit";
import { formatHexWords } from "../cfg/codec";
import {
  formatLogDate,
  formatLogDateTime,
  formatLogTime,
  interpretLog,
  isKindHidden,
  hideAll,
  logCommandParam,
  logKind,
  logKinds,
  logResources,
  logSources,
  logValueText,
  readModuleLog,
  rowSeparator,
  showAll,
  showsDate,
  toggleKind,
  type HiddenState,
  type LogRow,
  type RawLog,
} from "./log";

// "noConnection": the type enquiry failed on the way to the module (the connection itself is
// refused or unreachable), which says nothing about the module.
type Status = "stopped" | "running" | "unsupported" | "noConnection";

// Every row is read with this table, whatever the module's own type.
const logModel = "DMA-1_004";

function useModuleLog(unit: VaduUnitConnection | undefined, refresh: number) {
  const [log, setLog] = useState<RawLog>();
  const [status, setStatus] = useState<Status>("stopped");
  const [failure, setFailure] = useState<BusErrorCode>();
  useEffect(() => {
    if (!unit) {
      setStatus("stopped");
      return;
    }
    let cancelled = false;
    setStatus("running");
    setLog(undefined);
    setFailure(undefined);
    (async () => {
      const type = await unit.getTypeEnquiry();
      if (cancelled) return;
      if (type.type === "error" && isConnectionError(type.error)) {
        setFailure(type.error);
        setStatus("noConnection");
        return;
      }
      if (type.type === "error" || !(type.value.startsWith("DMB") || type.value.startsWith("IOD"))) {
        setStatus("unsupported");
        return;
      }
      const read = async (start: number, count: number) => {
        const words = await unit.getParameterRange("eeprom", start, count);
        return words.type === "ok" ? words.value : new Array<undefined>(count).fill(undefined);
      };
      await readModuleLog(
        read,
        (l) => !cancelled && setLog(l),
        () => cancelled,
      );
      if (!cancelled) setStatus("stopped");
    })().catch((e) => {
      console.error("Reading the log failed:", e);
      if (!cancelled) setStatus("stopped");
    });
    return () => {
      cancelled = true;
    };
  }, [unit, refresh]);
  return { log, status, failure };
}

/** The window of the mode "log": the log of the unit named on the command line. */
export function LogWindow({ connection }: { connection: UnitConnection }) {
  const { t, i18n } = useTranslation();
  const { setTitle } = useWindowChromeContext();
  const { setEnabled } = useSettingsContext();
  const unit = connection.vaduUnit;
  const unitText = unit === "central" ? t("connect_vadu.central_unit") : formatAddress(unit);
  useEffect(() => setEnabled(true), [setEnabled]);
  useEffect(() => setTitle(`${unitText} - ${t("log_viewer.log")}`), [unitText, i18n.language, setTitle, t]);
  return <LogViewerPage connection={connection} />;
}

/** The log of one unit: status, filter and table. */
export function LogViewerPage({ connection }: { connection?: UnitConnection }) {
  const { t, i18n } = useTranslation();
  const unit = useVaduConnection("unit", connection ? "allow" : "request", connection);
  const [refresh, setRefresh] = useState(0);
  const [hidden, setHidden] = useState<HiddenState>(showAll);
  const [raw, setRaw] = useState(false);
  const { log, status, failure } = useModuleLog(unit, refresh);
  const rows = useMemo(() => (log ? interpretLog(log, logModel, t) : []), [log, t]);
  const kinds = useMemo(() => logKinds(rows, t, i18n.language), [rows, t, i18n.language]);
  const shown = rows.filter((row) => !isKindHidden(hidden, logKind(row)));
  const newest = log?.entries[0];

  const activate = async () => {
    await unit?.setParameterBit("eeprom", logCommandParam, 0, true);
    setRefresh((n) => n + 1);
  };

  return (
    <div className="flex flex-col gap-3 p-3">
      <FormCard title={t("log_viewer.log")}>
        <div data-testid="log-status">
          {status === "unsupported" ? (
            t("log_viewer.module_not_supported")
          ) : status === "noConnection" && unit && failure ? (
            <span data-testid="log-connection-error">{`${t("log_viewer.no_connection")}: ${connectionErrorText(unit.bus.props, failure, t)}`}</span>
          ) : !log ? (
            t("log_viewer.not_connected")
          ) : (
            <ul>
              <li>
                {t("log_viewer.last_log")}:{" "}
                {log.entries.length === 0 ? `${t("log_viewer.log_empty")}.` : formatLogDateTime(newest?.dateTime)}
              </li>
              <li>
                {t("log_viewer.status")}:{" "}
                {status === "running" ? (
                  `${t("log_viewer.reading")}...`
                ) : log.header.command ? (
                  `${t("log_viewer.done")}.`
                ) : (
                  <>
                    {t("log_viewer.logging_not_active")}.{" "}
                    <Button disabled={!unit} onClick={activate}>
                      {t("log_viewer.activate_log")}
                    </Button>
                  </>
                )}
              </li>
            </ul>
          )}
        </div>
      </FormCard>
      <HFlex>
        <Button variant="secondary" disabled={!unit} onClick={() => setRefresh((n) => n + 1)}>
          {t("log_viewer.refresh_log")}
        </Button>
      </HFlex>
      <LogFilter kinds={kinds} hidden={hidden} setHidden={setHidden} onToggleRaw={() => setRaw((r) => !r)} />
      <LogTable rows={shown} />
      {log && log.entries.length === 0 && <p>{t("log_viewer.log_empty")}</p>}
      {raw && log && <RawLogView log={log} />}
    </div>
  );
}

/** The kinds that occur, each with its number of rows and a check box that shows or hides it. */
function LogFilter({
  kinds,
  hidden,
  setHidden,
  onToggleRaw,
}: {
  kinds: { kind: string; count: number; text: string }[];
  hidden: HiddenState;
  setHidden: Dispatch<SetStateAction<HiddenState>>;
  onToggleRaw: () => void;
}) {
  const { t } = useTranslation();
  return (
    <FormCard title={t("log_viewer.filter")}>
      <HFlex className="mb-2">
        <Button variant="secondary" onClick={() => setHidden(showAll)} onDoubleClick={onToggleRaw}>
          {t("common.visualization.show_all")}
        </Button>
        <Button variant="secondary" onClick={() => setHidden(hideAll)}>
          {t("common.visualization.hide_all")}
        </Button>
      </HFlex>
      <div className="flex flex-wrap gap-3" data-testid="log-kinds">
        {kinds.map(({ kind, count, text }) => (
          <Checkbox key={kind} checked={!isKindHidden(hidden, kind)} onChange={() => setHidden((h) => toggleKind(h, kind))}>
            {`${text} (${count})`}
          </Checkbox>
        ))}
      </div>
    </FormCard>
  );
}

/** The rows not hidden, with a date only where the day changes and lines by the time between rows. */
function LogTable({ rows }: { rows: LogRow[] }) {
  const { t } = useTranslation();
  return (
    <table className="w-full text-left" data-testid="log-table">
      <thead>
        <tr>
          <th>{t("log_viewer.header.date")}</th>
          <th>{t("log_viewer.header.time")}</th>
          <th>{t("log_viewer.header.event")}</th>
          <th>{t("log_viewer.header.from")}</th>
          <th>{t("log_viewer.header.to")}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => {
          const previous = rows[i - 1];
          const line = rowSeparator(previous, row);
          const values = row.type === "datapoint" || row.type === "unknownParameter";
          return (
            <tr
              key={row.key}
              data-kind={logKind(row)}
              className={line === "thin" ? "border-t" : line === "medium" ? "border-t-2" : "border-t-4"}
            >
              <td>{showsDate(previous, row) && row.dateTime ? formatLogDate(row.dateTime) : ""}</td>
              <td>{row.dateTime ? formatLogTime(row.dateTime) : "?"}</td>
              <td colSpan={values ? 1 : 3}>{row.description}</td>
              {values && (
                <>
                  <td>{logValueText(row, "oldValue", logModel, t)}</td>
                  <td>{logValueText(row, "newValue", logModel, t)}</td>
                </>
              )}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

const hexOr = (w: number | undefined) => (w === undefined ? "?" : formatHexWords(w));

function RawLogView({ log }: { log: RawLog }) {
  const { t } = useTranslation();
  const h = log.header;
  const head = (key: string) => t(`log_viewer.raw_log.header.${key}`);
  const headerCells: [string, string][] = [
    ["version", hexOr(h.version)],
    ["buffer_start_address", hexOr(h.bufferStartAddress)],
    ["buffer_size", hexOr(h.bufferSize)],
    ["sequence_number", hexOr(h.sequenceNumber)],
    ["next_address", hexOr(h.nextAddress)],
    ["oldest_address", hexOr(h.oldestAddress)],
    ["latest_address", hexOr(h.latestAddress)],
    ["reset_datetime", formatLogDateTime(h.resetDateTime)],
    ["wrap_counter", hexOr(h.wrapCounter)],
    ["command", hexOr(h.command)],
    ["status", hexOr(h.status)],
  ];
  const named = (names: Record<string, number>, n: number | undefined) =>
    n === undefined ? "?" : `${Object.entries(names).find(([, v]) => v === n)?.[0] ?? "?"} (${n})`;
  const entryHeads = [
    "address",
    "designator",
    "source",
    "throttled",
    "resource",
    "datetime",
    "sequence_number",
    "previous_log_item",
    "parameter",
    "new_value",
    "old_value",
  ];
  return (
    <div data-testid="log-raw" className="font-mono text-xs">
      <table>
        <thead>
          <tr>
            {headerCells.map(([key]) => (
              <th key={key}>{head(key)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          <tr>
            {headerCells.map(([key, value]) => (
              <td key={key}>{value}</td>
            ))}
          </tr>
        </tbody>
      </table>
      <table>
        <thead>
          <tr>
            {entryHeads.map((key) => (
              <th key={key}>{head(key)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {log.entries.map((e, i) => (
            <tr key={i}>
              <td>{e.read ? formatHexWords(e.address) : ""}</td>
              <td>{hexOr(e.designator)}</td>
              <td>{named(logSources, e.source)}</td>
              <td>{e.throttled === undefined ? "?" : String(e.throttled)}</td>
              <td>{named(logResources, e.resource)}</td>
              <td>{formatLogDateTime(e.dateTime)}</td>
              <td>{e.seqnr ?? "?"}</td>
              <td>{hexOr(e.prevLogEntry)}</td>
              <td>{hexOr(e.paramNr)}</td>
              <td>{hexOr(e.newValue)}</td>
              <td>{hexOr(e.oldValue)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
