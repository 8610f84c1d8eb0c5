import { useMemo } from "react";
import OpenApiViewer from "swagger-ui-react";
import "swagger-ui-react/swagger-ui.css";
import { withServer } from "./apiDocument";

/** The published OpenAPI viewer, loaded with its styles only when the API Viewer is shown. */
export default function ApiDocumentView({ document, serverUrl, onDrawn }: { document: string; serverUrl: string; onDrawn?: () => void }) {
  const served = useMemo(() => withServer(document, serverUrl), [document, serverUrl]);
  return <OpenApiViewer spec={served} supportedSubmitMethods={[]} deepLinking={false} onComplete={onDrawn} />;
}
