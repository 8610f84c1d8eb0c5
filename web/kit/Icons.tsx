import type { SVGProps } from "react";

// Single-colour vector icons in the current text colour, looked up by name.

type IconProps = SVGProps<SVGSVGElement> & { size?: number | string };

function svg(name: string, body: JSX.Element, viewBox = "0 0 24 24") {
  const Icon = ({ size = "1em", ...props }: IconProps) => (
    <svg
      width={size}
      height={size}
      viewBox={viewBox}
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      focusable={false}
      {...props}
    >
      {body}
    </svg>
  );
  Icon.displayName = `Icons.${name}`;
  return Icon;
}

export const Icons = {
  Error: svg(
    "Error",
    <>
      <path d="M12 3 2 21h20L12 3z" />
      <path d="M12 10v5M12 18h.01" />
    </>,
  ),
  Show: svg(
    "Show",
    <>
      <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
    </>,
  ),
  Hide: svg(
    "Hide",
    <>
      <path d="M2 12s3.5-7 10-7c2 0 3.7.6 5.1 1.5M22 12s-3.5 7-10 7c-2 0-3.7-.6-5.1-1.5" />
      <path d="M3 3l18 18" />
    </>,
  ),
  Delete: svg(
    "Delete",
    <>
      <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />
      <path d="M10 11v6M14 11v6" />
    </>,
  ),
  FilledCheckmark: svg(
    "FilledCheckmark",
    <>
      <rect x="2" y="2" width="20" height="20" rx="3" fill="currentColor" stroke="none" />
      <path d="m6.5 12.5 3.5 3.5 7.5-8" stroke="#2f302f" strokeWidth={2.5} />
    </>,
  ),
  CheckCircle: svg(
    "CheckCircle",
    <>
      <circle cx="12" cy="12" r="10" />
      <path d="m7.5 12.5 3 3 6-6.5" />
    </>,
  ),
  More: svg(
    "More",
    <>
      <circle cx="5" cy="12" r="1.6" fill="currentColor" />
      <circle cx="12" cy="12" r="1.6" fill="currentColor" />
      <circle cx="19" cy="12" r="1.6" fill="currentColor" />
    </>,
  ),
  ExternalLink: svg(
    "ExternalLink",
    <>
      <path d="M14 4h6v6M20 4l-9 9" />
      <path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />
    </>,
  ),
  NewProject: svg(
    "NewProject",
    <>
      <path d="M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8l-5-5z" />
      <path d="M14 3v5h5M12 11v6M9 14h6" />
    </>,
  ),
  OpenProject: svg("OpenProject", <path d="M3 6a1 1 0 0 1 1-1h5l2 2h8a1 1 0 0 1 1 1v2H6l-3 9V6zM3 19l3-9h16l-3 9H3z" />),
  Save: svg(
    "Save",
    <>
      <path d="M5 3h11l5 5v12a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
      <path d="M8 3v5h8V3M8 21v-7h8v7" />
    </>,
  ),
  NewProjectScanBus: svg(
    "NewProjectScanBus",
    <>
      <circle cx="10.5" cy="10.5" r="6.5" />
      <path d="m15.5 15.5 5.5 5.5" />
    </>,
  ),
  SaveAs: svg(
    "SaveAs",
    <>
      <path d="M12 21H5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h11l5 5v4" />
      <path d="M8 3v5h8M15 21l6-6-2-2-6 6v2h2z" />
    </>,
  ),
  ReadFrom: svg(
    "ReadFrom",
    <>
      <path d="M12 3v12M7 10l5 5 5-5" />
      <path d="M4 17v3h16v-3" />
    </>,
  ),
  WriteTo: svg(
    "WriteTo",
    <>
      <path d="M12 15V3M7 8l5-5 5 5" />
      <path d="M4 17v3h16v-3" />
    </>,
  ),
  PanelClose: svg(
    "PanelClose",
    <>
      <rect x="3" y="4" width="18" height="16" rx="1" />
      <path d="M15 4v16M10 9l-3 3 3 3" />
    </>,
  ),
  PanelOpen: svg(
    "PanelOpen",
    <>
      <rect x="3" y="4" width="18" height="16" rx="1" />
      <path d="M15 4v16M7 9l3 3-3 3" />
    </>,
  ),
  ExpandRight: svg("ExpandRight", <path d="M9 6l7 6-7 6z" fill="currentColor" stroke="none" />),
  ExpandDown: svg("ExpandDown", <path d="M6 9l6 7 6-7z" fill="currentColor" stroke="none" />),
  LightCross: svg("LightCross", <path d="M5 5l14 14M19 5 5 19" strokeWidth={1.25} />),
  Plus: svg("Plus", <path d="M12 5v14M5 12h14" />),
  Undo: svg("Undo", <path d="M9 14 4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3" />),
  Redo: svg("Redo", <path d="m15 14 5-5-5-5M20 9H10a6 6 0 0 0 0 12h3" />),
  Info: svg(
    "Info",
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v5M12 8h.01" />
    </>,
  ),
};

export type IconName = keyof typeof Icons;
