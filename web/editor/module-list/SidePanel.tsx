import { memo } from "react";
import { Icons, cx } from "../../kit";
import { FunctionTestDialog } from "../FunctionTestDialog";
import { useIssueOfType } from "./issues";
import { ProjectSettingsForm } from "./ProjectSettingsForm";
import { ProjectSummary } from "./Summary";

/** The column at the left with the settings, the function-test settings and the summary; it slides in and out. */
export const ProjectSidePanel = memo(function ProjectSidePanel({ open, setOpen }: { open: boolean; setOpen: (open: boolean) => void }) {
  // A problem in the settings keeps the panel open.
  const locked = !!useIssueOfType("ProjectSettings");
  return (
    <div className="relative flex shrink-0">
      <div
        className={cx("overflow-y-auto transition-all duration-300", open ? "w-72 p-3" : "w-0 overflow-hidden")}
        data-testid="side-panel"
        data-open={open}
      >
        {open && (
          <div className="flex flex-col gap-4">
            <ProjectSettingsForm />
            <FunctionTestDialog />
            <ProjectSummary />
          </div>
        )}
      </div>
      <button type="button" className="self-start rounded-full p-1" disabled={locked} onClick={() => setOpen(!open)} aria-label="panel">
        {open ? <Icons.PanelClose /> : <Icons.PanelOpen />}
      </button>
    </div>
  );
});
