import type { ReactNode } from "react";
import { openUrl } from "../shell/opener";
import { shellBridge } from "../shell/bridge";
import { Icons } from "./Icons";

/** A link to an outside page; in a window it opens with the desktop's default handler. */
export function Link({ href, children, icon = true }: { href: string; children?: ReactNode; icon?: boolean }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      onClick={(e) => {
        if (!shellBridge()) return;
        e.preventDefault();
        openUrl(href).catch((error) => console.error("Failed to open link", href, error));
      }}
      className="inline-flex items-center gap-1 text-white underline hover:text-primary-hover active:text-primary-pressed"
    >
      {children}
      {icon && <Icons.ExternalLink size="0.9em" />}
    </a>
  );
}
Link.displayName = "Link";
