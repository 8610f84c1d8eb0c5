import { useTranslation } from "react-i18next";
import { currentProject, type ProjectModule } from "../../project";
import { ModuleCounts } from "../ModuleCounts";
import { useEditor } from "../store";

const noModules: readonly ProjectModule[] = [];

/** The project's figures under the heading "Summary". */
export function ProjectSummary() {
  const { t } = useTranslation();
  const modules = useEditor((s) => currentProject(s)?.modules ?? noModules);
  return (
    <div>
      <h2 className="font-semibold">{t("velmora_configurator.overview_total.summary")}</h2>
      <ModuleCounts modules={modules} />
    </div>
  );
}
