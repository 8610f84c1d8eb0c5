import { useTranslation } from "react-i18next";
import { Icons, Tooltip } from "../kit";
import { useShowLog, type DisplayParam } from "./contexts";

// The row under the form that names the memory, parameter and mask of the field under the mouse.

const hex4 = (n: number) => `0x${n.toString(16).toUpperCase().padStart(4, "0")}`;

export function ParamStatusBar({ shown, clientHeight, clientWidth }: { shown?: DisplayParam; clientHeight: number; clientWidth: number }) {
  const { t } = useTranslation();
  const showLog = useShowLog();
  let memory = "MEM";
  let tone = "";
  if (shown) [memory, tone] = shown.memoryType === "mtRam" ? ["RAM", "bg-[#00008b]"] : ["EEPROM", "bg-[#006400]"];
  let texts: [string, string];
  if (!shown) texts = [t("web_dff.param").toUpperCase(), t("web_dff.mask").toUpperCase()];
  else if ("startParam" in shown) texts = [hex4(shown.startParam), `-${hex4(shown.startParam + 16)}`];
  else texts = [hex4(shown.param), `0x${shown.bitMask.toUpperCase()}`];
  return (
    <div
      data-testid="param-status-bar"
      className="absolute flex h-6 flex-row items-center bg-gray font-mono text-sm text-moon"
      style={{ top: clientHeight, left: 0, width: clientWidth }}
    >
      <div data-role="memory" className={`h-full w-20 shrink-0 border-r border-moon px-1 ${tone}`}>
        {memory}
      </div>
      <div data-role="param" className="flex w-40 shrink-0 flex-row gap-2 px-1">
        <span>{texts[0]}</span>
        <span>{texts[1]}</span>
      </div>
      <div className="flex-1" />
      {showLog && (
        <Tooltip content={t("web_dff.build_errors")}>
          <span data-testid="dff-log-icon" className="flex h-6 w-6 text-warning" onDoubleClick={showLog}>
            <Icons.Error size={24} />
          </span>
        </Tooltip>
      )}
    </div>
  );
}
