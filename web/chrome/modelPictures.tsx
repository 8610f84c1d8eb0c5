import { useTranslation } from "react-i18next";
import type { BusResult } from "../client";

// Pictures of the connection indicator, chosen by the model code (the first three characters of
// a type-enquiry reply).

export type ModelPicture = "GTW" | "CTR" | "IOC" | "IOB" | "DMA" | "IOA" | "unknownCentral" | "unknownModule";

const known: ModelPicture[] = ["GTW", "CTR", "IOC", "IOB", "DMA", "IOA"];

/**
 * The picture for the stored poll result: a known model code gives its own picture; any other
 * code, no reply yet or an error gives the unknown central unit at level "bus" (or for the
 * central unit at level "unit") and the unknown module otherwise.
 */
export function modelPicture(
  result: BusResult<string> | undefined,
  level: "bus" | "unit",
  unit: "central" | { group: number; station: number } | undefined,
): ModelPicture {
  if (result?.type === "ok") {
    const code = result.value.slice(0, 3) as ModelPicture;
    if (known.includes(code)) return code;
  }
  return level === "bus" || unit === "central" ? "unknownCentral" : "unknownModule";
}

function Frame({ children, label }: { children: React.ReactNode; label: string }) {
  return (
    <svg viewBox="0 0 40 28" className="h-7" role="img" aria-label={label} fill="none" stroke="currentColor" strokeWidth="1.5">
      {children}
    </svg>
  );
}

/** Small vector pictures of the models, 1.75 rem high. */
export const modelPictures: Record<ModelPicture, () => JSX.Element> = {
  GTW: () => (
    <Frame label="GTW">
      <rect x="6" y="3" width="28" height="22" rx="2" />
      <path d="M12 9h16M12 14h16M12 19h8" />
    </Frame>
  ),
  CTR: () => (
    <Frame label="CTR">
      <rect x="4" y="3" width="32" height="22" rx="2" />
      <rect x="8" y="7" width="14" height="9" />
      <path d="M26 8h6M26 12h6M26 16h6M8 20h24" />
    </Frame>
  ),
  IOC: () => (
    <Frame label="IOC">
      <rect x="5" y="4" width="30" height="20" rx="2" />
      <path d="M9 8v12M13 8v12M17 8v12M21 8v12M25 8v12M29 8v12" />
    </Frame>
  ),
  IOB: () => (
    <Frame label="IOB">
      <rect x="7" y="4" width="26" height="20" rx="2" />
      <path d="M11 9h8M11 14h8M11 19h8M25 9v10" />
    </Frame>
  ),
  DMA: () => (
    <Frame label="DMA">
      <rect x="8" y="4" width="24" height="20" rx="2" />
      <circle cx="20" cy="14" r="6" />
      <path d="M15 18l10-8" />
    </Frame>
  ),
  IOA: () => (
    <Frame label="IOA">
      <rect x="9" y="5" width="22" height="18" rx="2" />
      <path d="M14 10v8M18 10v8M22 10v8M26 10v8" />
    </Frame>
  ),
  unknownCentral: function UnknownCentral() {
    const { t } = useTranslation();
    return (
      <Frame label={t("connect_vadu.unknown_central_unit")}>
        <rect x="4" y="3" width="32" height="22" rx="2" strokeDasharray="3 2" />
        <path d="M17 11a3 3 0 1 1 4 3c-1 .5-1 1-1 2M20 19.5v.5" />
      </Frame>
    );
  },
  unknownModule: function UnknownModule() {
    const { t } = useTranslation();
    return (
      <Frame label={t("connect_vadu.unknown_module")}>
        <rect x="8" y="4" width="24" height="20" rx="2" strokeDasharray="3 2" />
        <path d="M17 11a3 3 0 1 1 4 3c-1 .5-1 1-1 2M20 19.5v.5" />
      </Frame>
    );
  },
};
