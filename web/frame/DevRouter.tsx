import { Suspense, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HashRouter, NavLink, Route, Routes, useLocation } from "react-router-dom";
import { BusyLine } from "../kit/Busy";
import { Button } from "../kit/Button";
import { cx } from "../kit/cx";
import { api } from "../shell/api";
import { devPages } from "./devPages";
import { ViewErrorBoundary } from "./ViewErrorBoundary";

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
