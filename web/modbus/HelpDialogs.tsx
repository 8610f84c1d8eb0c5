import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels } from "../catalogue/models";
import { RichText } from "../i18n/RichText";
import { CloseButton, Dialog, DialogClose, DialogContent, DialogDescription, DialogHeading, HFlex } from "../kit";
import type { AddressBase } from "./addressing";

// The help dialogs of the display settings: each explains a setting and offers its two choices.

const ctrName = moduleModels.CTR.dispName;

/** A round "?" that opens a help dialog; the dialog closes on Escape, outside and with its cross. */
function HelpButton({ title, children }: { title: string; children: ReactNode }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <button
        type="button"
        aria-label={title}
        onClick={() => setOpen(true)}
        className="flex h-5 w-5 items-center justify-center rounded-full border border-moon text-xs font-bold text-moon hover:bg-moon-thin"
      >
        ?
      </button>
      <DialogContent className="w-[28rem]">
        <div className="flex items-start justify-between gap-3">
          <DialogHeading>{title}</DialogHeading>
          <CloseButton title={t("common.button.close")} onClick={() => setOpen(false)} />
        </div>
        {children}
      </DialogContent>
    </Dialog>
  );
}

/** How PLCs count addresses, and a choice of the base. */
export function BaseDialog({ onChoose }: { onChoose: (base: AddressBase) => void }) {
  const { t } = useTranslation();
  return (
    <HelpButton title={t("modbus_helper.modbus_base")}>
      <DialogDescription>{t("modbus_helper.modbus_base_help.description")}</DialogDescription>
      <ul className="mb-3 list-disc pl-5">
        <li>
          <RichText i18nKey="modbus_helper.modbus_base_help.tip1" />
        </li>
        <li>{t("modbus_helper.modbus_base_help.tip2")}</li>
      </ul>
      <HFlex className="justify-end">
        <DialogClose onClick={() => onChoose(0)}>{t("modbus_helper.base_0")}</DialogClose>
        <DialogClose onClick={() => onChoose(1)}>{t("modbus_helper.base_1")}</DialogClose>
      </HFlex>
    </HelpButton>
  );
}

/** Where the status flags of damper modules are read from, and a choice of the two. */
export function StatusDialog({ onChoose }: { onChoose: (cached: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <HelpButton title={t("modbus_helper.module.reading_status")}>
      <DialogDescription>{t("modbus_helper.cached_status_help.description", { central: ctrName })}</DialogDescription>
      <ul className="mb-3 list-disc pl-5">
        <li>
          <RichText i18nKey="modbus_helper.cached_status_help.tip1" values={{ central: ctrName }} />
        </li>
        <li>
          <RichText i18nKey="modbus_helper.cached_status_help.tip2" values={{ central: ctrName }} />
        </li>
      </ul>
      <HFlex className="justify-end">
        <DialogClose onClick={() => onChoose(true)}>{ctrName}</DialogClose>
        <DialogClose onClick={() => onChoose(false)}>{t("modbus_helper.module.value")}</DialogClose>
      </HFlex>
    </HelpButton>
  );
}
