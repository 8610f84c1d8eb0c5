import { lazy, Suspense, useEffect, useState } from "react";
import { useVaduServerConnection } from "../connection";
import { BusyLine } from "../kit";

// The local server's OpenAPI document in a document viewer, on a light ground. The viewer gets
// the document's text and sends no requests of its own.

const ApiDocumentView = lazy(() => import("./ApiDocumentView"));

export function ApiViewer() {
  const server = useVaduServerConnection();
  const [apiDocument, setApiDocument] = useState<string>();
  const [failed, setFailed] = useState(false);
  // The viewer draws an empty document until it has read the one it was given.
  const [drawn, setDrawn] = useState(false);

  useEffect(() => {
    let shown = true;
    server.getApiSpec().then(
      (text) => shown && setApiDocument(text),
      (e) => {
        console.error("Failed to get the API document:", e);
        if (shown) setFailed(true);
      },
    );
    return () => {
      shown = false;
    };
  }, [server]);

  return (
    <div className="min-h-full bg-white text-black" data-testid="api-viewer">
      {!drawn && !failed && <BusyLine>Loading the API document</BusyLine>}
      {apiDocument !== undefined && (
        <div hidden={!drawn}>
          <Suspense fallback={null}>
            <ApiDocumentView document={apiDocument} serverUrl={server.baseUrl} onDrawn={() => setDrawn(true)} />
          </Suspense>
        </div>
      )}
    </div>
  );
}
