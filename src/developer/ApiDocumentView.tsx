import OpenApiViewer from "swagger-ui-react";
import "swagger-ui-react/swagger-ui.css";

/** The published OpenAPI viewer, loaded with its styles only when the API Viewer is shown. */
export default function ApiDocumentView({ document }: { document: string }) {
  return <OpenApiViewer spec={document} supportedSubmitMethods={[]} deepLinking={false} />;
}
