import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { formatAddress, type UnitConnection, type VaduAddress, type VaduUnit } from "../client";
import { useVaduConnection } from "../connection";
import { readFileText } from "../util/fileLimit";
import { AddressInput, Button, FormCard, HFlex, OpenFileButton, type PartialAddress } from "../kit";
import { CfgUploadProcess } from "./CfgUploadProcess";

/** The window of the modes "cfg" (a fixed unit) and "configurable-cfg" (the user connects to a unit). */
export function CfgTransferView({ cfg, unitConnection }: { cfg: string; unitConnection?: UnitConnection }) {
  const { t } = useTranslation();
  const { setTitle, closeWindow } = useWindowChromeContext();
  const unit = useVaduConnection("unit", unitConnection ? "block" : "request", unitConnection);
  useEffect(() => setTitle(t("cfg_uploader.title_transfer_cfg")), []); // eslint-disable-line react-hooks/exhaustive-deps
  if (!unit) return null;
  return (
    <div className="p-3">
      <CfgUploadProcess key={JSON.stringify(unit.unit)} cfg={cfg} units={[unit.unit]} onClose={closeWindow} />
    </div>
  );
}

/** The developer page: a list of units, and a cfg file to write to all of them. */
export function CfgUploaderPage() {
  const { t } = useTranslation();
  const bus = useVaduConnection("bus", "request");
  const [units, setUnits] = useState<VaduUnit[]>([]);
  const [address, setAddress] = useState<PartialAddress>({});
  const [cfg, setCfg] = useState<string>();
  const [fileError, setFileError] = useState<string>();
  const complete = address.group !== undefined && address.station !== undefined;
  const open = (file: File) => {
    setFileError(undefined);
    readFileText(file).then(setCfg, (e: unknown) => {
      console.error("Could not read the cfg file:", e);
      setFileError(e instanceof Error ? e.message : String(e));
    });
  };
  return (
    <div className="flex flex-col gap-3 p-3">
      <FormCard title={t("cfg_uploader.title_upload_cfg")}>
        <ul data-testid="cfg-units">
          {units.map((unit, i) => (
            <li key={i} className="flex items-center gap-3 py-1">
              <span className="w-32">{unit === "central" ? t("cfg_uploader.central_unit") : formatAddress(unit)}</span>
              <Button variant="secondary" onClick={() => setUnits(units.filter((_, j) => j !== i))}>
                {t("common.button.remove")}
              </Button>
            </li>
          ))}
        </ul>
        <HFlex className="mt-2 flex-wrap items-end">
          <AddressInput id="cfg-address" value={address} onChange={setAddress} />
          <Button disabled={!complete} onClick={() => setUnits([...units, { ...(address as VaduAddress) }])}>
            {t("cfg_uploader.add_module")}
          </Button>
          <Button disabled={units.includes("central")} onClick={() => setUnits([...units, "central"])}>
            {t("cfg_uploader.add_central_unit")}
          </Button>
          <OpenFileButton id="cfg-file" accept=".cfg" disabled={units.length === 0} onOpen={open}>
            {t("cfg_uploader.choose_cfg_file")}...
          </OpenFileButton>
        </HFlex>
        {fileError !== undefined && (
          <p role="alert" data-testid="cfg-file-error" className="mt-2 text-error">
            {t("common.dialog.error")}: {fileError}
          </p>
        )}
      </FormCard>
      {cfg !== undefined && bus && <CfgUploadProcess cfg={cfg} units={units} onClose={() => setCfg(undefined)} />}
    </div>
  );
}
