import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../kit/Button";

// A view that fails while it is drawn takes only itself down: in its place the error and a button
// that draws the view again. The window around it (title bar, closing, the developer router's
// links) stays as it was.

function ViewError({ error, retry }: { error: unknown; retry: () => void }) {
  const { t } = useTranslation();
  const message = error instanceof Error ? error.message : String(error);
  return (
    <div role="alert" data-role="view-error" className="flex flex-col items-start gap-3 p-4">
      <h2 className="text-xl font-bold text-error">{t("common.dialog.error")}</h2>
      <pre className="max-h-64 max-w-full overflow-auto whitespace-pre-wrap font-mono text-sm">{message}</pre>
      <Button variant="primary" onClick={retry}>
        {t("common.button.retry")}
      </Button>
    </div>
  );
}

export class ViewErrorBoundary extends Component<{ children: ReactNode }, { error?: { thrown: unknown } }> {
  override state: { error?: { thrown: unknown } } = {};

  static getDerivedStateFromError(thrown: unknown) {
    return { error: { thrown } };
  }

  override componentDidCatch(thrown: unknown, info: ErrorInfo) {
    console.error("A view failed:", thrown instanceof Error ? thrown.message : String(thrown), info.componentStack ?? "");
  }

  override render() {
    const { error } = this.state;
    if (error) return <ViewError error={error.thrown} retry={() => this.setState({ error: undefined })} />;
    return this.props.children;
  }
}
