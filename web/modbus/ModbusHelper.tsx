import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { HashRouter, Route, Routes, useSearchParams } from "react-router-dom";
import type { ModelKey } from "../catalogue/models";
import { useSettingsContext } from "../chrome/SettingsContext";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { cx } from "../kit";
import type { AddressBase, CentralUnit } from "./addressing";
import { CentralUnitPage, DevicePage } from "./ChoicePages";
import { DocumentationLinks, documentationLinked } from "./References";
import { ResultPage } from "./ResultPage";
import { ModbusBaseContext, parseWizardQuery, type WizardState } from "./wizard";

/** The window of the mode "modbus-helper". */
export function ModbusHelperWindow() {
  const { t, i18n } = useTranslation();
  const { setTitle } = useWindowChromeContext();
  const { setEnabled } = useSettingsContext();
  useEffect(() => setEnabled(true), [setEnabled]);
  useEffect(() => setTitle(t("modbus_helper.app_title")), [i18n.language, setTitle, t]);
  return (
    <HashRouter>
      <Routes>
        <Route path="*" element={<ModbusHelperWizard />} />
      </Routes>
    </HashRouter>
  );
}

/** The wizard: central unit, module model, then the model's Modbus values; its state is the address's query. */
export function ModbusHelperWizard() {
  const [params, setParams] = useSearchParams();
  const state = parseWizardQuery(params);
  const base = useState<AddressBase>(1);
  // The device chosen last: the query of the central-unit page leaves it out, the way back to the
  // device page brings it back (not CTR behind the gateway, whose device page does not offer it).
  const lastDevice = useRef<ModelKey>();
  if (state.page !== "centralUnit" && state.device) lastDevice.current = state.device;
  const keptDevice = (c: CentralUnit) => (c === "GTW" && lastDevice.current === "CTR" ? undefined : lastDevice.current);
  const go = (next: { page: WizardState["page"]; centralUnit?: CentralUnit; device?: ModelKey }) => {
    const query: Record<string, string> = { page: next.page };
    if (next.centralUnit) query.centralUnit = next.centralUnit;
    if (next.device && next.page !== "centralUnit") query.device = next.device;
    setParams(query);
  };
  return (
    <ModbusBaseContext.Provider value={base}>
      <div className="flex gap-6 p-3" data-testid="modbus-helper" data-page={state.page}>
        {documentationLinked && (
          <aside
            className={cx("hidden w-48 shrink-0", state.page === "result" ? "2xl:block" : "lg:block")}
            data-testid="modbus-docs-column"
          >
            <DocumentationLinks />
          </aside>
        )}
        <div className="min-w-0 flex-1">
          {state.page === "centralUnit" && (
            <CentralUnitPage chosen={state.centralUnit} onSubmit={(c) => go({ page: "device", centralUnit: c, device: keptDevice(c) })} />
          )}
          {state.page === "device" && (
            <DevicePage
              central={state.centralUnit}
              chosen={state.device}
              onBack={() => go({ page: "centralUnit", centralUnit: state.centralUnit })}
              onSubmit={(d) => go({ page: "result", centralUnit: state.centralUnit, device: d })}
            />
          )}
          {state.page === "result" && (
            <ResultPage
              key={`${state.centralUnit}-${state.device}`}
              central={state.centralUnit}
              model={state.device}
              onBack={() => go({ page: "device", centralUnit: state.centralUnit, device: state.device })}
              onRestart={() => {
                lastDevice.current = undefined;
                go({ page: "centralUnit" });
              }}
            />
          )}
        </div>
      </div>
    </ModbusBaseContext.Provider>
  );
}
