import { lazy, Suspense, useEffect, useState } from "react";
import { useVaduServerConnection } from "../connection";

// The local server's OpenAPI document in a document viewer, on a light ground. The viewer gets
// the document's text and sends no requests of its own.

const ApiDocumentView = lazy(() => import("./ApiDocumentView"));

export function ApiViewer() {
  const server = useVaduServerConnection();
  const [apiDocument, setApiDocument] = useState<string>();

  useEffect(() => {
    let shown = true;
    server.getApiSpec().then(
      (text) => shown && setApiDocument(text),
      (e) => console.error("Failed to get the API document:", e),
    );
    return () => {
      shown = false;
    };
  }, [server]);

  return (
    <div className="min-h-full bg-white text-black" data-testid="api-viewer">
      {apiDocument !== undefined && (
        <Suspense fallback={null}>
          <ApiDocumentView document={apiDocument} />
        </Suspense>
      )}
    </div>
  );
}
