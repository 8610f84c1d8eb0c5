// A page of its own for the browser test of the data-point list, with the interface's styles.
// For the tests that a file changes nothing: window.filesRead counts the file reads that have
// ended, and window.tick() renders once more; once its count shows, whatever a read before it
// changed has been rendered too (updates from outside an event are rendered together).
import { useEffect, useState } from "react";
import ReactDOM from "react-dom/client";
import { DataPointList } from "../../web/datapoints/DataPointList";
import "../../web/styles/index.css";

const page = window as unknown as { filesRead: number; tick?: () => void };
page.filesRead = 0;
const text = Blob.prototype.text;
Blob.prototype.text = function (this: Blob) {
  const read = text.call(this);
  // Registered before the reader's own continuation, which runs in the same turn.
  void read.finally(() => page.filesRead++);
  return read;
};

function Tick() {
  const [count, setCount] = useState(0);
  useEffect(() => {
    page.tick = () => setCount((n) => n + 1);
  }, []);
  return (
    <output data-role="tick" hidden>
      {count}
    </output>
  );
}

ReactDOM.createRoot(document.getElementById("root")!).render(
  <>
    <DataPointList />
    <Tick />
  </>,
);
