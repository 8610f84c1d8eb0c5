import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatAddress, type UnitConnection } from "../client";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { useVaduConnection } from "../connection";
import type { JsonValue } from "../ipc";
import { Button, CloseButton, twoDigits } from "../kit";
import { api } from "../shell/api";
import { dialog } from "../shell";
import { renderComponent } from "./components";
import { DisplayParamContext, LoggerContext, ShowLogContext } from "./contexts";
import { buildComponentTree, type DffComponent } from "./schema";
import type { Logger } from "./style";
import "./dff.css";

// A DFF file drawn as its form, and the three places that show one.

export interface DffLogEntry {
  message: string;
  time: Date;
}

export const logCapacity = 200;

/** The form's log: the last 200 entries. Logging from a render lands after it. */
function useDffLog() {
  const [entries, setEntries] = useState<DffLogEntry[]>([]);
  const pending = useRef<DffLogEntry[]>([]);
  const log = useCallback<Logger>((message) => {
    pending.current.push({ message, time: new Date() });
    if (pending.current.length > 1) return;
    queueMicrotask(() => {
      const added = pending.current;
      pending.current = [];
      setEntries((old) => [...old, ...added].slice(-logCapacity));
    });
  }, []);
  return [entries, log] as const;
}

export function DffForm({ tree, log, showLog }: { tree: DffComponent; log: Logger; showLog?: () => void }) {
  return (
    <LoggerContext.Provider value={log}>
      <ShowLogContext.Provider value={showLog}>
        {/* Fields under a root that is no form report to no status bar. */}
        <DisplayParamContext.Provider value={null}>
          <div className="dff-root">{renderComponent(tree)}</div>
        </DisplayParamContext.Provider>
      </ShowLogContext.Provider>
    </LoggerContext.Provider>
  );
}

const clock = (t: Date) => `${twoDigits(t.getHours())}:${twoDigits(t.getMinutes())}:${twoDigits(t.getSeconds())}`;

export function DffLogPanel({ entries, onClose }: { entries: DffLogEntry[]; onClose: () => void }) {
  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [entries]);
  return (
    <div data-testid="dff-log" className="absolute inset-0 z-10 flex flex-col bg-gray text-moon">
      <div className="flex flex-row justify-end p-1">
        <CloseButton onClick={onClose} />
      </div>
      <div ref={list} className="flex-1 overflow-auto px-2 font-mono text-sm">
        {entries.map((e, i) => (
          <div key={i} className="border-b border-moon py-0.5">
            [{clock(e.time)}] {e.message}
          </div>
        ))}
      </div>
    </div>
  );
}

export function DffView({ dffJson }: { dffJson: JsonValue }) {
  const { t } = useTranslation();
  const [entries, log] = useDffLog();
  const [tree, setTree] = useState<DffComponent>();
  const [logOpen, setLogOpen] = useState(false);
  const first = useRef(dffJson);
  useEffect(() => setTree(buildComponentTree(["root"], first.current, log)), [log]);
  const hasEntries = entries.length > 0;
  const showLog = useMemo(() => (hasEntries ? () => setLogOpen(true) : undefined), [hasEntries]);
  if (!tree) return <p className="p-4">{t("web_dff.loading")}...</p>;
  return (
    <div data-testid="dff-view" className="relative h-full w-full overflow-hidden">
      {logOpen && <DffLogPanel entries={entries} onClose={() => setLogOpen(false)} />}
      <div style={{ visibility: logOpen ? "hidden" : undefined }}>
        <DffForm tree={tree} log={log} showLog={showLog} />
      </div>
    </div>
  );
}

export function UnitDffView({ dffJson, connection }: { dffJson: JsonValue; connection: UnitConnection }) {
  const { setTitle, setIcon } = useWindowChromeContext();
  const unit = connection.vaduUnit;
  useEffect(() => {
    setTitle(`${unit === "central" ? "Central" : formatAddress(unit)} - DFF`);
    setIcon("dff");
  }, [unit, setTitle, setIcon]);
  useVaduConnection("unit", "block", connection);
  return <DffView dffJson={dffJson} />;
}

export function ConfigurableDffView({ dffJson, developer }: { dffJson: JsonValue; developer?: boolean }) {
  const { setTitle, setIcon } = useWindowChromeContext();
  useEffect(() => {
    if (developer) return;
    setTitle("DFF");
    setIcon("dff");
  }, [developer, setTitle, setIcon]);
  useVaduConnection("unit", "request");
  return <DffView dffJson={dffJson} />;
}

export function WebDffPage() {
  const { t } = useTranslation();
  const [path, setPath] = useState<string>();
  const [shown, setShown] = useState<{ path: string; tree: JsonValue }>();
  // Why the chosen file shows no form (a file the shell refuses, such as one above its size limit).
  const [failure, setFailure] = useState<string>();
  useEffect(() => {
    setShown(undefined);
    setFailure(undefined);
    if (path === undefined) return;
    let current = true;
    api.get_dff_json(path).then(
      (tree) => current && setShown({ path, tree }),
      (e: unknown) => {
        console.error("Failed to convert DFF:", e);
        if (current) setFailure(e instanceof Error ? e.message : String(e));
      },
    );
    return () => {
      current = false;
    };
  }, [path]);
  const choose = async () => {
    const chosen = await dialog.open({ multiple: false, directory: false });
    setPath(typeof chosen === "string" ? chosen : undefined);
  };
  return (
    <div className="flex h-full flex-col p-4">
      <div>
        <Button variant="primary" className="mb-4" onClick={() => choose().catch((e) => console.error("Failed to open a file:", e))}>
          {t("web_dff.open_dff")}...
        </Button>
      </div>
      {failure !== undefined && (
        <p role="alert" data-testid="web-dff-error" className="text-error">
          {t("common.dialog.error")}: {failure}
        </p>
      )}
      {shown && (
        <div className="relative min-h-0 flex-1">
          <ConfigurableDffView key={shown.path} dffJson={shown.tree} developer />
        </div>
      )}
    </div>
  );
}
