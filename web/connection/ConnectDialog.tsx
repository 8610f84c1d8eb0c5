import { useTranslation } from "react-i18next";
import { Dialog, DialogContent, DialogHeading } from "../kit";
import { ConnectForm } from "./ConnectForm";
import { useVaduConnectionContext } from "./VaduConnectionContext";

/** The connect dialog, open while the window's connection is requested. */
export function ConnectDialog() {
  const { t } = useTranslation();
  const { connectionRequested, allowUserConnection, setConnectionRequested } = useVaduConnectionContext();
  return (
    <Dialog
      open={connectionRequested}
      toggledBy="[data-connect-toggle]"
      onOpenChange={(open) => setConnectionRequested(allowUserConnection ? open : false)}
    >
      <DialogContent align="top-right" className="min-w-72">
        <DialogHeading>{t("connect_vadu.connect_to_vadu")}</DialogHeading>
        <ConnectForm />
      </DialogContent>
    </Dialog>
  );
}
