import { Suspense, type ComponentType, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HashRouter, NavLink, Route, Routes, useLocation } from "react-router-dom";
import { BusyLine } from "../kit/Busy";
import { Button } from "../kit/Button";
import { cx } from "../kit/cx";
import { api } from "../shell/api";
import { StartPage } from "./StartPage";
import { ViewErrorBoundary } from "./ViewErrorBoundary";
import * as views from "./views";

interface DevPage {
  /** Path after "#/"; the empty one is the start page. */
  path: string;
  title: string;
  page: ComponentType;
}

export const devPages: DevPage[] = [
  { path: "", title: "Start Page", page: StartPage },
  { path: "components-page", title: "Components Page", page: views.ComponentsPage },
  { path: "config-reader", title: "Config Reader", page: views.ConfigReaderPage },
  { path: "log-viewer", title: "Log Viewer", page: views.LogViewerPage },
  { path: "api-viewer", title: "API Viewer", page: views.ApiViewer },
  { path: "web-dff", title: "WebDFF", page: views.WebDffPage },
  { path: "modbus-helper", title: "Modbus Helper", page: views.ModbusHelperPage },
  { path: "velmora-configurator", title: "Velmora Configurator", page: views.ProjectEditorPage },
  { path: "cfg-uploader", title: "CFG Uploader", page: views.CfgUploaderPage },
  { path: "data-point-list", title: "Datapoint List", page: views.DataPointListPage },
  { path: "manager", title: "Manager", page: views.ManagerPage },
  { path: "agent-view", title: "Agent View", page: views.AgentView },
];

/**
 * A page that fails shows its error until it is drawn again or another page is chosen; a page
 * whose code is on its way shows a busy line.
 */
function PageBoundary({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <ViewErrorBoundary key={pathname}>
      <Suspense fallback={<BusyLine />}>{children}</Suspense>
    </ViewErrorBoundary>
  );
}

/** The developer window: page links on the left, the current page on the right. */
export function DevRouter() {
  const { t } = useTranslation();
  return (
    <HashRouter>
      <div className="flex h-full flex-row">
        <nav className="flex w-48 shrink-0 flex-col gap-1 p-3">
          {devPages.map(({ path, title }) => (
            <NavLink
              key={path}
              to={`/${path}`}
              end
              className={({ isActive }) =>
                cx("border-l-4 px-2 py-0.5 hover:text-white", isActive ? "border-primary" : "border-transparent")
              }
            >
              {title}
            </NavLink>
          ))}
          <div className="flex-1" />
          <Button variant="secondary" onClick={() => api.open_log_dir().catch((e) => console.error("Failed to open the log folder:", e))}>
            {t("common.button.open_logs")}
          </Button>
        </nav>
        <div className="min-w-0 flex-1 overflow-auto">
          <PageBoundary>
            <Routes>
              {devPages.map(({ path, page: Page }) =>
                path === "" ? <Route key="index" index element={<Page />} /> : <Route key={path} path={path} element={<Page />} />,
              )}
            </Routes>
          </PageBoundary>
        </div>
      </div>
    </HashRouter>
  );
}
