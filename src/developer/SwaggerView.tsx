import SwaggerUI from "swagger-ui-react";
import "swagger-ui-react/swagger-ui.css";

/** The published OpenAPI viewer, loaded with its styles only when the API Viewer is shown. */
export default function SwaggerView({ spec }: { spec: string }) {
  return <SwaggerUI spec={spec} supportedSubmitMethods={[]} deepLinking={false} />;
}
