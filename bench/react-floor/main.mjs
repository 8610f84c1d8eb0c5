// The least a page drawn with React does: the library and its renderer, one paragraph.
import { createElement } from "react";
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(createElement("p", { id: "ready" }, "Ready"));
