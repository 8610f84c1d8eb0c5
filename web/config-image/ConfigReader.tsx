import { createContext, useContext, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Translate } from "../catalogue";
import { BusyLine } from "../kit";
import { readFileText } from "../util/fileLimit";
import type { DecodedConfig } from "./decode";
import { handedProjectKey, projectEditorHash } from "./handover";
import { projectFromConfig } from "./project";
import {
  comListColumns,
  comListRows,
  headerCells,
  logicCode,
  logicColumns,
  logicRows,
  readConfigSource,
  settingsRows,
  type ConfigSource,
  type ConnectCentral,
} from "./reader";

// Developer page: reads a central unit's configuration image from the built-in example, from a
// central unit over the network or from a cfg file, and shows everything the decoder found. The
// page writes nothing to the bus; a source that cannot be read or decoded leaves the result as it
// was and shows why.

export interface ConfigReaderProps {
  /** Opens the gateway connection of a central unit's socket address. */
  connectCentral: ConnectCentral;
  /** Reads a chosen file as text; a file above the size limit fails unread. */
  readFile?: (file: File) => Promise<string>;
  /** Rows each table draws before it asks (`drawnRows`). */
  drawnRows?: number;
}

const primaryButton =
  "self-start rounded bg-primary px-4 py-1 font-semibold text-gray-dark hover:bg-primary-hover active:bg-primary-pressed disabled:bg-primary-disabled";
const cell = "border border-gray-light px-2 py-0.5 text-left align-top";

/**
 * Rows a table draws before it asks: far more than a real image has, while an image of many small
 * logic nodes would otherwise give tens of thousands of cells at once.
 */
export const drawnRows = 1024;
const DrawnRowsContext = createContext(drawnRows);

function Table({
  role,
  columns,
  rows,
  hidden = [],
}: {
  role: string;
  columns: readonly string[];
  rows: readonly Record<string, string>[];
  hidden?: readonly string[];
}) {
  const { t } = useTranslation();
  const limit = useContext(DrawnRowsContext);
  const [all, setAll] = useState(false);
  const drawn = all ? rows : rows.slice(0, limit);
  return (
    <table data-role={role} className="border-collapse font-mono text-xs">
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c} className={cell} hidden={hidden.includes(c)}>
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {drawn.map((row, i) => (
          <tr key={i}>
            {columns.map((c) => (
              <td key={c} className={cell} hidden={hidden.includes(c)}>
                {row[c]}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
      {drawn.length < rows.length && (
        <tfoot>
          <tr>
            <td colSpan={columns.length - hidden.length} className={cell}>
              {rows.length - drawn.length} {t("common.visualization.more_lines")}{" "}
              <button type="button" className="underline hover:text-white" onClick={() => setAll(true)}>
                {t("common.visualization.show_all")}
              </button>
            </td>
          </tr>
        </tfoot>
      )}
    </table>
  );
}

function Section({ role, title, children }: { role: string; title: string; children: ReactNode }) {
  return (
    <details data-role={role} open className="flex flex-col gap-1">
      <summary className="cursor-pointer font-semibold">{title}</summary>
      <div className="scroll-bars py-1">{children}</div>
    </details>
  );
}

function Result({ config, t }: { config: DecodedConfig; t: Translate }) {
  const header = headerCells(config);
  const save = () => {
    localStorage.setItem(handedProjectKey, JSON.stringify(projectFromConfig(config, t)));
    window.location.hash = projectEditorHash;
  };
  return (
    <div className="flex flex-col gap-3">
      <table data-role="header" className="w-full border-collapse font-mono text-xs">
        <tbody>
          <tr>
            {header.map(([heading]) => (
              <th key={heading} className={cell}>
                {heading}
              </th>
            ))}
          </tr>
          <tr>
            {header.map(([heading, value]) => (
              <td key={heading} className={cell}>
                {value}
              </td>
            ))}
          </tr>
        </tbody>
      </table>
      <table data-role="settings" className="self-start border-collapse font-mono text-xs">
        <tbody>
          {settingsRows(config).map(([label, value]) => (
            <tr key={label}>
              <th className={cell}>{label}</th>
              <td className={cell}>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <Section role="com-list" title={t("config_read.ctr_config_table")}>
        <Table role="com-list-table" columns={comListColumns} rows={comListRows(config)} />
      </Section>
      <Section role="logic" title={t("config_read.logic_table")}>
        <Table role="logic-table" columns={logicColumns} rows={logicRows(config)} hidden={["Raw"]} />
      </Section>
      <Section role="code" title={t("config_read.logic_code")}>
        <pre data-role="logic-code" className="font-mono text-xs">
          {logicCode(config)}
        </pre>
      </Section>
      <button type="button" className={primaryButton} onClick={save}>
        {t("config_read.save_velmora_configurator")}
      </button>
    </div>
  );
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function ConfigReader({ connectCentral, readFile = (file) => readFileText(file), drawnRows: limit = drawnRows }: ConfigReaderProps) {
  const { t } = useTranslation();
  const [source, setSource] = useState<ConfigSource>(undefined);
  const [address, setAddress] = useState("");
  // Each decoding's result is drawn afresh (the tables' "show all" with it).
  const [result, setResult] = useState<{ config: DecodedConfig; parse: number }>();
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);

  const chooseFile = async (file: File | undefined) => {
    setSource(undefined);
    setError(undefined);
    if (!file) return;
    try {
      const cfg = await readFile(file);
      setSource({ cfg });
    } catch (e) {
      console.warn("Could not read the cfg file: " + messageOf(e));
      setError(messageOf(e));
    }
  };

  const parse = async () => {
    setBusy(true);
    setError(undefined);
    try {
      const config = await readConfigSource(source, connectCentral);
      setResult((last) => ({ config, parse: (last?.parse ?? 0) + 1 }));
    } catch (e) {
      console.warn("Parse config failed: " + messageOf(e));
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-3 p-3 text-sm">
      <div>
        {t("config_read.choose_one")}:
        <ul className="ml-5 list-disc">
          <li>
            <label className="inline-flex items-center gap-2">
              <input type="radio" checked={source === undefined} onChange={() => {}} />
              {t("config_read.example_cfg")}
            </label>
          </li>
          <li>
            <span className="inline-flex items-center gap-2">
              <label htmlFor="config-reader-ip">{t("config_read.central_unit_ip")}:</label>
              <input
                id="config-reader-ip"
                type="text"
                className="rounded bg-gray px-2 text-moon"
                value={address}
                onChange={(e) => {
                  setAddress(e.target.value);
                  setSource({ ip: e.target.value });
                }}
              />
              <span>({t("config_read.works")})</span>
            </span>
          </li>
          <li>
            <span className="inline-flex items-center gap-2">
              <label htmlFor="config-reader-file">{t("config_read.cfg_file")}:</label>
              <input id="config-reader-file" type="file" onChange={(e) => void chooseFile(e.target.files?.[0])} />
            </span>
          </li>
        </ul>
      </div>
      <button type="button" className={primaryButton} disabled={busy} onClick={() => void parse()}>
        {t("config_read.parse_config")}
      </button>
      {/* A central unit's image comes word by word: seconds in which the page shows it is at work. */}
      {busy && <BusyLine>{t("common.visualization.loading")}</BusyLine>}
      {error !== undefined && (
        <p role="alert" data-role="error" className="self-start rounded border border-error px-2 py-1 text-error">
          {t("common.dialog.error")}: {error}
        </p>
      )}
      <hr className="border-gray-light" />
      {result ? (
        <DrawnRowsContext.Provider value={limit}>
          <Result key={result.parse} config={result.config} t={t} />
        </DrawnRowsContext.Provider>
      ) : null}
    </div>
  );
}
