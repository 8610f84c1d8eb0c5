import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { LargeTooltip } from "../../kit";
import { shownValidationIssue, type ValidationIssue } from "../../project";
import { useEditor } from "../store";

// The shown validation issue at the input it concerns. Each input asks only whether the issue
// points at it, so that a new issue redraws the inputs it concerns and no others.

/** The shown issue while it is of the type and points at the element; otherwise nothing. */
export const useIssueAt = (type: ValidationIssue["type"], elementId: string): ValidationIssue | undefined =>
  useEditor((s) => {
    const issue = shownValidationIssue(s);
    return issue?.type === type && issue.childIdToFocus === elementId ? issue : undefined;
  });

/** The shown issue while it is of the type; otherwise nothing. */
export const useIssueOfType = (type: ValidationIssue["type"]): ValidationIssue | undefined =>
  useEditor((s) => {
    const issue = shownValidationIssue(s);
    return issue?.type === type ? issue : undefined;
  });

/**
 * The issue's message in a large tooltip at its input while `issue` is given. The tooltip hangs
 * on a layer over the input, which stays where it is in the tree whether a tooltip shows or not
 * (so it keeps its focus and text), and an input without an issue pays for no tooltip.
 */
export function IssueTip(props: {
  issue?: ValidationIssue;
  children: ReactNode;
  placement?: "left" | "right" | "top" | "bottom";
  values?: Record<string, unknown>;
}) {
  // Above its field by default: a field's neighbours in the grid and the panel stay in view.
  const { issue, children, placement = "top", values } = props;
  return (
    <div className="relative">
      {children}
      {issue && <IssueBubble issue={issue} placement={placement} values={values} />}
    </div>
  );
}

function IssueBubble({
  issue,
  placement,
  values,
}: {
  issue: ValidationIssue;
  placement?: "left" | "right" | "top" | "bottom";
  values?: Record<string, unknown>;
}) {
  const { t } = useTranslation();
  return (
    <div className="pointer-events-none absolute inset-0 [&>div]:h-full">
      <LargeTooltip enabled placement={placement} content={t(issue.message, values)}>
        {null}
      </LargeTooltip>
    </div>
  );
}
