import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { errorTextKey, formatAddress, type CfgUploadResult, type VaduUnit } from "../client";
import { useVaduConnectionContext } from "../connection";
import { RichText } from "../i18n/RichText";
import { Button, FormCard, HFlex, Icons, ProgressBar } from "../kit";
import {
  currentUnit,
  estimatedTime,
  overallProgress,
  uploadCfgToUnit,
  uploadCfgToUnits,
  type UnitProgress,
  type UploadState,
} from "./upload";

export type CfgUploadOutcome = "cancelled" | CfgUploadResult;

function useUnitLabel() {
  const { t } = useTranslation();
  return (unit: VaduUnit) => (unit === "central" ? t("cfg_uploader.central_unit") : formatAddress(unit));
}

/** Confirms, writes one cfg text to the units of the list one after another, and shows the outcome. */
export function CfgUploadProcess({ cfg, units, onClose }: { cfg: string; units: VaduUnit[]; onClose: (result: CfgUploadOutcome) => void }) {
  const { t } = useTranslation();
  const { busConnection, unitConnection } = useVaduConnectionContext();
  const { setWindowClosable } = useWindowChromeContext();
  const [state, setState] = useState<UploadState>("confirm");
  const [progress, setProgress] = useState<UnitProgress[]>([]);
  if (!busConnection) throw new Error("CfgUploadProcess got no VaduBusConnection");

  useEffect(() => setWindowClosable(state !== "uploading"), [state, setWindowClosable]);
  // A window left by an unmounted process must be closable again.
  useEffect(() => () => setWindowClosable(true), [setWindowClosable]);

  const start = () => {
    setState("uploading");
    const run =
      unitConnection && units.length === 1
        ? uploadCfgToUnit(cfg, unitConnection, setProgress)
        : uploadCfgToUnits(busConnection, cfg, units, setProgress);
    run.then(setState, (e) => {
      console.error("CFG upload failed:", e);
      setState("vaduServerError");
    });
  };

  if (state === "confirm") {
    const estimate = estimatedTime(cfg, units.length);
    const first = units[0];
    return (
      <FormCard title={t("common.dialog.confirm")}>
        <p>
          {units.length === 1 && first === "central" ? (
            t("cfg_uploader.confirm_card.transfer_to_central_unit")
          ) : units.length === 1 && first ? (
            <RichText
              i18nKey="cfg_uploader.confirm_card.transfer_to_module"
              values={{ module: formatAddress(first as Exclude<VaduUnit, "central">) }}
            />
          ) : units.length > 1 ? (
            <RichText i18nKey="cfg_uploader.confirm_card.transfer_to_units" values={{ units: units.length }} />
          ) : (
            <RichText i18nKey="cfg_uploader.confirm_card.transfer_to_no_units" />
          )}
        </p>
        <p>{t("cfg_uploader.confirm_card.reset_information")}.</p>
        {unitConnection?.unit !== "central" && (
          <p data-testid="cfg-estimate">
            <RichText i18nKey={`cfg_uploader.confirm_card.estimated_time_${estimate.unit}`} values={{ time: estimate.time }} />
          </p>
        )}
        <HFlex className="mt-3 justify-end">
          <Button variant="secondary" onClick={() => onClose("cancelled")}>
            {t("common.button.cancel")}
          </Button>
          <Button onClick={start}>{t("common.button.continue")}</Button>
        </HFlex>
      </FormCard>
    );
  }
  if (state === "uploading") return <UploadingCard progress={progress} />;
  if (state === "completed") {
    return (
      <FormCard title={t("common.dialog.completed")}>
        <p>{t("cfg_uploader.completed_card.description")}.</p>
        <div className="my-3 flex justify-center text-primary">
          <Icons.CheckCircle size={64} />
        </div>
        <HFlex className="justify-end">
          <Button onClick={() => onClose("completed")}>{t("common.button.close")}</Button>
        </HFlex>
      </FormCard>
    );
  }
  return (
    <FormCard title={t("common.dialog.error")}>
      <p>{t("cfg_uploader.error_card.description")}:</p>
      <p className="my-2 font-bold" data-testid="cfg-error">
        "{t(errorTextKey(state))}"
      </p>
      <p>{t("cfg_uploader.error_card.partial_transfer")}.</p>
      <UnitProgressList progress={progress} />
      <HFlex className="mt-3 justify-end">
        <Button variant="secondary" onClick={() => onClose(state)}>
          {t("common.button.cancel")}
        </Button>
        <Button onClick={start}>{t("common.button.retry")}</Button>
      </HFlex>
    </FormCard>
  );
}

function UploadingCard({ progress }: { progress: UnitProgress[] }) {
  const { t } = useTranslation();
  const current = currentUnit(progress);
  return (
    <FormCard title={t("cfg_uploader.uploading_card.title")}>
      <p className="mb-2 text-center" data-testid="cfg-uploading">
        {current === undefined
          ? t("cfg_uploader.uploading_card.uploading")
          : current === "central"
            ? t("cfg_uploader.uploading_card.uploading_to_central_unit")
            : t("cfg_uploader.uploading_card.uploading_to_address", { currentAddress: formatAddress(current) })}
        ...
      </p>
      <ProgressBar large value={overallProgress(progress)} />
      {progress.length !== 1 && <UnitProgressList progress={progress} />}
    </FormCard>
  );
}

function UnitProgressList({ progress }: { progress: UnitProgress[] }) {
  const { t } = useTranslation();
  const label = useUnitLabel();
  return (
    <table className="mt-3 w-full" data-testid="cfg-unit-rows">
      <tbody>
        {progress.map((entry, i) => {
          const p = entry.progress;
          const strong = typeof p === "number" || (p !== "waiting" && p !== "completed");
          return (
            <tr key={i}>
              <td className={strong ? "pr-3 font-bold" : "pr-3"}>{label(entry.addr)}</td>
              <td className="w-full">
                {p === "completed" ? (
                  t("cfg_uploader.done")
                ) : p === "waiting" ? (
                  "…"
                ) : typeof p === "number" ? (
                  <ProgressBar value={p} />
                ) : (
                  <strong>{t(errorTextKey(p))}</strong>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
