import { forwardRef, useRef, type ButtonHTMLAttributes, type MouseEventHandler, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cx } from "./cx";
import { Icons } from "./Icons";

export type ButtonVariant = "primary" | "secondary" | "delete";

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  children?: ReactNode;
  variant?: ButtonVariant;
  type?: "button" | "submit";
  disabled?: boolean;
  onClick?: MouseEventHandler<HTMLButtonElement>;
  onDoubleClick?: MouseEventHandler<HTMLButtonElement>;
  id?: string;
  className?: string;
  title?: string;
}

const variants: Record<ButtonVariant, string> = {
  primary:
    "border-primary bg-primary text-gray-dark hover:border-primary-hover hover:bg-primary-hover focus-visible:bg-primary-hover active:bg-primary-pressed disabled:border-primary-disabled disabled:bg-primary-disabled",
  secondary:
    "border-moon bg-transparent text-moon hover:bg-moon-thin focus-visible:bg-moon-thin active:bg-moon-thin disabled:opacity-50 disabled:hover:bg-transparent",
  delete:
    "border-error bg-error text-gray-dark hover:border-error-hover hover:bg-error-hover active:bg-error-pressed disabled:border-error-disabled disabled:bg-error-disabled",
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { children, variant = "primary", type = "button", className, ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx(
        "rounded-md border px-3 py-1.5 text-sm font-semibold shadow-md outline-none transition-shadow",
        "hover:shadow-none focus-visible:shadow-none active:shadow-none disabled:cursor-not-allowed",
        variants[variant],
        className,
      )}
      {...props}
    >
      {children}
    </button>
  );
});
Button.displayName = "Button";

export function HFlex({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={cx("flex flex-row flex-wrap gap-4", className)}>{children}</div>;
}
HFlex.displayName = "HFlex";

export function CloseButton({ onClick, title }: { onClick?: MouseEventHandler<HTMLButtonElement>; title?: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      title={title}
      aria-label={title ?? t("common.button.close")}
      onClick={onClick}
      className="flex h-6 w-6 items-center justify-center rounded-sm text-moon hover:bg-moon-thin"
    >
      <Icons.LightCross size={24} />
    </button>
  );
}

export interface OpenFileButtonProps extends Omit<ButtonProps, "onClick" | "type"> {
  /** File-chooser filter, as the input element's accept attribute. */
  accept?: string;
  onOpen?: (file: File) => void;
}

/** A button that opens the system's file chooser; the first chosen file goes to onOpen. */
export function OpenFileButton({ accept, onOpen, disabled, id, children, ...props }: OpenFileButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <Button {...props} id={id} disabled={disabled || !onOpen} onClick={() => input.current?.click()}>
        {children}
      </Button>
      <input
        ref={input}
        type="file"
        hidden
        accept={accept}
        data-testid={id ? `${id}-file` : undefined}
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Reset, so that choosing the same file again reports it again.
          e.target.value = "";
          if (file && onOpen) onOpen(file);
        }}
      />
    </>
  );
}
