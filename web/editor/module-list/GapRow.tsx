import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { GapRow, SectionType } from "../sections";
import { useEditorStore } from "../store";

/** Empty addresses and hidden modules between two rows; "+" adds a module at the first empty address. */
export const GapRowView = memo(function GapRowView({ gap, section }: { gap: GapRow; section: SectionType }) {
  const { t } = useTranslation();
  const store = useEditorStore();
  const part = (count: number, key: string) =>
    count ? t(`velmora_configurator.gap.${key}.${count === 1 ? "one" : "plural"}`, { count }) : "";
  const text = [part(gap.damperCount, "hidden_damper"), part(gap.ioCount, "hidden_io"), part(gap.emptyCount, "empty_address")]
    .filter(Boolean)
    .join(", ");
  return (
    <div className="contents" data-testid="gap-row">
      <div className="col-span-5 text-right italic opacity-70">{text}</div>
      <div>
        {gap.emptyAddress && (
          <button
            type="button"
            title="+"
            onClick={() =>
              store.changeProject({
                type: "addModules",
                deviceType: section === "damperModules" ? "DMA-1_004" : "IOD",
                amount: 1,
                address: gap.emptyAddress,
              })
            }
          >
            +
          </button>
        )}
      </div>
    </div>
  );
});
