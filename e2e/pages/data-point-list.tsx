// A page of its own for the browser test of the data-point list, with the interface's styles.
import ReactDOM from "react-dom/client";
import { DataPointList } from "../../src/datapoints/DataPointList";
import "../../src/styles/index.css";

ReactDOM.createRoot(document.getElementById("root")!).render(<DataPointList />);
