import type { ReactNode } from "react";
import { cx } from "./cx";

export function Card({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={cx("rounded-md bg-gray p-3 shadow-sm", className)}>{children}</div>;
}

export function FormCard({
  title,
  children,
  disabled,
  className,
}: {
  title?: ReactNode;
  children?: ReactNode;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <Card className={cx("text-moon", className)}>
      {title !== undefined && <h3 className={cx("mb-2 font-bold", disabled ? "text-primary-disabled" : "text-primary")}>{title}</h3>}
      {children}
    </Card>
  );
}
