import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CfgUploadProcess } from "../cfg/CfgUploadProcess";
import type { AgentState, VaduBusConnection } from "../client";
import { formatAddress } from "../client";
import { RichText } from "../i18n/RichText";
import { Button, Checkbox, Dialog, DialogContent, DialogHeading, HFlex, Icons, ProgressBar } from "../kit";
import type { Project } from "../project";
import type { Note, ReadState } from "./central";
import { ModuleCounts, CollapsibleSection } from "./ModuleCounts";
import { evaluateScan, unscannedEntries, unscannedSummary, withoutStale, type ScanResult } from "./scan";

// The modal dialogs of the project editor: reading from and writing to the central unit, problems
// opening an ".scp" file, and the bus scan.

function Modal({ children, wide }: { children: ReactNode; wide?: boolean }) {
  return (
    <Dialog open>
      <DialogContent className={wide ? "w-[40rem] max-w-full" : "w-[28rem] max-w-full"}>{children}</DialogContent>
    </Dialog>
  );
}

/** The buttons at a dialog's foot: the dismissing one ("close" or "cancel") first, then the others. */
function DialogButtons({ dismiss, onDismiss, children }: { dismiss: "close" | "cancel"; onDismiss: () => void; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <HFlex className="justify-end gap-2">
      <Button variant="secondary" onClick={onDismiss}>
        {t(`common.button.${dismiss}`)}
      </Button>
      {children}
    </HFlex>
  );
}

const Notes = ({ notes }: { notes: Note[] }) => (
  <ul className="list-disc pl-6">
    {notes.map((n) => (
      <li key={n.key}>{n.message}</li>
    ))}
  </ul>
);

export type ScpProblems = { type: "error"; notes: Note[] } | { type: "warning"; notes: Note[]; project: Project; path?: string };

export function ScpProblemsDialog({ state, onClose, onContinue }: { state: ScpProblems; onClose: () => void; onContinue: () => void }) {
  const { t } = useTranslation();
  const error = state.type === "error";
  return (
    <Modal>
      <DialogHeading error={error}>{t(`velmora_configurator.import_scp.${error ? "error_message" : "warning_message"}`)}</DialogHeading>
      <Notes notes={state.notes} />
      {!error && <p>{t("velmora_configurator.import_scp.warning_can_open")}</p>}
      <DialogButtons dismiss="close" onDismiss={onClose}>
        {!error && <Button onClick={onContinue}>{t("common.button.continue")}</Button>}
      </DialogButtons>
    </Modal>
  );
}

export function ExtractionDialog({
  state,
  onClose,
  onContinue,
}: {
  state: ReadState;
  onClose: () => void;
  onContinue: (p: Project) => void;
}) {
  const { t } = useTranslation();
  const [confirmed, setConfirmed] = useState(false);
  if (state.type === "ongoing") {
    return (
      <Modal>
        <p>{t("velmora_configurator.import.extracting_message")}</p>
        <ProgressBar />
      </Modal>
    );
  }
  if (state.type === "failure") {
    return (
      <Modal>
        <DialogHeading error>{t("velmora_configurator.import.failed_message")}</DialogHeading>
        <Notes notes={state.notes} />
        <DialogButtons dismiss="close" onDismiss={onClose} />
      </Modal>
    );
  }
  const { project, notes, configType } = state;
  const what =
    configType === "simple"
      ? t(`velmora_configurator.import.${project.modules.length === 0 ? "success_empty_config" : "success_simple_config"}`)
      : project.settings.projectName || t("velmora_configurator.project_settings_cfg.project_name_missing");
  return (
    <Modal wide>
      <DialogHeading>{`${t("velmora_configurator.import.success_title")}: ${what}`}</DialogHeading>
      <div className="flex gap-4">
        <div className="flex-1">
          <ModuleCounts modules={project.modules} open />
        </div>
        {notes.length > 0 && (
          <div className="flex-1">
            <p className="flex items-center gap-1">
              <Icons.Error className="shrink-0 text-warning" />
              {t("velmora_configurator.import.problems_message")}
            </p>
            <Notes notes={notes} />
            <Checkbox checked={confirmed} onChange={(e) => setConfirmed(e.currentTarget.checked)}>
              {t("velmora_configurator.import.confirm_problems")}
            </Checkbox>
          </div>
        )}
      </div>
      <DialogButtons dismiss="cancel" onDismiss={onClose}>
        <Button disabled={notes.length > 0 && !confirmed} onClick={() => onContinue(project)}>
          {t("velmora_configurator.import.import_button")}
        </Button>
      </DialogButtons>
    </Modal>
  );
}

export type WriteState = { type: "ongoing"; text: string } | { type: "failure"; message: string };

/** Writes the cfg text to the central unit through the cfg uploader's own process, or shows why it cannot. */
export function WriteDialog({ state, onClose }: { state: WriteState; onClose: () => void }) {
  const { t } = useTranslation();
  if (state.type === "failure") {
    return (
      <Modal>
        <DialogHeading error>{t("common.dialog.error")}</DialogHeading>
        <p>{state.message}</p>
        <DialogButtons dismiss="close" onDismiss={onClose} />
      </Modal>
    );
  }
  return (
    <Modal>
      <CfgUploadProcess cfg={state.text} units={["central"]} onClose={onClose} />
    </Modal>
  );
}

function ScanResultView({ project, unknown }: { project?: Project; unknown: [string, number][] }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2">
      {project && <ModuleCounts modules={project.modules} summary={false} open />}
      {unknown.length > 0 && (
        <CollapsibleSection
          initialOpen
          title={<span className="font-semibold text-warning">{t("velmora_configurator.module_scanning.unknown_modules_heading")}</span>}
        >
          <ul data-testid="unknown-modules">
            {unknown.map(([model, count]) => (
              <li key={model}>
                {model}: {count}
              </li>
            ))}
          </ul>
        </CollapsibleSection>
      )}
    </div>
  );
}

/** The addresses that could not be scanned and why; nothing when there are none. */
function UnscannedView({ unscanned, during }: { unscanned: ScanResult["unscanned"]; during?: boolean }) {
  const { t } = useTranslation();
  if (unscanned.length === 0) return null;
  const { addresses, reasons } = unscannedSummary(unscanned, t);
  const key = during ? "unscanned_so_far" : "incomplete_description";
  return (
    <div data-testid="unscanned" className="flex flex-col gap-1">
      <p className={during ? "text-warning" : undefined}>{t(`velmora_configurator.module_scanning.${key}`, { addresses })}</p>
      <ul className="list-disc pl-6">
        {reasons.map((reason) => (
          <li key={reason}>{reason}</li>
        ))}
      </ul>
    </div>
  );
}

type ScanView =
  | { step: "start" }
  | ScanResult
  | { step: "scanning"; progress: number; lastAddr?: undefined; unknownModules: []; unscanned: []; project?: undefined }
  | { step: "failure"; unknownModules: [string, number][]; stopped?: true };

const scanStart = (): ScanView => ({ step: "scanning", progress: 0, unknownModules: [], unscanned: [] });

export function ScanDialog({ bus, onImport, onClose }: { bus?: VaduBusConnection; onImport: (p: Project) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [view, setView] = useState<ScanView>({ step: "start" });
  const scanning = view.step === "scanning";
  // The agent keeps what it found at each address. The last state, and the failed answers that a
  // scan tried again waits to see asked again before it counts those addresses as visited.
  const lastState = useRef<AgentState | undefined>(undefined);
  const stale = useRef<ReadonlyMap<string, number | undefined>>(new Map());
  const scanAgain = (setAside: boolean) => {
    stale.current = setAside && lastState.current ? unscannedEntries(lastState.current) : new Map();
    setView(scanStart());
  };
  useEffect(() => {
    if (!scanning) return;
    if (!bus) return setView({ step: "failure", unknownModules: [] });
    // A scan starts from nothing, also when the connection changes while it runs.
    setView(scanStart());
    return bus.subscribeAgent(
      (state: AgentState) => {
        lastState.current = state;
        try {
          setView(evaluateScan(withoutStale(state, stale.current), t));
        } catch (e) {
          console.error(e);
          setView({ step: "failure", unknownModules: [] });
        }
      },
      // The agent's states stopped before the scan ended: nothing more will come.
      () => setView({ step: "failure", unknownModules: [], stopped: true }),
    );
  }, [scanning, bus, t]);
  const explanation = <p>{t("velmora_configurator.module_scanning.modules_need_addresses_explanation")}</p>;
  return (
    <Modal>
      {view.step === "start" && (
        <>
          <DialogHeading>{t("velmora_configurator.module_scanning.start_title")}</DialogHeading>
          <RichText i18nKey="velmora_configurator.module_scanning.start_description" />
          {explanation}
          <DialogButtons dismiss="cancel" onDismiss={onClose}>
            <Button onClick={() => scanAgain(false)}>{t("common.button.continue")}</Button>
          </DialogButtons>
        </>
      )}
      {view.step === "scanning" && (
        <>
          <DialogHeading>{t("velmora_configurator.module_scanning.scanning_title")}</DialogHeading>
          <RichText i18nKey="velmora_configurator.module_scanning.scanning_description" />
          {explanation}
          <ProgressBar value={view.progress} />
          <CollapsibleSection
            title={t("velmora_configurator.module_scanning.scanning_progress_text", { vaduAddr: formatAddress(view.lastAddr ?? {}) })}
          >
            <ScanResultView project={view.project} unknown={view.unknownModules} />
          </CollapsibleSection>
          <UnscannedView unscanned={view.unscanned} during />
          <DialogButtons dismiss="cancel" onDismiss={onClose} />
        </>
      )}
      {view.step === "success" && (
        <>
          <DialogHeading>{t("velmora_configurator.module_scanning.success_title")}</DialogHeading>
          <RichText i18nKey="velmora_configurator.module_scanning.success_description" />
          <ScanResultView project={view.project} unknown={view.unknownModules} />
          <DialogButtons dismiss="cancel" onDismiss={onClose}>
            <Button onClick={() => onImport(view.project)}>{t("velmora_configurator.module_scanning.import_button")}</Button>
          </DialogButtons>
        </>
      )}
      {view.step === "incomplete" && (
        <>
          <DialogHeading error>{t("velmora_configurator.module_scanning.incomplete_title")}</DialogHeading>
          <UnscannedView unscanned={view.unscanned} />
          <ScanResultView project={view.project} unknown={view.unknownModules} />
          <DialogButtons dismiss="cancel" onDismiss={onClose}>
            <Button onClick={() => scanAgain(true)}>{t("common.button.retry")}</Button>
            {view.project.modules.length > 0 && (
              <Button variant="secondary" onClick={() => onImport(view.project)}>
                {t("velmora_configurator.module_scanning.import_button")}
              </Button>
            )}
          </DialogButtons>
        </>
      )}
      {view.step === "failure" && "stopped" in view && (
        <>
          <DialogHeading error>{t("velmora_configurator.module_scanning.stopped_title")}</DialogHeading>
          <p>{t("velmora_configurator.module_scanning.stopped_description")}</p>
          <DialogButtons dismiss="cancel" onDismiss={onClose}>
            <Button onClick={() => scanAgain(false)}>{t("common.button.retry")}</Button>
          </DialogButtons>
        </>
      )}
      {view.step === "failure" && !("stopped" in view) && (
        <>
          <DialogHeading error>{t("velmora_configurator.module_scanning.failure_title")}</DialogHeading>
          <RichText i18nKey="velmora_configurator.module_scanning.failure_description" />
          <ScanResultView unknown={view.unknownModules} />
          <DialogButtons dismiss="cancel" onDismiss={onClose} />
        </>
      )}
    </Modal>
  );
}
