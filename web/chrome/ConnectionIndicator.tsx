import { useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import type { BusResult } from "../client";
import { useVaduConnectionContext } from "../connection";
import { Button } from "../kit/Button";
import { cx } from "../kit/cx";
import { modelPicture, modelPictures } from "./modelPictures";

/**
 * The title bar's view of the window's connection: a Connect button without one; with one, the
 * model picture and the state of the last type enquiry (polled every 10 s). A click toggles the
 * connect dialog.
 */
export function ConnectionIndicator() {
  const { t } = useTranslation();
  const {
    connectionLevel: level,
    allowUserConnection,
    connectionRequested,
    setConnectionRequested,
    busConnection,
    unitConnection,
  } = useVaduConnectionContext();
  const [result, setResult] = useState<BusResult<string>>();

  useEffect(() => {
    // Of a reply only the model code is kept; an error stays as it came.
    const store = (r: BusResult<string>) => setResult(r.type === "ok" ? { type: "ok", value: r.value.slice(0, 3) } : r);
    if (level === "unit" && unitConnection) return unitConnection.subscribeTypeEnquiry(store);
    if (level === "bus" && busConnection) {
      if (busConnection.props.type === "net") return busConnection.subscribeTypeEnquiry("central", store);
      // A serial bus has no central unit to ask.
      setResult(undefined);
    }
    return undefined;
  }, [level, busConnection, unitConnection]);

  const connected = level === "unit" ? unitConnection !== undefined : busConnection !== undefined;
  if (!level || !(allowUserConnection || connected || connectionRequested)) return null;

  const toggle = () => {
    if (connectionRequested) setConnectionRequested(false);
    else if (allowUserConnection) setConnectionRequested(true);
  };
  const stop = (e: MouseEvent) => e.stopPropagation();

  if (!connected) {
    return (
      <span data-connect-toggle onMouseDown={stop}>
        <Button disabled={!allowUserConnection} onClick={toggle}>
          {t("common.button.connect")}
        </Button>
      </span>
    );
  }

  const Picture = modelPictures[modelPicture(result, level, unitConnection?.unit)];
  const caption =
    result === undefined ? (
      <span className="text-moon">{t("connect_vadu.connecting")}</span>
    ) : result.type === "error" ? (
      <span className="text-error">{t("common.dialog.error")}</span>
    ) : (
      <span className="text-primary">{t("connect_vadu.connected")}</span>
    );
  return (
    <button
      type="button"
      data-testid="connection-indicator"
      data-connect-toggle
      disabled={!allowUserConnection}
      onMouseDown={stop}
      onClick={toggle}
      className={cx("flex h-full w-20 flex-col items-center justify-center text-moon", allowUserConnection && "hover:bg-moon-thin/30")}
    >
      <Picture />
      <span className="text-[0.65rem] leading-tight">{caption}</span>
    </button>
  );
}
